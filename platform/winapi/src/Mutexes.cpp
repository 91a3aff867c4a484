// A named mutex is a presence claim: a lock on a file in drive C:'s own
// folder. The lock follows the folder whatever path, mount or namespace
// reaches it, and the kernel drops it with the file's last descriptor,
// also when its process is killed; the file left behind holds nothing.
// Only who may write in drive C: can make the file, and a claim holds only
// a file that no one else can have opened: a file found open to others is
// first replaced by a fresh one of the caller's, so that no descriptor kept
// from before can lock it and keep a run out.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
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

constexpr int kAttempts = 256;
constexpr mode_t kClaimMode = 0600;

int OpenFlags(bool inherit) {
  // Never through a link, never waiting on a pipe.
  return O_RDWR | O_NOFOLLOW | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC);
}

// A new file that only the caller can have opened; EEXIST when the name is
// taken.
int MakeFresh(const std::string& path, bool inherit) {
  int fd = open(path.c_str(), OpenFlags(inherit) | O_CREAT | O_EXCL, kClaimMode);
  if (fd >= 0) fchmod(fd, kClaimMode);  // whatever the umask took away
  return fd;
}

// An existing file is opened without O_CREAT: in a sticky folder the
// kernel refuses that to all but the file's owner, root included
// (fs.protected_regular). A missing one is made with O_EXCL; EEXIST then
// means that another copy made it meanwhile.
int OpenClaimFile(const std::string& path, bool inherit) {
  int fd = open(path.c_str(), OpenFlags(inherit));
  return fd >= 0 || errno != ENOENT ? fd : MakeFresh(path, inherit);
}

// Every file that a run holds is so: no one else can have a descriptor of
// it through which to lock it, now or later.
bool IsCallersAlone(const struct stat& file) {
  return file.st_uid == geteuid() && (file.st_mode & 07777) == kClaimMode;
}

bool IsPlainFileOfOneName(const struct stat& file) { return S_ISREG(file.st_mode) && file.st_nlink == 1; }

bool Names(const std::string& path, const struct stat& file) {
  struct stat named;
  return lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino;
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

// A sticky folder lets only a file's owner (and root) move it.
DWORD ExchangeError(int error) {
  switch (error) {
    case EPERM: return ERROR_ACCESS_DENIED;
    case EINVAL: return ERROR_NOT_SUPPORTED;  // a file system that cannot swap two names
    default: return OpenError(error);
  }
}

// A few system calls that no signal handler interrupts to end the process.
class SignalsHeldOff {
 public:
  SignalsHeldOff() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

 private:
  sigset_t old_;
};

// What came out from under the name: a file that no run holds, or nothing
// (its owner, another user, removed it already).
bool MayBeTakenAway(const std::string& spare) {
  struct stat out;
  return lstat(spare.c_str(), &out) != 0 || (IsPlainFileOfOneName(out) && !IsCallersAlone(out));
}

std::string SpareName(const std::string& path) {
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".new-%08x%08x", random(), random());
  return path + suffix;
}

// Each try gives a handle, or nullptr with the last error set; none when
// the name changed under it and a new try is due.
using Try = std::optional<HANDLE>;

// A fresh file of the caller's alone, locked, made when first needed under
// a name of its own, to be put under the claim's name in place of a file
// that others may hold open. It is removed unless it took the name.
class Spare {
 public:
  Spare(const std::string& path, bool inherit) : path_(path), inherit_(inherit) {}
  ~Spare() {
    if (fd_ < 0) return;
    unlink(name_.c_str());
    close(fd_);
  }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;

  // The claim's name and the spare's are swapped in one step, so the name
  // never stands empty for another copy to fill; what came out is looked
  // at afterwards. A file of the caller's alone may be another run's claim
  // (made after the file that this try found was removed), and anything
  // but a plain file of one name is not the claim's to take away: either
  // is put back while the name still holds the spare, locked, so that no
  // third copy can take it meanwhile.
  Try TakeName() {
    if (fd_ < 0) {
      name_ = SpareName(path_);
      fd_ = MakeFresh(name_, inherit_);
      if (fd_ < 0) return errno == EEXIST ? Try() : Fail(OpenError(errno));
      if (!Lock(fd_)) return Fail(ErrorFromErrno(errno));
    }
    SignalsHeldOff quiet;
    if (Exchange() != 0) return errno == ENOENT ? Try() : Fail(ExchangeError(errno));
    bool takeAway = MayBeTakenAway(name_);
    if (!takeAway && Exchange() == 0) return Try();
    // Put back or not, what came out is no run's: a failed put-back found
    // it gone, or not the caller's to move.
    if (takeAway) unlink(name_.c_str());
    int fd = fd_;
    fd_ = -1;
    return Registered(fd, ERROR_SUCCESS);
  }

 private:
  int Exchange() const { return renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE); }

  const std::string path_;
  std::string name_;
  const bool inherit_;
  int fd_ = -1;
};

Try TryClaim(const std::string& path, bool inherit, Spare& spare) {
  int claim = OpenClaimFile(path, inherit);
  if (claim < 0) return errno == EEXIST ? Try() : Fail(OpenError(errno));
  // Whatever else stands under the name is another kind of object; so is a
  // file with other names, which may be anyone's. One with no name left was
  // removed meanwhile.
  struct stat file {};
  if (fstat(claim, &file) != 0 || !IsPlainFileOfOneName(file)) {
    close(claim);
    return S_ISREG(file.st_mode) && file.st_nlink == 0 ? Try() : Fail(ERROR_INVALID_HANDLE);
  }
  if (!IsCallersAlone(file)) {
    // Others may hold it open, and so lock it whenever they like: no run
    // holds such a file, so it is replaced rather than locked.
    close(claim);
    return spare.TakeName();
  }
  if (!Lock(claim)) {
    int error = errno;
    close(claim);
    if (error != EAGAIN && error != EACCES) return Fail(ErrorFromErrno(error));
    return Registered(-1, ERROR_ALREADY_EXISTS);
  }
  // The file locked must still be the one under the name: removed or
  // replaced meanwhile, it holds nothing.
  if (Names(path, file)) return Registered(claim, ERROR_SUCCESS);
  close(claim);
  return Try();
}

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  if (initialOwner || !name || !*name) return winapi::Fail(ERROR_NOT_SUPPORTED);
  bool inherit = security && security->bInheritHandle;
  const std::string path = winapi::ObjectFile(winapi::WithoutNamespace(name));
  winapi::Spare spare(path, inherit);
  for (int attempt = 0; attempt < winapi::kAttempts; ++attempt) {
    if (winapi::Try claim = winapi::TryClaim(path, inherit, spare)) return *claim;
  }
  // The name kept changing under every try: someone else is at it.
  return winapi::Fail(ERROR_SHARING_VIOLATION);
}
