/*
 * Works on files and folders by name: attributes, creation, removal, copying and moving, along
 * with the current directory and the program's own path. A name first goes through HostPathOf,
 * which sets the last error itself, so callers simply return when it fails. The host path then
 * goes to a POSIX call, and errno is turned into a Windows error. Rules that Linux does not
 * enforce by itself, such as the read-only attribute and a denied deletion, are tested before the
 * call that would break them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileObject.h"

namespace winapi {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The error is passed by value because ErrorForPath may call stat, which can change errno.
BOOL FailFor(int error, const std::string& hostPath) { return Fail(ErrorForPath(error, hostPath)); }

// Windows' rule for a text given into a caller's buffer: the length when
// it fits, else the size needed with the zero, and nothing copied.
DWORD GiveText(const std::string& text, LPSTR buffer, DWORD size) {
  // "C:\Windows" has 10 characters: a size of 11 copies it and returns 10, while a size of 10
  // copies nothing and returns 11.
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Linux keeps no archive bit; Windows sets it on every file written.
DWORD AttributesOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | (IsReadOnlyMode(mode) ? FILE_ATTRIBUTE_READONLY : 0);
}

// Windows does not follow the last step here.
DWORD AttributesOfLink(const std::string& path) {
  struct stat target;
  // stat follows the link, so the folder bit describes the target; a link whose target is gone
  // counts as a file.
  bool folder = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  return FILE_ATTRIBUTE_REPARSE_POINT | (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
}

mode_t ModeWithReadOnly(mode_t mode, bool readOnly) {
  // The mask drops the file type bits, which chmod does not take. Setting read-only clears all
  // three write bits, but lifting it restores the owner's alone: 0664 becomes 0444, then 0644.
  mode &= 07777;
  return readOnly ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
}

bool CopyData(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the source and means success; a negative count leaves errno for the
    // caller.
    if (got <= 0) return got == 0;
    for (ssize_t done = 0; done < got;) {
      // A write may take only part of the block, so the rest is offered again before the next read
      // overwrites the buffer.
      ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR) return false;
      if (put > 0) done += put;
    }
  }
}

// Contents, then the times; the read-only attribute came with the creation.
bool CopyOpenFile(HANDLE source, HANDLE target) {
  // Both handles must be open files: the lookups are dereferenced unchecked, and CopyFileA calls
  // this only after both opens succeed.
  int from = LookupFile(source)->fd(), to = LookupFile(target)->fd();
  struct stat st;
  if (fstat(from, &st) != 0 || !CopyData(from, to)) return Fail(ErrorFromErrno(errno));
  // Set after the contents, since writing them would move the target's modification time. A
  // failure to set the times does not fail the copy.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(to, times);
  return true;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // The kernel tests and moves in one step here, so a target that appears at the last moment is
  // not replaced.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat st;  // a file system without the flag: test, then move
  // lstat also finds a link whose target is gone, which rename would otherwise replace.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

std::string ExecutablePath() {
  char path[4096];
  // readlink adds no closing zero, so the string is built from the returned length. An empty
  // result means failure, with errno left for GetModuleFileNameA.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace
}  // namespace winapi

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  std::string path;
  struct stat st;
  if (!winapi::HostPathOf(fileName, &path)) return INVALID_FILE_ATTRIBUTES;
  if (lstat(path.c_str(), &st) != 0) {
    winapi::FailFor(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISLNK(st.st_mode) ? winapi::AttributesOfLink(path) : winapi::AttributesOfMode(st.st_mode);
}

// Only the read-only attribute has a place on Linux; a folder keeps its
// permissions, since Windows does not let the attribute guard a folder.
// A link's attributes are its own, never its target's, and a Linux link
// has none.
BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  std::string path;
  struct stat st;
  if (!winapi::HostPathOf(fileName, &path)) return FALSE;
  if (lstat(path.c_str(), &st) != 0) return winapi::FailFor(errno, path);
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return TRUE;
  mode_t mode = winapi::ModeWithReadOnly(st.st_mode, attributes & FILE_ATTRIBUTE_READONLY);
  // chmod is skipped when the mode would stay the same, so a caller who may not change the file
  // still succeeds if nothing needs changing.
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) return winapi::FailFor(errno, path);
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES /*security*/) {
  std::string path;
  if (!winapi::HostPathOf(pathName, &path)) return FALSE;
  if (mkdir(path.c_str(), 0777) != 0) {
    // For mkdir a missing name can only be a folder on the way, so the error needs no closer look.
    return winapi::Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : winapi::ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  std::string path;
  if (!winapi::HostPathOf(pathName, &path)) return FALSE;
  if (rmdir(path.c_str()) == 0) return TRUE;
  // POSIX allows either code for a folder that still has entries.
  if (errno == ENOTEMPTY || errno == EEXIST) return winapi::Fail(ERROR_DIR_NOT_EMPTY);
  if (errno == ENOTDIR) return winapi::Fail(ERROR_DIRECTORY);
  return winapi::FailFor(errno, path);
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  std::string path;
  struct stat st;
  if (!winapi::HostPathOf(fileName, &path)) return FALSE;
  if (lstat(path.c_str(), &st) != 0) return winapi::FailFor(errno, path);
  if (S_ISDIR(st.st_mode)) return winapi::Fail(ERROR_ACCESS_DENIED);
  // unlink asks for write permission on the folder, not on the file, so the read-only attribute
  // has to be tested here.
  if (S_ISREG(st.st_mode) && winapi::IsReadOnlyMode(st.st_mode)) return winapi::Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode) && winapi::DeletionDenied(path)) return winapi::Fail(ERROR_SHARING_VIOLATION);
  if (unlink(path.c_str()) != 0) return winapi::FailFor(errno, path);
  return TRUE;
}

