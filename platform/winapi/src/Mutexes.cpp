// A named mutex is a presence claim: a lock on a file in drive C:'s own
// folder. The lock follows the folder whatever path, mount or namespace
// reaches it, and the kernel drops it with the file's last descriptor,
// also when its process is killed; the file left behind holds nothing.
//
// Only who may write in drive C: can make the file, and every file that a
// claim makes is the caller's alone (mode 0600). Where the file system
// keeps owners and modes, a claim locks only such a file: one found open
// to others is replaced by a fresh one, so that no descriptor kept from
// before can lock it and keep a run out. A file system that shows every
// file with one owner or mode (a FUSE view such as bindfs) has no file of
// the caller's alone: there the file found is locked where it stands and
// never replaced.
//
// Whatever makes, replaces or removes a file under a claim's name runs
// under an exclusive lock of the folder itself, one copy at a time, after
// a fresh look at the name. Owners and modes may differ between views of
// one folder (an idmapped mount), its locks do not: a claim replaces a
// file only while it holds the file's lock itself, so no claim ever moves
// a file that another copy holds, whatever view either reaches it by.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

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

// The object's file in drive C:'s folder. A name that cannot stand as a
// file name as it is (a slash, a name too long) is hashed.
std::string ObjectFileName(std::string_view name) {
  if (IsPlainName(name)) return ".mutex-" + std::string(name);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return std::string(".mutex-#") + hash;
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

// A lock that another holds is the object found held; any other refusal
// is the call's own failure.
HANDLE LockRefused(int error) {
  if (error != EAGAIN && error != EACCES) return Fail(ErrorFromErrno(error));
  return Registered(-1, ERROR_ALREADY_EXISTS);
}

constexpr int kAttempts = 256;
constexpr mode_t kClaimMode = 0600;
// Copies hold the folder for a few system calls; whoever else holds it
// delays a claim that must make or replace its file this long at most, in
// all its tries.
constexpr auto kFolderWait = std::chrono::seconds(2);
using Clock = std::chrono::steady_clock;

int OpenFlags(bool inherit) {
  // Never through a link, never waiting on a pipe.
  return O_RDWR | O_NOFOLLOW | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC);
}

// Every file that a run holds is so where the file system keeps owners
// and modes: no one else can have a descriptor of it through which to lock
// it, now or later.
bool IsCallersAlone(const struct stat& file) {
  return file.st_uid == geteuid() && (file.st_mode & 07777) == kClaimMode;
}

bool IsPlainFileOfOneName(const struct stat& file) { return S_ISREG(file.st_mode) && file.st_nlink == 1; }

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

// A sticky folder lets only a file's owner (and root) replace it.
DWORD RenameError(int error) { return error == EPERM ? ERROR_ACCESS_DENIED : OpenError(error); }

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

// Each try gives a handle, or nullptr with the last error set; none when
// the name changed under it and a new try is due.
using Try = std::optional<HANDLE>;

// Whatever else stands under the name is another kind of object; so is a
// file with other names, which may be anyone's. A file with no name left
// was removed meanwhile, and a new try is due.
Try NoPlainFileOfOneName(const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_nlink == 0 ? Try() : Fail(ERROR_INVALID_HANDLE);
}

