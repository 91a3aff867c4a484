/*
 * Moves bytes through open handles and answers for their position, size, type and duplication. A
 * handle is looked up as a FileObject, whose descriptor then goes to the POSIX call; ReadFile and
 * WriteFile also pass through FileWithAccess, which tests the rights kept with the handle. The
 * shared pointer from the lookup lives until the call returns, so the descriptor stays open even
 * if the handle is closed meanwhile. Failures are reported through the last error, and where a
 * valid result can look like a failure, success clears it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Device.h"
#include "FileObject.h"

namespace winapi {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::shared_ptr<FileObject> FileWithAccess(HANDLE handle, DWORD access) {
  auto file = LookupFile(handle);
  // A null file falls through with the error that LookupFile has set. Any overlap with the asked
  // rights passes, so callers ask for one right at a time.
  if (file && !(file->access() & access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

bool IsPipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// A disk file delivers all it has; a pipe delivers what one read gives.
ssize_t ReadSome(int fd, char* buffer, size_t size, bool whole) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // Bytes already read have moved the position, so a later error is held back and their count
    // returned; -1 means that nothing was read.
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(got);
    // Zero is the end of the data. With 10 bytes left and 64 asked, a file gives 10, then 0, and
    // the result is 10; a pipe stops after the first 10, since another read could block.
    if (got == 0 || !whole) break;
  }
  return static_cast<ssize_t>(done);
}

ssize_t WriteAll(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A short write goes on where it stopped: if 60 of 100 bytes are taken, the next call offers
    // 40 from offset 60.
    ssize_t put = write(fd, buffer + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return -1;
    done += static_cast<size_t>(put);
  }
  return static_cast<ssize_t>(done);
}

DWORD SeekError(int error) { return error == ESPIPE ? ERROR_INVALID_FUNCTION : ErrorFromErrno(error); }

DWORD FileTypeOfMode(mode_t mode) {
  if (S_ISREG(mode) || S_ISBLK(mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

}  // namespace
}  // namespace winapi

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED /*overlapped*/) {
  // Cleared before any check, so that the early failures leave a count of zero.
  if (bytesRead) *bytesRead = 0;
  auto file = winapi::FileWithAccess(handle, GENERIC_READ);
  if (!file) return FALSE;
  if (bytesToRead > 0 && !buffer) return winapi::Fail(ERROR_INVALID_PARAMETER);
  bool pipe = winapi::IsPipe(file->fd());
  ssize_t got = winapi::ReadSome(file->fd(), static_cast<char*>(buffer), bytesToRead, !pipe);
  if (got < 0) return winapi::Fail(winapi::ErrorFromErrno(errno));
  if (bytesRead) *bytesRead = static_cast<DWORD>(got);
  // A pipe whose writers are gone is broken, not at an end.
  if (pipe && got == 0 && bytesToRead > 0) return winapi::Fail(ERROR_BROKEN_PIPE);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED /*overlapped*/) {
  if (bytesWritten) *bytesWritten = 0;
  auto file = winapi::FileWithAccess(handle, GENERIC_WRITE);
  if (!file) return FALSE;
  if (bytesToWrite > 0 && !buffer) return winapi::Fail(ERROR_INVALID_PARAMETER);
  ssize_t put = winapi::WriteAll(file->fd(), static_cast<const char*>(buffer), bytesToWrite);
  if (put < 0) return winapi::Fail(winapi::ErrorFromErrno(errno));
  if (bytesWritten) *bytesWritten = static_cast<DWORD>(put);
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  auto file = winapi::LookupFile(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // The low half is taken as unsigned, or its top bit would spread over the high half. High -1
  // with low -16 joins to 0xFFFFFFFFFFFFFFF0, which is -16; high 1 with low 0 is 4294967296.
  // Without a high part the distance is a plain signed 32-bit number.
  int64_t distance = distanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                                static_cast<uint32_t>(distanceToMove))
                         : distanceToMove;
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Must come before the lookup in whence, which has entries for 0 to 2 only.
  if (moveMethod > FILE_END) {
    winapi::Fail(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int fd = file->fd();
  off_t from = moveMethod == FILE_BEGIN ? 0 : lseek(fd, 0, whence[moveMethod]);
  if (from < 0) {
    winapi::Fail(winapi::SeekError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  // Windows refuses before moving: a negative position, or one past 32 bits
  // that the caller could not be told.
  int64_t target = from + distance;
  // From position 0xFFFFFFFF, a move by 1 is refused without a high pointer and allowed with one.
  if (target < 0 || (!distanceToMoveHigh && target > 0xFFFFFFFFLL)) {
    winapi::Fail(target < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(fd, target, SEEK_SET) < 0) {
    winapi::Fail(winapi::SeekError(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(target >> 32);
  SetLastError(ERROR_SUCCESS);  // tells a low part of FFFFFFFF from a failure
  return static_cast<DWORD>(target);
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  auto file = winapi::LookupFile(handle);
  struct stat st;
  if (!file) return INVALID_FILE_SIZE;
  if (fstat(file->fd(), &st) != 0) {
    winapi::SetLastErrorFromErrno();
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  // A size whose low half is FFFFFFFF equals INVALID_FILE_SIZE; only the cleared error tells them
  // apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD WINAPI GetFileType(HANDLE handle) {
  auto object = winapi::LookupHandle(handle);
  // A device is known by its object type alone, before any descriptor is asked for.
  if (std::dynamic_pointer_cast<winapi::DeviceObject>(object)) return FILE_TYPE_DISK;
  auto file = std::dynamic_pointer_cast<winapi::FileObject>(object);
  struct stat st;
  if (!file || fstat(file->fd(), &st) != 0) {
    winapi::Fail(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  return winapi::FileTypeOfMode(st.st_mode);
}

// Files only, within this process; the duplicate shares the file position.
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, LPHANDLE targetHandle,
                            DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
    return winapi::Fail(ERROR_INVALID_HANDLE);
  }
  if (!targetHandle) return winapi::Fail(ERROR_INVALID_PARAMETER);
  auto file = winapi::LookupFile(sourceHandle);
  if (!file) return FALSE;
  // Without DUPLICATE_SAME_ACCESS, bits other than the two generic rights are dropped silently.
  DWORD access = (options & DUPLICATE_SAME_ACCESS) ? file->access() : desiredAccess & (GENERIC_READ | GENERIC_WRITE);
  // The limit is the mode the descriptor was opened with, not the rights recorded for the source
  // handle.
  int mode = fcntl(file->fd(), F_GETFL) & O_ACCMODE;
  bool canRead = mode != O_WRONLY, canWrite = mode != O_RDONLY;
  if (((access & GENERIC_READ) && !canRead) || ((access & GENERIC_WRITE) && !canWrite)) {
    return winapi::Fail(ERROR_ACCESS_DENIED);
  }
  // Both descriptors share one open file description, and with it the position and the share
  // marks. Unless the handle is to be inherited, the new one closes on exec.
  int fd = fcntl(file->fd(), inheritHandle ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return winapi::Fail(winapi::ErrorFromErrno(errno));
  *targetHandle = winapi::RegisterFile(fd, access);
  // Comes after the duplicate is registered: the description, and the marks on it, then stay alive
  // through the new descriptor.
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(sourceHandle);
  return TRUE;
}