// As on Windows: the attributes and the times come along, and a read-only
// target is never replaced.
BOOL WINAPI CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  std::string from, to;
  struct stat st {};
  if (!winapi::HostPathOf(existingFileName, &from) || !winapi::HostPathOf(newFileName, &to)) return FALSE;
  // Sharing only reads refuses a source that another handle has open for writing. It also guards a
  // copy of a file onto itself: the target's open meets the source's share marks and fails before
  // truncation.
  HANDLE source = winapi::OpenHostFile(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, false);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  fstat(winapi::LookupFile(source)->fd(), &st);
  // The target can be made read-only at creation and still be filled, because Linux checks
  // permissions when a file is opened, not at each write.
  DWORD attributes = winapi::IsReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE target = winapi::OpenHostFile(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, attributes, false);
  bool copied = target != INVALID_HANDLE_VALUE && winapi::CopyOpenFile(source, target);
  // Saved first, since closing the handles may change the last error.
  DWORD error = GetLastError();
  CloseHandle(source);
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  SetLastError(copied ? ERROR_SUCCESS : error);
  return copied;
}

BOOL WINAPI MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
  std::string from, to;
  struct stat st;
  if (!winapi::HostPathOf(existingFileName, &from) || !winapi::HostPathOf(newFileName, &to)) return FALSE;
  if (lstat(from.c_str(), &st) != 0) return winapi::FailFor(errno, from);
  if (S_ISREG(st.st_mode) && winapi::DeletionDenied(from)) return winapi::Fail(ERROR_SHARING_VIOLATION);
  if (winapi::RenameWithoutReplacing(from, to)) return TRUE;
  // errno still comes from RenameWithoutReplacing, whose fallback sets EEXIST itself to match the
  // kernel's answer.
  return errno == EEXIST ? winapi::Fail(ERROR_ALREADY_EXISTS) : winapi::FailFor(errno, from);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  // With a null buffer the C library allocates one of the right size, which must be freed here
  // once the path is converted.
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    winapi::SetLastErrorFromErrno();
    return 0;
  }
  std::string path = winapi::ToWindowsPath(cwd);
  std::free(cwd);
  return winapi::GiveText(path, buffer, bufferLength);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  std::string path;
  if (!winapi::HostPathOf(pathName, &path)) return FALSE;
  if (chdir(path.c_str()) == 0) return TRUE;
  return errno == ENOTDIR ? winapi::Fail(ERROR_DIRECTORY) : winapi::FailFor(errno, path);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return winapi::GiveText("C:\\Windows", buffer, size); }

// Only this executable is known by name; a cut name still ends in a zero.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  // A null module stands for the running program.
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path = winapi::ExecutablePath();
  if (path.empty()) {
    winapi::SetLastErrorFromErrno();
    return 0;
  }
  path = winapi::ToWindowsPath(path);
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  // A path of 20 characters with a size of 20 gives 19 characters and the zero, and returns 20; a
  // size of 21 would hold it whole.
  std::memcpy(fileName, path.data(), size - 1);
  fileName[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}