// One CreateMutexA: every call on the name is made in the one folder that
// it opened, the folder whose lock it takes.
class Claim {
 public:
  Claim(std::string name, bool inherit) : name_(std::move(name)), inherit_(inherit) {}
  ~Claim() {
    if (folder_ >= 0) close(folder_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  HANDLE Take() {
    folder_ = open(DriveCFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return Fail(OpenError(errno));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (Try claim = TakeOnce()) return *claim;
    }
    // The name kept changing under every try: someone else is at it.
    return Fail(ERROR_SHARING_VIOLATION);
  }

 private:
  // An existing file is opened without O_CREAT: in a sticky folder the
  // kernel refuses that to all but the file's owner, root included
  // (fs.protected_regular).
  Try TakeOnce() {
    int fd = openat(folder_, name_.c_str(), OpenFlags(inherit_));
    if (fd < 0) return errno == ENOENT ? UnderFolderLock() : Fail(OpenError(errno));
    struct stat file {};
    if (fstat(fd, &file) != 0 || !IsPlainFileOfOneName(file)) {
      close(fd);
      return NoPlainFileOfOneName(file);
    }
    if (IsCallersAlone(file) || !keepsOwners_) return LockWhereItStands(fd);
    // Others may hold it open, and so lock it whenever they like: no run
    // holds such a file, so it is replaced rather than locked.
    close(fd);
    return UnderFolderLock();
  }

  // The file locked must still be the one under the name: removed or
  // replaced meanwhile, it holds nothing.
  Try LockWhereItStands(int fd) {
    if (!Lock(fd)) {
      int error = errno;
      close(fd);
      return LockRefused(error);
    }
    if (IsNamed(fd)) return Registered(fd, ERROR_SUCCESS);
    close(fd);
    return Try();
  }

  bool IsNamed(int fd) const {
    struct stat held, named;
    return fstat(fd, &held) == 0 && fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  Try UnderFolderLock() {
    if (!LockFolder()) return nullptr;
    Try settled;
    {
      SignalsHeldOff quiet;
      settled = SettleName();
    }
    flock(folder_, LOCK_UN);
    return settled;
  }

  // True once this copy alone holds the folder; false with the last error
  // set.
  bool LockFolder() {
    while (flock(folder_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        SetLastError(ErrorFromErrno(errno));
        return false;
      }
      if (!folderWaitEnds_) folderWaitEnds_ = Clock::now() + kFolderWait;
      if (Clock::now() >= *folderWaitEnds_) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // With the folder locked, only another user's hand changes the name,
  // and never to a file of the caller's alone.
  Try SettleName() {
    int fd = MakeFresh(name_);
    if (fd >= 0) return LockWhereItStands(fd);
    if (errno != EEXIST) return Fail(OpenError(errno));
    struct stat found;
    if (fstatat(folder_, name_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Try() : Fail(OpenError(errno));
    }
    if (!IsPlainFileOfOneName(found)) return NoPlainFileOfOneName(found);
    // Another copy's claim, made before this one could look.
    if (IsCallersAlone(found)) return Try();
    return Replace(found);
  }

  // A fresh file of the caller's alone takes the name in one step, and the
  // file found loses it, content and all: a descriptor that anyone kept of
  // it locks nothing that a run holds. The fresh file tells, too, whether
  // the file system keeps owners and modes at all: where it does not, it
  // is removed, and the file found is locked where it stands.
  //
  // Owners and modes may differ between views of one folder (an idmapped
  // mount shows a run's file as another user's); its lock does not. So the
  // file found may be a run's, and is replaced only while this copy holds
  // its lock: no run holds it meanwhile, and none can take it until the
  // name is the fresh file's.
  Try Replace(const struct stat& found) {
    const std::string spareName = SpareName();
    int spare = MakeFresh(spareName);
    if (spare < 0) return errno == EEXIST ? Try() : Fail(OpenError(errno));
    struct stat made;
    if (fstat(spare, &made) != 0) return Unmade(spare, spareName, Fail(ErrorFromErrno(errno)));
    keepsOwners_ = IsCallersAlone(made);
    if (!keepsOwners_) return Unmade(spare, spareName, Try());
    if (!Lock(spare)) return Unmade(spare, spareName, Fail(ErrorFromErrno(errno)));
    int old = openat(folder_, name_.c_str(), OpenFlags(false));
    if (old < 0) return Unmade(spare, spareName, errno == ENOENT ? Try() : Fail(OpenError(errno)));
    Try otherwise;
    Try taken = LockAsFound(old, found, otherwise) ? TakeName(spare, spareName) : Unmade(spare, spareName, otherwise);
    close(old);  // only once the name has moved on
    return taken;
  }

  // Whether this copy holds the lock of the file that it looked at, still
  // under the name; else what the try comes to.
  bool LockAsFound(int old, const struct stat& found, Try& otherwise) const {
    if (!Lock(old)) {
      otherwise = LockRefused(errno);  // held: a run holds it, or is about to
      return false;
    }
    otherwise = Try();
    struct stat locked;
    return fstat(old, &locked) == 0 && locked.st_dev == found.st_dev && locked.st_ino == found.st_ino && IsNamed(old);
  }

  Try TakeName(int spare, const std::string& spareName) const {
    if (renameat(folder_, spareName.c_str(), folder_, name_.c_str()) != 0) {
      return Unmade(spare, spareName, Fail(RenameError(errno)));
    }
    return Registered(spare, ERROR_SUCCESS);
  }

  // A new file that only the caller can have opened; EEXIST when the name
  // is taken.
  int MakeFresh(const std::string& name) const {
    int fd = openat(folder_, name.c_str(), OpenFlags(inherit_) | O_CREAT | O_EXCL, kClaimMode);
    if (fd >= 0) fchmod(fd, kClaimMode);  // whatever the umask took away
    return fd;
  }

  Try Unmade(int spare, const std::string& spareName, Try result) const {
    unlinkat(folder_, spareName.c_str(), 0);
    close(spare);
    return result;
  }

  std::string SpareName() const {
    std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".new-%08x%08x", random(), random());
    return name_ + suffix;
  }

  const std::string name_;
  const bool inherit_;
  std::optional<Clock::time_point> folderWaitEnds_;  // from the first time the folder is found locked
  int folder_ = -1;
  bool keepsOwners_ = true;  // until a fresh file of the caller's says otherwise
};

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  if (initialOwner || !name || !*name) return winapi::Fail(ERROR_NOT_SUPPORTED);
  bool inherit = security && security->bInheritHandle;
  winapi::Claim claim(winapi::ObjectFileName(winapi::WithoutNamespace(name)), inherit);
  return claim.Take();
}
