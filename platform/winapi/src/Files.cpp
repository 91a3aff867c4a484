#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "Device.h"
#include "FileObject.h"

namespace winapi {
namespace {

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Share modes are kept as open-file-description locks on marker bytes far
// past any data, so that every process that uses this layer sees them,
// and they go when the last duplicate of a handle is closed. Denying delete
// binds only deletion and renaming: the layer has no DELETE access right.
enum ShareMark { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kDeniesDelete };
constexpr off_t kShareMarks = 0x7FFFFFFFFFFFFF00;

struct flock MarkLock(ShareMark mark, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarks + mark;
  lock.l_len = 1;
  return lock;
}

bool MarkHeld(int fd, ShareMark mark) {
  struct flock lock = MarkLock(mark, F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void TakeMark(int fd, ShareMark mark) {
  struct flock lock = MarkLock(mark, F_RDLCK);
  fcntl(fd, F_OFD_SETLK, &lock);  // a write-only descriptor cannot hold one: not enforced then
}

bool ShareConflict(int fd, DWORD access, DWORD share) {
  return ((access & GENERIC_READ) && MarkHeld(fd, kDeniesRead)) ||
         ((access & GENERIC_WRITE) && MarkHeld(fd, kDeniesWrite)) ||
         (!(share & FILE_SHARE_READ) && MarkHeld(fd, kHasRead)) ||
         (!(share & FILE_SHARE_WRITE) && MarkHeld(fd, kHasWrite));
}

void TakeShareMarks(int fd, DWORD access, DWORD share) {
  if (access & GENERIC_READ) TakeMark(fd, kHasRead);
  if (access & GENERIC_WRITE) TakeMark(fd, kHasWrite);
  if (!(share & FILE_SHARE_READ)) TakeMark(fd, kDeniesRead);
  if (!(share & FILE_SHARE_WRITE)) TakeMark(fd, kDeniesWrite);
  if (!(share & FILE_SHARE_DELETE)) TakeMark(fd, kDeniesDelete);
}

// An open without data access (attributes only) takes no part in sharing.
bool Share(int fd, DWORD access, DWORD share) {
  if (!(access & (GENERIC_READ | GENERIC_WRITE))) return true;
  if (ShareConflict(fd, access, share)) return false;
  TakeShareMarks(fd, access, share);
  return true;
}

bool Creates(DWORD disposition) {
  return disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
}

bool Truncates(DWORD disposition) { return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING; }

// The refusals that Windows makes before it opens anything; a link is seen
// here only when the last step is not to be followed.
DWORD CheckExisting(const struct stat& st, DWORD access, DWORD disposition) {
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
  if (S_ISLNK(st.st_mode)) return ERROR_CANT_ACCESS_FILE;
  bool writes = (access & GENERIC_WRITE) || Truncates(disposition);
  if (S_ISREG(st.st_mode) && writes && IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Windows starts a program by its name: a file created as ".exe" can be
// started (CreateProcessA), whoever wrote it.
mode_t CreationMode(const std::string& hostPath) {
  size_t n = hostPath.size();
  return n >= 4 && strcasecmp(hostPath.c_str() + n - 4, ".exe") == 0 ? 0777 : 0666;
}

// O_NONBLOCK keeps the open of a pipe without a peer from hanging; it is
// cleared once the descriptor is there.
int OpenDescriptor(const std::string& hostPath, DWORD access, int createFlags, bool inherit) {
  int flags = createFlags | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC);
  mode_t mode = CreationMode(hostPath);
  int fd;
  if (access & GENERIC_WRITE) {
    // Read-write where possible, so that the share marks can be held.
    fd = open(hostPath.c_str(), flags | O_RDWR, mode);
    if (fd < 0 && errno == EACCES) fd = open(hostPath.c_str(), flags | O_WRONLY, mode);
  } else {
    fd = open(hostPath.c_str(), flags | O_RDONLY, mode);
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void MakeReadOnly(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
}

HANDLE FinishOpen(int fd, DWORD access, DWORD share, DWORD disposition, DWORD attributes, bool created) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(ERROR_ACCESS_DENIED);
  }
  // Before any truncation: a refused open changes nothing.
  if (S_ISREG(st.st_mode) && !Share(fd, access, share)) {
    close(fd);
    return Fail(ERROR_SHARING_VIOLATION);
  }
  if (!created && Truncates(disposition) && ftruncate(fd, 0) != 0) {
    DWORD error = ErrorFromErrno(errno);
    close(fd);
    return Fail(error);
  }
  if ((created || disposition == CREATE_ALWAYS) && (attributes & FILE_ATTRIBUTE_READONLY)) MakeReadOnly(fd);
  HANDLE handle = RegisterFile(fd, access & (GENERIC_READ | GENERIC_WRITE));
  bool existed = !created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Whether the open file is still the one that the path names.
bool StillNamedBy(int fd, const std::string& hostPath) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(hostPath.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// With the last step unfollowed, a link there is refused as Windows would
// refuse a reparse point that it cannot open.
DWORD OpenError(int error, const std::string& hostPath, int noFollow) {
  if (error == EISDIR) return ERROR_ACCESS_DENIED;
  if (error == ELOOP && noFollow) return ERROR_CANT_ACCESS_FILE;
  return ErrorForPath(error, hostPath);
}

}  // namespace

// Unlinked while the descriptor still holds its share marks, so that no
// one can take the old file for the one the path names.
FileObject::~FileObject() {
  if (fd_ >= 0 && !deleteOnClose_.empty() && StillNamedBy(fd_, deleteOnClose_)) unlink(deleteOnClose_.c_str());
  if (fd_ >= 0) close(fd_);
}

HANDLE RegisterFile(int fd, DWORD access) { return RegisterHandle(std::make_unique<FileObject>(fd, access)); }

std::shared_ptr<FileObject> LookupFile(HANDLE handle) { return LookupHandleAs<FileObject>(handle); }

bool IsReadOnlyMode(unsigned mode) { return (mode & S_IWUSR) == 0; }

// Opened without waiting: a lease on the file would hold a blocking open.
bool DeletionDenied(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool denied = IsRegularFile(fd) && MarkHeld(fd, kDeniesDelete);
  close(fd);
  return denied;
}

DWORD ErrorForPath(int error, const std::string& hostPath) {
  if (error != ENOENT) return ErrorFromErrno(error);
  auto slash = hostPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

bool HostPathOf(LPCSTR windowsPath, std::string* hostPath) {
  if (!windowsPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *hostPath = *windowsPath ? MapPath(windowsPath) : "";
  if (hostPath->empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  return !hostPath->empty();
}

namespace {

HANDLE OpenHostFileOnce(const std::string& hostPath, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                        bool inherit) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) return Fail(ERROR_INVALID_PARAMETER);
  int noFollow = (attributes & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
  struct stat st;
  bool exists = (noFollow ? lstat(hostPath.c_str(), &st) : stat(hostPath.c_str(), &st)) == 0;
  if (exists) {
    DWORD refusal = CheckExisting(st, access, disposition);
    if (refusal != ERROR_SUCCESS) return Fail(refusal);
  } else if (!Creates(disposition)) {
    return Fail(ErrorForPath(errno, hostPath));
  }
  // Creation is tried first, so that "created" is known exactly.
  bool created = false;
  int fd = -1;
  if (Creates(disposition)) {
    fd = OpenDescriptor(hostPath, access, O_CREAT | O_EXCL | noFollow, inherit);
    created = fd >= 0;
    if (fd < 0 && (errno != EEXIST || disposition == CREATE_NEW)) {
      return Fail(errno == EEXIST ? ERROR_FILE_EXISTS : OpenError(errno, hostPath, noFollow));
    }
  }
  if (fd < 0) fd = OpenDescriptor(hostPath, access, noFollow, inherit);
  if (fd < 0) return Fail(OpenError(errno, hostPath, noFollow));
  return FinishOpen(fd, access, share, disposition, attributes, created);
}

// Windows deletes such a file in one step with its last close. Here a
// file that its holder unlinked between this open and now has gone: the
// name is looked up again, as Windows would find it.
constexpr int kDeletedUnderfootRetries = 8;

}  // namespace

HANDLE OpenHostFile(const std::string& hostPath, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                    bool inherit) {
  if (!(attributes & FILE_FLAG_DELETE_ON_CLOSE)) {
    return OpenHostFileOnce(hostPath, access, share, disposition, attributes, inherit);
  }
  for (int attempt = 0; attempt < kDeletedUnderfootRetries; ++attempt) {
    HANDLE handle = OpenHostFileOnce(hostPath, access, share, disposition, attributes, inherit);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    auto file = LookupFile(handle);
    if (StillNamedBy(file->fd(), hostPath)) {
      if (IsRegularFile(file->fd())) file->DeleteOnClose(hostPath);
      return handle;
    }
    CloseHandle(handle);
  }
  return Fail(ERROR_ACCESS_DENIED);
}

}  // namespace winapi

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  if (!fileName) return winapi::Fail(ERROR_INVALID_PARAMETER);
  char letter;
  if (winapi::IsDevicePath(fileName, &letter)) {
    if (creationDisposition != OPEN_EXISTING) return winapi::Fail(ERROR_INVALID_PARAMETER);
    return winapi::OpenDevice(letter, desiredAccess);
  }
  std::string hostPath;
  if (!winapi::HostPathOf(fileName, &hostPath)) return INVALID_HANDLE_VALUE;
  bool inherit = security && security->bInheritHandle;
  return winapi::OpenHostFile(hostPath, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, inherit);
}
