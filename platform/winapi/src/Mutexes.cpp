// A named mutex is a presence claim: a lock on a file in drive C:'s own
// folder. The lock follows the folder whatever path, mount or namespace
// reaches it, and the kernel drops it with the file's last descriptor,
// also when its process is killed; the file left behind holds nothing.
// Only who may write in drive C: can make the file, and each claim keeps
// it to its owner (root's claim makes root that owner), so no one else can
// open it to take the claim or to keep it from a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "Kernel.h"

namespace winapi {
namespace {

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(int claim) : claim_(claim) {}
  ~MutexObject() override {
    if (claim_ >= 0) close(claim_);
  }
  MutexObject(const MutexObject&) = delete;
  MutexObject& operator=(const MutexObject&) = delete;

 private:
  int claim_;  // -1: the object was another handle's
};

// Both prefixes name the machine's one namespace.
std::string_view WithoutNamespace(std::string_view name) {
  for (std::string_view prefix : {"Global\\", "Local\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
  }
  return true;
}

// A name that cannot stand as a file name as it is (a slash, a name too
// long) is hashed.
std::string ObjectFile(std::string_view name) {
  std::string folder = DriveCFolder();
  if (folder.back() != '/') folder += '/';
  if (IsPlainName(name)) return folder + ".mutex-" + std::string(name);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return folder + ".mutex-#" + hash;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE Registered(int claim, DWORD error) {
  HANDLE handle = RegisterHandle(std::make_unique<MutexObject>(claim));
  SetLastError(error);
  return handle;
}

// A write lock on the whole file, held by this open file description.
bool Lock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

constexpr int kOpenAttempts = 8;

// An existing file is opened without O_CREAT: in a sticky folder the
// kernel refuses that to all but the file's owner, root included
// (fs.protected_regular). A missing one is made with O_EXCL, so that a
// file made meanwhile by another copy is opened, never made twice.
int OpenClaimFile(const std::string& path, bool inherit) {
  // Never through a link, never waiting on a pipe.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = open(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Whatever mode or owner the file was left with, anyone who could open it
// could hold a lock that keeps every run out. Its owner, or root, keeps it
// to the owner; a failure leaves the file as it was and the claim taken.
void KeepToOwner(int fd, const struct stat& file) {
  const uid_t self = geteuid();
  if (self != 0 && file.st_uid != self) return;
  if (file.st_uid != self && fchown(fd, self, static_cast<gid_t>(-1)) != 0) return;
  if ((file.st_mode & 07777) != 0600) fchmod(fd, 0600);
}

// ERROR_ACCESS_DENIED keeps its Windows sense, the caller's rights: a
// drive C: or a file that no one may write is write-protected.
DWORD OpenError(int error) {
  switch (error) {
    case ELOOP:
    case EISDIR: return ERROR_INVALID_HANDLE;  // another kind of object
    case EROFS:
    case EPERM: return ERROR_WRITE_PROTECT;
    default: return ErrorFromErrno(error);
  }
}

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  if (initialOwner || !name || !*name) return winapi::Fail(ERROR_NOT_SUPPORTED);
  bool inherit = security && security->bInheritHandle;
  int claim = winapi::OpenClaimFile(winapi::ObjectFile(winapi::WithoutNamespace(name)), inherit);
  if (claim < 0) return winapi::Fail(winapi::OpenError(errno));
  // Whatever else stands under the name is another kind of object; so is a
  // file with other names, whose owner and mode are not the claim's to set.
  struct stat file;
  if (fstat(claim, &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink != 1) {
    close(claim);
    return winapi::Fail(ERROR_INVALID_HANDLE);
  }
  winapi::KeepToOwner(claim, file);
  if (winapi::Lock(claim)) return winapi::Registered(claim, ERROR_SUCCESS);
  int error = errno;
  close(claim);
  if (error != EAGAIN && error != EACCES) return winapi::Fail(winapi::ErrorFromErrno(error));
  return winapi::Registered(-1, ERROR_ALREADY_EXISTS);
}
