// A named mutex is a presence claim: a lock on a file in drive C:'s own
// folder. The lock follows the folder whatever path, mount or namespace
// reaches it, and the kernel drops it with the file's last descriptor,
// also when its process is killed; the file left behind holds nothing.
// Only who may write in drive C: can make the file or open it for the
// write lock, so no one else can take the claim or keep it from a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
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

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  if (initialOwner || !name || !*name) return winapi::Fail(ERROR_NOT_SUPPORTED);
  bool inherit = security && security->bInheritHandle;
  // Never through a link, never waiting on a pipe: whatever else stands
  // under the name is another kind of object.
  int claim = open(winapi::ObjectFile(winapi::WithoutNamespace(name)).c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC), 0600);
  if (claim < 0) {
    bool otherKind = errno == ELOOP || errno == EISDIR;
    return winapi::Fail(otherKind ? ERROR_INVALID_HANDLE : winapi::ErrorFromErrno(errno));
  }
  struct stat file;
  if (fstat(claim, &file) != 0 || !S_ISREG(file.st_mode)) {
    close(claim);
    return winapi::Fail(ERROR_INVALID_HANDLE);
  }
  if (winapi::Lock(claim)) return winapi::Registered(claim, ERROR_SUCCESS);
  int error = errno;
  close(claim);
  if (error != EAGAIN && error != EACCES) return winapi::Fail(winapi::ErrorFromErrno(error));
  return winapi::Registered(-1, ERROR_ALREADY_EXISTS);
}
