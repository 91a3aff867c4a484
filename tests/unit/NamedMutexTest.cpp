// The Linux layer's named mutexes: the one-run claim, a lock on a file in
// drive C:'s folder, seen from processes of root's and of another user's,
// through the folder itself and through FUSE views of it, with copies
// stepped through chosen orders of their calls.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "DriveViews.h"
#include "HostFiles.h"
#include "ProgramRun.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

// The machine is drive C:, and both prefixes name its one namespace.
TEST(NamedMutex, BothPrefixesNameTheNamespaceOfDriveC) {
  TempDir drive, otherDrive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  for (const char* name : {"Global\\Movarek.FlashRun", "Local\\Movarek.FlashRun", "Movarek.FlashRun"}) {
    HANDLE same = CreateMutexA(nullptr, FALSE, name);
    EXPECT_NE(same, nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << name;
    CloseHandle(same);
  }
  {
    ScopedEnv elsewhere("MOVAREK_DRIVE_C", otherDrive.path());
    HANDLE other = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "another drive C: is another machine";
    CloseHandle(other);
  }
  EXPECT_TRUE(CloseHandle(claim));
  HANDLE again = CreateMutexA(nullptr, FALSE, "Movarek.FlashRun");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "gone with its creator's handle; its file holds nothing";
  CloseHandle(again);
}

// Around the length where a name no longer stands as a file name as it
// is, and with what a file name cannot hold: each name is one object, and
// a name one letter longer, or told apart only by such a letter, another.
TEST(NamedMutex, NamesOfAnyLengthAreToldApart) {
  TempDir drive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  std::vector<std::string> names{"a/b", "a_b", "a:b", "..", ".", "/", "a b", "\xc3\xa9"};
  for (size_t length = 190; length <= 260; length += 5) names.push_back(std::string(length, 'n'));
  for (const auto& name : names) {
    HANDLE first = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    HANDLE second = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << name;
    HANDLE longer = CreateMutexA(nullptr, FALSE, ("Global\\" + name + "x").c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    for (HANDLE handle : {first, second, longer}) CloseHandle(handle);
  }
  for (const auto& entry : std::filesystem::directory_iterator(drive.path())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path() << ": every object is a file in drive C:'s own folder";
  }
}

TEST(NamedMutex, OwnershipWaitingAndUnnamedMutexesAreNotProvided) {
  TempDir drive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  struct {
    const char* name;
    BOOL initialOwner;
  } refused[] = {{nullptr, FALSE}, {"", FALSE}, {"Global\\owned", TRUE}};
  for (const auto& r : refused) {
    EXPECT_EQ(CreateMutexA(nullptr, r.initialOwner, r.name), nullptr) << (r.name ? r.name : "(null)");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << (r.name ? r.name : "(null)");
  }
  HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\owned");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "nothing was made by the refusal";
  EXPECT_EQ(WaitForSingleObject(claim, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(claim);
}

// What a process's CreateMutexA found, as its exit status.
enum Found { kTaken, kHeldElsewhere, kDenied, kOther, kNoNamespace, kNoRights, kWriteProtected };

int FoundAs(HANDLE mutex) {
  DWORD error = GetLastError();
  if (mutex) {
    CloseHandle(mutex);
    return error == ERROR_SUCCESS ? kTaken : error == ERROR_ALREADY_EXISTS ? kHeldElsewhere : kOther;
  }
  return error == ERROR_ACCESS_DENIED ? kDenied : error == ERROR_WRITE_PROTECT ? kWriteProtected : kOther;
}

// Runs CreateMutexA for the name in a child process, after the child's
// own set-up (which may report kNoNamespace or kNoRights instead).
template <class SetUp>
int FoundByChild(const char* name, SetUp setUp) {
  pid_t child = fork();
  if (child == 0) {
    int ready = setUp();
    _exit(ready != kTaken ? ready : FoundAs(CreateMutexA(nullptr, FALSE, name)));
  }
  int status = WaitForChild(child, 10000);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int AsAnotherUser() {
  bool dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                 setresuid(65534, 65534, 65534) == 0;
  return dropped ? kTaken : kNoRights;
}

// A process sees the same drive C: whatever network namespace it runs in
// and whatever path or mount it reaches the folder by: while one holds the
// claim, none of them takes it.
TEST(NamedMutex, IsHeldForEveryProcessThatReachesTheSameDriveC) {
  TempDir drive, mountPoint;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string link = mountPoint.path() + "/link";
  ASSERT_EQ(symlink(drive.path().c_str(), link.c_str()), 0);
  const std::string bound = mountPoint.path() + "/bound";
  ASSERT_EQ(mkdir(bound.c_str(), 0755), 0);
  struct {
    const char* how;
    std::function<int()> setUp;
  } cases[] = {
      {"another process", [] { return kTaken; }},
      {"in a network namespace of its own", [] { return unshare(CLONE_NEWNET) == 0 ? kTaken : kNoNamespace; }},
      {"by a link to the folder", [&] { return setenv("MOVAREK_DRIVE_C", link.c_str(), 1) == 0 ? kTaken : kOther; }},
      {"bound elsewhere in a mount namespace of its own",
       [&] {
         bool bind = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount(drive.path().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
         return bind && setenv("MOVAREK_DRIVE_C", bound.c_str(), 1) == 0 ? kTaken : kNoNamespace;
       }},
  };
  HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  std::string skipped;
  for (const auto& c : cases) {
    int found = FoundByChild("Global\\Movarek.FlashRun", c.setUp);
    if (found == kNoNamespace) {
      skipped += std::string(skipped.empty() ? "" : "; ") + c.how + ": this machine makes no such namespace";
      continue;
    }
    EXPECT_EQ(found, kHeldElsewhere) << c.how;
  }
  CloseHandle(claim);
  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", cases[2].setUp), kTaken) << "free once its holder let go";
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Only who may write in drive C: takes the claim; anyone else can neither
// take it nor tell, and leaves nothing that keeps it from a run.
TEST(NamedMutex, OnlyWhoMayWriteInDriveCTakesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir drive, shared;
  ASSERT_EQ(chmod(drive.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());

  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kDenied) << "while no one holds it";
  HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "another user's try keeps it from no one";
  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kDenied) << "while it is held";
  CloseHandle(claim);
  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kDenied) << "after it was held";

  ScopedEnv writable("MOVAREK_DRIVE_C", shared.path());
  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kTaken) << "a drive C: the user may write in";
}

// A link, a folder, a pipe or a second name of a file elsewhere under an
// object's name is no mutex: the open neither follows nor waits, nothing
// is made anywhere, and the file elsewhere keeps its mode.
TEST(NamedMutex, WhatIsNoPlainFileUnderTheNameIsAnotherObject) {
  TempDir drive, outside;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string target = outside.path() + "/made";
  const std::string kept = outside.path() + "/kept";
  WriteHostFile(kept, "someone's own");
  ASSERT_EQ(chmod(kept.c_str(), 0644), 0);
  const std::string object = drive.path() + "/.mutex-Movarek.FlashRun";
  const struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a link to a file yet to be made", [&] { return symlink(target.c_str(), object.c_str()) == 0; }},
      {"a folder", [&] { return mkdir(object.c_str(), 0755) == 0; }},
      {"a pipe", [&] { return mkfifo(object.c_str(), 0600) == 0; }},
      {"a second name of a file elsewhere", [&] { return link(kept.c_str(), object.c_str()) == 0; }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(object);
    ASSERT_TRUE(c.make()) << c.what;
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun"), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
    EXPECT_FALSE(HostExists(target)) << c.what;
    struct stat file;
    ASSERT_EQ(stat(kept.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0644u) << c.what;
  }
}

// Sets or clears a file's immutable flag; false where its file system
// keeps no such flag or the process may not set it.
bool SetImmutable(const std::string& path, bool immutable) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return set;
}

// A drive C: or a claim file that no one may write is no one's want of
// rights: a caller reading ERROR_ACCESS_DENIED as "another user holds it"
// is not misled.
TEST(NamedMutex, ReadOnlyDriveCOrImmutableFileIsWriteProtected) {
  TempDir drive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  HANDLE made = CreateMutexA(nullptr, FALSE, "Global\\made");
  ASSERT_NE(made, nullptr);
  CloseHandle(made);
  const std::string madeFile = drive.path() + "/.mutex-made";
  std::string skipped;
  if (SetImmutable(madeFile, true)) {
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\made"), nullptr) << "an immutable file";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT)) << "an immutable file";
    ASSERT_TRUE(SetImmutable(madeFile, false));
  } else {
    skipped = "an immutable file: this file system or process sets no immutable flag; ";
  }
  auto readOnly = [&] {
    bool bound = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount(drive.path().c_str(), drive.path().c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                 mount(nullptr, drive.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    return bound ? kTaken : kNoNamespace;
  };
  for (const char* name : {"Global\\missing", "Global\\made"}) {
    int found = FoundByChild(name, readOnly);
    if (found == kNoNamespace) {
      skipped += "a read-only drive C:: this machine makes no mount namespace for the test";
      break;
    }
    EXPECT_EQ(found, kWriteProtected) << "a read-only drive C:, " << name;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A kernel setting changed for the life of the object, then put back.
class KernelSetting {
 public:
  KernelSetting(std::string path, const std::string& value) : path_(std::move(path)) {
    std::ifstream in(path_);
    if (!std::getline(in, old_)) return;
    set_ = Write(value);
  }
  ~KernelSetting() {
    if (set_) Write(old_);
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;
  bool IsSet() const { return set_; }

 private:
  bool Write(const std::string& value) const {
    std::ofstream out(path_);
    out << value << '\n';
    out.flush();
    return static_cast<bool>(out);
  }

  std::string path_, old_;
  bool set_ = false;
};

// In a sticky folder that everyone may write in, the kernel refuses root
// an open that would make the file (O_CREAT) once another user's file
// stands under the name (fs.protected_regular): the file that a user's
// run left keeps no administrator's run out, and is root's alone after it.
TEST(NamedMutex, FileThatAnotherUserLeftInAStickyDriveCKeepsNoRunOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to set fs.protected_regular";
  KernelSetting protectedRegular("/proc/sys/fs/protected_regular", "1");
  if (!protectedRegular.IsSet()) GTEST_SKIP() << "this machine has no fs.protected_regular that the test may set";
  TempDir drive;
  ASSERT_EQ(chmod(drive.path().c_str(), 01777), 0);
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  ASSERT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kTaken) << "the user's run leaves its file";

  HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
  EXPECT_NE(claim, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  if (claim) CloseHandle(claim);
  EXPECT_EQ(FoundByChild("Global\\Movarek.FlashRun", AsAnotherUser), kDenied) << "the file is still the user's";
}

// Who keeps a descriptor.
enum class Keeper { kAnotherUser, kRoot };

// A process of another user (or of root's, as a run through another view
// of drive C: would be) that opens a file as soon as it is made and keeps
// the descriptor; when told, it takes a lock through it (a read lock on a
// descriptor for reading, else a write lock) and holds it until the object
// ends.
class KeptDescriptor {
 public:
  KeptDescriptor(const std::string& path, int access, Keeper keeper = Keeper::kAnotherUser) {
    int reports[2], orders[2];
    if (pipe(reports) != 0 || pipe(orders) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(reports[0]);
      close(orders[1]);
      _exit(Serve(path, access, keeper, reports[1], orders[0]));
    }
    close(reports[1]);
    close(orders[0]);
    reports_ = reports[0];
    orders_ = orders[1];
    opened_ = Reported();
  }
  ~KeptDescriptor() { Ended(); }
  KeptDescriptor(const KeptDescriptor&) = delete;
  KeptDescriptor& operator=(const KeptDescriptor&) = delete;

  bool Opened() const { return opened_; }
  bool Lock() {
    char order = 1;
    return write(orders_, &order, 1) == 1 && Reported();
  }
  // How the process ended: kTaken once it had opened the file, kDenied when
  // its open was refused, kNoRights when it could not become the user.
  int Ended() {
    for (int* end : {&orders_, &reports_}) {
      if (*end >= 0) close(*end);
      *end = -1;
    }
    if (child_ > 0) {
      int status = WaitForChild(child_, 10000);
      ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      child_ = -1;
    }
    return ended_;
  }

 private:
  bool Reported() {
    char done = 0;
    return read(reports_, &done, 1) == 1 && done == 1;
  }
  static int Serve(const std::string& path, int access, Keeper keeper, int report, int orders) {
    if (keeper == Keeper::kAnotherUser && AsAnotherUser() != kTaken) return kNoRights;
    int fd = open(path.c_str(), access | O_NONBLOCK, 0644);
    char done = fd >= 0;
    if (write(report, &done, 1) != 1 || fd < 0) return kDenied;
    struct flock lock {};
    lock.l_type = (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    for (char order; read(orders, &order, 1) == 1;) {
      done = fcntl(fd, F_OFD_SETLK, &lock) == 0;
      if (write(report, &done, 1) != 1) return kOther;
    }
    return kTaken;
  }

  pid_t child_ = -1;
  int reports_ = -1, orders_ = -1;
  bool opened_ = false;
  int ended_ = -1;
};

// Whatever owner and mode a file under the claim's name was left with,
// root's next claim keeps it to root: no other user can open it any more,
// so none can hold a read lock that turns root's runs away.
TEST(NamedMutex, FileLeftWithAWiderModeIsRootsAloneAfterRootsClaim) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir drive;
  ASSERT_EQ(chmod(drive.path().c_str(), 0755), 0);
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string object = drive.path() + "/.mutex-Movarek.FlashRun";
  const struct {
    const char* what;
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {"root's, readable by all (a touch under umask 022)", 0, 0644},
      {"root's, readable and writable by all", 0, 0666},
      {"another user's, readable by all", 65534, 0644},
      {"root's, unreadable", 0, 0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(object);
    WriteHostFile(object, "");
    ASSERT_EQ(chown(object.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(object.c_str(), c.mode), 0);

    HANDLE claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    if (claim) CloseHandle(claim);
    struct stat file;
    ASSERT_EQ(stat(object.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);

    KeptDescriptor reader(object, O_RDONLY);
    bool locked = reader.Opened() && reader.Lock();
    EXPECT_FALSE(locked) << "another user holds a read lock on the claim's file";
    HANDLE next = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "root's next run is turned away";
    if (next) CloseHandle(next);
    EXPECT_EQ(reader.Ended(), kDenied) << "the other user's open was not refused";
  }
}

// A descriptor that another user opened while he still could (his own
// file in a sticky drive C:, or root's file readable by all) and locks
// only after root's run: the lock holds nothing, and root's next run takes
// the claim.
TEST(NamedMutex, DescriptorKeptFromBeforeRootsClaimKeepsNoLaterRunOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const struct {
    const char* what;
    mode_t driveMode;
    bool rootsFile;  // else the user makes his own when he opens it
    int access;
  } cases[] = {
      {"his own file in a sticky drive C: that everyone may write in", 01777, false, O_RDWR | O_CREAT},
      {"root's file, readable by all, in a drive C: that only root may write in", 0755, true, O_RDONLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    ASSERT_EQ(chmod(drive.path().c_str(), c.driveMode), 0);
    ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
    const std::string object = drive.path() + "/.mutex-Movarek.FlashRun";
    if (c.rootsFile) {
      WriteHostFile(object, "");
      ASSERT_EQ(chmod(object.c_str(), 0644), 0);
    }
    KeptDescriptor kept(object, c.access);
    ASSERT_TRUE(kept.Opened());

    HANDLE first = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "root's first run";
    if (first) CloseHandle(first);
    ASSERT_TRUE(kept.Lock()) << "no lock through the kept descriptor";
    HANDLE next = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the kept descriptor's lock turns root away";
    if (next) CloseHandle(next);
  }
}

const char* const kClaimName = "Global\\Movarek.FlashRun";
const std::string kClaimFile = ".mutex-Movarek.FlashRun";

// What stands in the folder besides the claim's own file.
std::vector<std::string> OthersIn(const std::string& folder) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != kClaimFile) others.push_back(name);
  }
  return others;
}

// A file under the name that is not the caller's alone, but whose lock
// another holds (a run through a view of drive C: that shows its file with
// other owners, or another user who keeps his own file locked in a sticky
// drive C:), is never replaced: the claim is refused as held while the lock
// stands, and the file stays as it is.
TEST(NamedMutex, FileWhoseLockAnotherHoldsStaysUnderTheName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const struct {
    const char* what;
    mode_t driveMode;
    bool rootsFile;  // else the keeper makes his own when he opens it
    Keeper keeper;
  } cases[] = {
      {"root's file open to all, locked by another process of root's", 0755, true, Keeper::kRoot},
      {"another user's own file, locked by him, in a sticky drive C:", 01777, false, Keeper::kAnotherUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    ASSERT_EQ(chmod(drive.path().c_str(), c.driveMode), 0);
    ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
    const std::string object = drive.path() + "/" + kClaimFile;
    if (c.rootsFile) {
      WriteHostFile(object, "left");
      ASSERT_EQ(chmod(object.c_str(), 0644), 0);
    }
    KeptDescriptor keeper(object, O_RDWR | O_CREAT, c.keeper);
    ASSERT_TRUE(keeper.Opened() && keeper.Lock()) << "the file was not locked";
    const std::string content = ReadHostFile(object);
    struct stat before {};
    ASSERT_EQ(lstat(object.c_str(), &before), 0);

    HANDLE claim = CreateMutexA(nullptr, FALSE, kClaimName);
    EXPECT_NE(claim, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    if (claim) CloseHandle(claim);
    struct stat after {};
    ASSERT_EQ(lstat(object.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the locked file was replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadHostFile(object), content);
    EXPECT_TRUE(OthersIn(drive.path()).empty()) << "a fresh file was left behind";

    keeper.Ended();
    HANDLE next = CreateMutexA(nullptr, FALSE, kClaimName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "once the lock was let go";
    if (next) CloseHandle(next);
  }
}

// The fresh file that a copy killed while it replaced the claim's file may
// leave under a name of its own.
bool IsSpare(const std::string& name) {
  const std::string prefix = kClaimFile + ".new-";
  return name.size() == prefix.size() + 16 && name.rfind(prefix, 0) == 0 &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// In a child just forked: closes every descriptor but the standard three
// and the ones given, so that it keeps no pipe end of another helper open.
void KeepOnlyDescriptors(std::initializer_list<int> kept) {
  std::vector<unsigned> keep(kept.begin(), kept.end());
  std::sort(keep.begin(), keep.end());
  unsigned first = 3;
  for (unsigned fd : keep) {
    if (fd > first) close_range(first, fd - 1, 0);
    first = std::max(first, fd + 1);
  }
  close_range(first, ~0u, 0);
}

// What another user does to a name of his own in a sticky folder, again
// and again, once he has made it.
using Drop = void (*)(const std::string& path, int fd);

void Remove(const std::string& path, int) { unlink(path.c_str()); }
void LockThenRemove(const std::string& path, int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  fcntl(fd, F_OFD_SETLK, &lock);
  unlink(path.c_str());
}
void RenameAway(const std::string& path, int) {
  const std::string away = path + ".away";
  if (rename(path.c_str(), away.c_str()) == 0) unlink(away.c_str());
}

// Another user's process that makes and drops the name until the returned
// pipe end is closed, or for a minute at most.
pid_t ChurnAsAnotherUser(const std::string& path, Drop drop, int* stop) {
  int go[2];
  if (pipe(go) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    KeepOnlyDescriptors({go[0]});
    if (AsAnotherUser() != kTaken) _exit(kNoRights);
    struct pollfd stopped {go[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (unsigned round = 0;; ++round) {
      if (round % 64 == 0 && (poll(&stopped, 1, 0) != 0 || std::chrono::steady_clock::now() > end)) _exit(kTaken);
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      drop(path, fd);
      close(fd);
    }
  }
  close(go[0]);
  *stop = go[1];
  return child;
}

// This process's one descriptor of a file in the folder, whatever became
// of the file's name since; -1 when there is none.
int DescriptorIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/", 0) == 0) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// What a copy's claim came to.
enum Claimed : char { kHeldTheNamedFile, kHeldAnotherFile, kRefusedAsHeld, kOutOfTries, kRefusedOtherwise };

bool IsHeld(Claimed claimed) { return claimed == kHeldTheNamedFile || claimed == kHeldAnotherFile; }

// Taken from CreateMutexA's result in the process that holds it: a claim
// held must be on the file under the name at once.
Claimed ClaimedAs(HANDLE claim, DWORD error, const std::string& driveC) {
  if (!claim) return error == ERROR_SHARING_VIOLATION ? kOutOfTries : kRefusedOtherwise;
  if (error == ERROR_ALREADY_EXISTS) return kRefusedAsHeld;
  if (error != ERROR_SUCCESS) return kRefusedOtherwise;
  int fd = DescriptorIn(driveC);
  return fd >= 0 && SameFile(fd, driveC + "/" + kClaimFile) ? kHeldTheNamedFile : kHeldAnotherFile;
}

// A process of the test's own that takes one-letter orders on one pipe and
// reports on another, and ends once its orders do.
class OrderedProcess {
 public:
  OrderedProcess(const OrderedProcess&) = delete;
  OrderedProcess& operator=(const OrderedProcess&) = delete;

 protected:
  // serve runs in the child, with the child's ends of the two pipes, and
  // gives its exit status.
  explicit OrderedProcess(const std::function<int(int orders, int reports)>& serve) {
    int orders[2], reports[2];
    if (pipe(orders) != 0 || pipe(reports) != 0) return;
    child_ = fork();
    if (child_ == 0) _exit(serve(orders[0], reports[1]));
    close(orders[0]);
    close(reports[1]);
    orders_ = orders[1];
    reports_ = reports[0];
  }
  ~OrderedProcess() {
    close(orders_);
    close(reports_);
    Ended();
  }

  void Order(char order) const { EXPECT_EQ(write(orders_, &order, 1), 1); }
  void Signal(int signal) const { kill(child_, signal); }
  // Whether a report comes within 10 s.
  bool ReportSoon() const {
    struct pollfd ready {reports_, POLLIN, 0};
    return poll(&ready, 1, 10000) == 1;
  }
  // How the process ended, once it has (within 10 s, else it is killed).
  int Ended() {
    int status = child_ > 0 ? WaitForChild(child_, 10000) : -1;
    child_ = -1;
    return status;
  }

  int reports_ = -1;

 private:
  pid_t child_ = -1;
  int orders_ = -1;
};

// A copy of root's, in a process of its own with the drive C: given, that
// claims the name when told and lets go when told.
class ClaimingCopy : public OrderedProcess {
 public:
  explicit ClaimingCopy(const std::string& driveC)
      : OrderedProcess([&](int orders, int reports) {
          KeepOnlyDescriptors({orders, reports});
          return Serve(driveC, orders, reports);
        }) {}

  void Claim() const { Order('c'); }
  Claimed Result() const { return static_cast<Claimed>(Report()); }
  void LetGo() const {
    Order('l');
    Report();  // once it has let go
  }

 private:
  char Report() const {
    char report = kRefusedOtherwise;
    EXPECT_TRUE(ReportSoon() && read(reports_, &report, 1) == 1) << "the copy ended or hangs";
    return report;
  }
  static int Serve(const std::string& driveC, int orders, int reports) {
    if (setenv("MOVAREK_DRIVE_C", driveC.c_str(), 1) != 0) return kOther;
    HANDLE claim = nullptr;
    for (char order; read(orders, &order, 1) == 1;) {
      char report = kRefusedOtherwise;
      if (order == 'c') {
        claim = CreateMutexA(nullptr, FALSE, kClaimName);
        report = ClaimedAs(claim, GetLastError(), driveC);
      } else if (claim) {
        CloseHandle(claim);
        claim = nullptr;
      }
      if (write(reports, &report, 1) != 1) return kOther;
    }
    return kTaken;
  }
};

// Three copies of root's claim the name at once, round after round, in a
// sticky drive C: where no file of root's stands under the name when a
// round starts, while another user leaves the name alone or makes and
// drops it in a loop. In every round one copy holds, on the file under the
// name, and the others are refused because it holds (under the loop a copy
// may also run out of tries, in rare rounds); no round leaves anything in
// drive C: besides the claim's file. While the user holds his own file
// locked under the name, a copy that meets it is refused as held: in a
// bounded share of rounds, none holds.
TEST(NamedMutex, CopiesClaimingAtOnceLetOneHoldTheNamedFileAndRefuseTheOthersAsHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const struct {
    const char* what;
    bool usersFileLeft;  // at the start of each round
    Drop churn;          // none: the name is left alone
  } cases[] = {
      {"a fresh drive C:", false, nullptr},
      {"another user's file under the name", true, nullptr},
      {"another user makes and removes the name", false, Remove},
      {"another user makes, locks and removes the name", false, LockThenRemove},
      {"another user makes the name and renames it away", false, RenameAway},
  };
  constexpr int kRounds = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive;
    ASSERT_EQ(chmod(drive.path().c_str(), 01777), 0);
    ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
    const std::string object = drive.path() + "/" + kClaimFile;
    int stop = -1;
    pid_t churner = c.churn ? ChurnAsAnotherUser(object, c.churn, &stop) : 0;
    ASSERT_GE(churner, 0);
    ClaimingCopy copies[] = {ClaimingCopy(drive.path()), ClaimingCopy(drive.path()), ClaimingCopy(drive.path())};
    int astray = 0, twoHolding = 0, noneHolding = 0, refusedWithNoneHolding = 0, refusedOtherwise = 0,
        outOfTries = 0, strays = 0;
    for (int round = 0; round < kRounds; ++round) {
      unlink(object.c_str());
      if (c.usersFileLeft) {
        WriteHostFile(object, "left");
        ASSERT_EQ(chown(object.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(object.c_str(), 0644), 0);
      }
      for (const auto& copy : copies) copy.Claim();
      int holding = 0, refusedAsHeld = 0;
      for (const auto& copy : copies) {
        Claimed result = copy.Result();
        holding += IsHeld(result);
        astray += result == kHeldAnotherFile;
        refusedAsHeld += result == kRefusedAsHeld;
        outOfTries += result == kOutOfTries;
        refusedOtherwise += result == kRefusedOtherwise;
      }
      twoHolding += holding > 1;
      noneHolding += holding == 0;
      refusedWithNoneHolding += refusedAsHeld > 0 && holding == 0;
      for (const auto& copy : copies) copy.LetGo();
      for (const auto& name : OthersIn(drive.path())) strays += IsSpare(name);
    }
    if (c.churn) {
      close(stop);
      int status = WaitForChild(churner, 10000);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kTaken) << "the user's churn did not run to its end";
    }
    EXPECT_EQ(astray, 0) << "claims held on a file that the name no longer named";
    EXPECT_EQ(twoHolding, 0) << "rounds in which two copies held the claim";
    EXPECT_EQ(refusedOtherwise, 0) << "copies refused for another reason than a claim held";
    EXPECT_EQ(strays, 0) << "fresh files left in drive C: after a round";
    // A copy that meets his file while he holds it locked cannot tell it
    // from a run's, and is refused as held.
    const int refusedWhileHisLockStands = c.churn == LockThenRemove ? kRounds / 4 : 0;
    EXPECT_LE(refusedWithNoneHolding, refusedWhileHisLockStands)
        << "rounds in which a copy was refused as held while none held";
    if (c.churn) {
      EXPECT_LE(outOfTries, kRounds / 100) << "copies that ran out of tries";
      EXPECT_LT(noneHolding, kRounds / 100 + refusedWhileHisLockStands) << "rounds in which no copy held";
    } else {
      EXPECT_EQ(noneHolding, 0) << "rounds in which no copy held";
    }
  }
}

// An idmapped view of drive C:'s folder shows the same files and locks
// with other owners: root's claim file is 1000's there, and what a copy
// makes there is stored as 1000's. A copy through the view and one through
// the folder are one claim, in either order and whichever of them made the
// file of the run before: the first holds the file under the name, the
// second is refused as held.
TEST(NamedMutex, CopiesThroughAnIdmappedViewAndThroughTheFolderAreOneClaim) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an idmapped view";
  TempDir folder, mountPoint;
  IdmappedView view(folder.path(), mountPoint.path());
  if (!view.Missing().empty()) GTEST_SKIP() << view.Missing();
  const std::string object = folder.path() + "/" + kClaimFile;
  const ClaimingCopy throughFolder(folder.path()), throughView(mountPoint.path());
  const struct {
    const char* what;
    const ClaimingCopy& first;
    const ClaimingCopy& second;
  } orders[] = {{"through the folder first", throughFolder, throughView},
                {"through the view first", throughView, throughFolder}};
  const struct {
    const char* what;
    const ClaimingCopy* made;
    uid_t storedAs;
  } earlier[] = {{"nothing under the name", nullptr, 0},
                 {"the file of a run through the folder", &throughFolder, 0},
                 {"the file of a run through the view", &throughView, 1000}};
  for (const auto& order : orders) {
    for (const auto& e : earlier) {
      SCOPED_TRACE(std::string(order.what) + ", " + e.what);
      unlink(object.c_str());
      if (e.made) {
        e.made->Claim();
        ASSERT_EQ(e.made->Result(), kHeldTheNamedFile);
        e.made->LetGo();
        struct stat stored {};
        ASSERT_EQ(lstat(object.c_str(), &stored), 0);
        ASSERT_EQ(stored.st_uid, e.storedAs) << "the view does not show other owners";
      }
      order.first.Claim();
      EXPECT_EQ(order.first.Result(), kHeldTheNamedFile);
      order.second.Claim();
      EXPECT_EQ(order.second.Result(), kRefusedAsHeld) << "the second copy was not refused as held";
      order.second.LetGo();
      order.first.LetGo();
      EXPECT_TRUE(OthersIn(folder.path()).empty());
    }
  }
}

// A claim's file is the caller's alone whatever the umask takes from what
// the claim makes, made fresh or put in place of a file open to all; the
// next claim then locks it where it stands.
TEST(NamedMutex, FileIsTheCallersAloneWhateverTheUmask) {
  TempDir drive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string object = drive.path() + "/" + kClaimFile;
  const struct {
    const char* what;
    std::optional<mode_t> left;
  } cases[] = {{"nothing under the name", std::nullopt}, {"a file open to all under the name", 0644}};
  mode_t umaskBefore = umask(0277);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(object);
    if (c.left) {
      WriteHostFile(object, "left");
      ASSERT_EQ(chmod(object.c_str(), *c.left), 0);
    }
    HANDLE claim = CreateMutexA(nullptr, FALSE, kClaimName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    struct stat made;
    ASSERT_EQ(lstat(object.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, geteuid());
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(FoundByChild(kClaimName, [] { return kTaken; }), kHeldElsewhere);
    CloseHandle(claim);

    HANDLE next = CreateMutexA(nullptr, FALSE, kClaimName);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    struct stat locked;
    ASSERT_EQ(lstat(object.c_str(), &locked), 0);
    EXPECT_EQ(locked.st_ino, made.st_ino) << "the claim's own file was replaced";
    CloseHandle(next);
    EXPECT_TRUE(OthersIn(drive.path()).empty());
  }
  umask(umaskBefore);
}

// Another user's process that holds the folder locked (flock) until the
// returned pipe end is closed; -1 when it could not.
pid_t HoldFolderAsAnotherUser(const std::string& folder, int* stop) {
  int go[2], held[2];
  if (pipe(go) != 0 || pipe(held) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    KeepOnlyDescriptors({go[0], held[1]});
    int fd = AsAnotherUser() == kTaken ? open(folder.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    char done = fd >= 0 && flock(fd, LOCK_EX) == 0;
    if (write(held[1], &done, 1) != 1 || !done) _exit(kOther);
    struct pollfd stopped {go[0], POLLIN, 0};
    poll(&stopped, 1, 60000);
    _exit(kTaken);
  }
  close(go[0]);
  close(held[1]);
  char done = 0;
  bool holds = read(held[0], &done, 1) == 1 && done;
  close(held[0]);
  *stop = go[1];
  if (!holds) {
    close(go[1]);
    WaitForChild(child, 10000);
    return -1;
  }
  return child;
}

// Anyone who may read drive C:'s folder can lock it. Held so by another
// user, it delays a claim that must make its file, which is then refused as
// one that cannot be made, with nothing made; a claim of root's own file
// does not wait for it, and once it is let go the file is made.
TEST(NamedMutex, FolderLockedByAnotherUserOnlyDelaysAClaimThatMustMakeItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir drive;
  ASSERT_EQ(chmod(drive.path().c_str(), 0755), 0);
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string object = drive.path() + "/" + kClaimFile;
  HANDLE first = CreateMutexA(nullptr, FALSE, kClaimName);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(first);

  int stop = -1;
  pid_t holder = HoldFolderAsAnotherUser(drive.path(), &stop);
  ASSERT_GT(holder, 0) << "the other user could not lock the folder";
  HANDLE own = CreateMutexA(nullptr, FALSE, kClaimName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "root's own file, locked where it stands";
  CloseHandle(own);

  ASSERT_EQ(unlink(object.c_str()), 0);
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, kClaimName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "refused, not left waiting";
  EXPECT_FALSE(HostExists(object));
  EXPECT_TRUE(OthersIn(drive.path()).empty());

  close(stop);
  int status = WaitForChild(holder, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kTaken);
  HANDLE made = CreateMutexA(nullptr, FALSE, kClaimName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "once the folder was let go";
  CloseHandle(made);
}

// A copy of the claim in a process of its own (claim_stepper) that makes
// each of its calls on drive C:'s names only when told, or dies before it.
class SteppedCopy : public OrderedProcess {
 public:
  explicit SteppedCopy(const std::string& driveC)
      : OrderedProcess([&](int orders, int reports) {
          int in = fcntl(orders, F_DUPFD, 10), out = fcntl(reports, F_DUPFD, 10);
          if (dup2(in, 3) != 3 || dup2(out, 4) != 4) return 126;
          KeepOnlyDescriptors({3, 4});
          setenv("MOVAREK_DRIVE_C", driveC.c_str(), 1);
          execl(CLAIM_STEPPER_PATH, CLAIM_STEPPER_PATH, nullptr);
          return 127;
        }) {}

  // Starts a claim: its first call waits for its word.
  void Claim() {
    claimed_.reset();
    Order('c');
    Next();
  }
  // A call waits for its word.
  bool Waiting() const { return !step_.empty(); }
  const std::string& Step() const { return step_; }
  void Go() {
    Order('g');
    Next();
  }
  void Kill() {
    Order('k');
    Ended();
  }
  // Makes the calls up to the first one that starts so, if any comes.
  void GoTo(const std::string& call) {
    while (Waiting() && step_.rfind(call, 0) != 0) Go();
  }
  void GoToEnd() {
    while (Waiting()) Go();
  }
  // Sends the process a signal, makes the call that waits, and returns
  // how the process ended.
  int SignalThenGo(int signal) {
    Signal(signal);
    Order('g');
    return Ended();
  }
  bool Killed() const { return killed_; }
  // Once it has claimed: CreateMutexA's last error, and the inode that the
  // claim holds (0 for none).
  std::optional<std::pair<DWORD, ino_t>> Claimed() const { return claimed_; }
  void LetGo() {
    Order('l');
    EXPECT_EQ(Report(), "free");
  }

 private:
  int Ended() {
    step_.clear();
    killed_ = true;
    return OrderedProcess::Ended();
  }
  std::string Report() {
    size_t end;
    while ((end = unread_.find('\n')) == std::string::npos) {
      char chunk[256];
      ssize_t got = ReportSoon() ? read(reports_, chunk, sizeof chunk) : -1;
      if (got <= 0) {
        ADD_FAILURE() << "the stepped copy ended or hangs; it said: " << unread_;
        return "";
      }
      unread_.append(chunk, static_cast<size_t>(got));
    }
    std::string line = unread_.substr(0, end);
    unread_.erase(0, end + 1);
    return line;
  }
  void Next() {
    std::string line = Report();
    unsigned long error, held;
    step_.clear();
    if (line.rfind("step ", 0) == 0) {
      step_ = line.substr(5);
    } else if (std::sscanf(line.c_str(), "done %lu %lu", &error, &held) == 2) {
      claimed_.emplace(static_cast<DWORD>(error), static_cast<ino_t>(held));
    } else {
      ADD_FAILURE() << "the stepped copy said: " << line;
    }
  }

  std::string unread_, step_;
  bool killed_ = false;
  std::optional<std::pair<DWORD, ino_t>> claimed_;
};

// Lets the copies make their calls one at a time, in an order drawn from
// the seed, until each has claimed; with killOne, one copy may be killed
// before one of its calls, drawn too. Returns the order taken.
std::string StepThrough(const std::vector<std::unique_ptr<SteppedCopy>>& copies, unsigned seed, bool killOne) {
  std::mt19937 draw(seed);
  std::string order;
  bool killed = false;
  for (;;) {
    std::vector<size_t> waiting;
    for (size_t i = 0; i < copies.size(); ++i) {
      if (copies[i]->Waiting()) waiting.push_back(i);
    }
    if (waiting.empty()) return order;
    size_t chosen = waiting[draw() % waiting.size()];
    SteppedCopy& next = *copies[chosen];
    bool kill = killOne && !killed && draw() % 6 == 0;
    order += "copy " + std::to_string(chosen) + (kill ? " killed before " : " ") + next.Step() + "\n";
    if (kill) {
      next.Kill();
      killed = true;
    } else {
      next.Go();
    }
  }
}

// What stands under the claim's name when a round starts.
struct Start {
  const char* what;
  mode_t driveMode;
  std::optional<std::pair<uid_t, mode_t>> file;  // its owner and mode
};

void Begin(const std::string& folder, const Start& start) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  chmod(folder.c_str(), start.driveMode);
  if (!start.file) return;
  const std::string object = folder + "/" + kClaimFile;
  WriteHostFile(object, "left");
  if (chown(object.c_str(), start.file->first, start.file->first) != 0) ADD_FAILURE() << "chown " << object;
  chmod(object.c_str(), start.file->second);
}

// What is wrong once the copies of a round have claimed, or empty.
std::string Misclaimed(const std::vector<std::unique_ptr<SteppedCopy>>& copies, const std::string& driveC) {
  struct stat named {};
  bool hasName = lstat((driveC + "/" + kClaimFile).c_str(), &named) == 0;
  int holding = 0;
  bool killed = false;
  std::string wrong;
  for (const auto& copy : copies) {
    killed = killed || copy->Killed();
    auto claimed = copy->Claimed();
    if (copy->Killed() || !claimed) continue;
    if (claimed->first == ERROR_SUCCESS) {
      ++holding;
      if (!hasName || claimed->second != named.st_ino) wrong += "a copy holds a file that the name does not name; ";
    } else if (claimed->first != ERROR_ALREADY_EXISTS) {
      wrong += "a copy was refused with error " + std::to_string(claimed->first) + "; ";
    }
  }
  if (holding > 1) wrong += std::to_string(holding) + " copies hold the claim; ";
  if (holding == 0 && !killed) wrong += "no copy holds the claim; ";
  return wrong;
}

// Three copies of the claim, each stopped before every call that looks at,
// opens, locks, makes, replaces or removes a file under the claim's name
// (and before each lock of the folder), are let on in many drawn orders,
// and in half the rounds one of them is killed before a drawn call. In a
// folder, in FUSE views of one that show every file with one owner or
// mode, and with one copy through a folder and two through an idmapped
// view of it, which shows the same files and locks with other owners: one
// copy holds the file under the name, the others are refused as held (all
// of them may be, if the holder was killed), the file found is never moved
// where the view keeps no owner or mode, and afterwards nothing but the
// claim's file stands in drive C: (and the fresh file of a copy killed
// while it replaced the claim's) and nothing holds the claim.
TEST(NamedMutex, CopiesSteppedThroughAnyOrderLetOneHoldAndRefuseTheOthersAsHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to mount views";
  enum class Through { kFolder, kFuseView, kIdmappedViewAndFolder };
  const struct {
    const char* what;
    Through through;
    std::vector<std::string> fuseOptions;  // bindfs options
  } kinds[] = {
      {"a folder", Through::kFolder, {}},
      {"a FUSE view that shows every file readable and writable by all", Through::kFuseView, {"--perms=a+rw"}},
      {"a FUSE view that shows every file as another user's", Through::kFuseView, {"--force-user=nobody"}},
      {"a folder and an idmapped view of it", Through::kIdmappedViewAndFolder, {}},
  };
  const Start starts[] = {
      {"nothing under the name", 0755, std::nullopt},
      {"the file of an earlier run", 0755, std::pair<uid_t, mode_t>{0, 0600}},
      {"the file of an earlier run through an idmapped view", 0755, std::pair<uid_t, mode_t>{1000, 0600}},
      {"a file open to all, as a touch leaves it", 0755, std::pair<uid_t, mode_t>{0, 0644}},
      {"another user's file in a sticky drive C:", 01777, std::pair<uid_t, mode_t>{65534, 0644}},
  };
  constexpr unsigned kRounds = 40;
  std::string skipped;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TempDir folder, mountPoint;
    std::unique_ptr<MountedView> view;
    if (kind.through == Through::kFuseView) {
      view = std::make_unique<FuseView>(folder.path(), mountPoint.path(), kind.fuseOptions);
    } else if (kind.through == Through::kIdmappedViewAndFolder) {
      view = std::make_unique<IdmappedView>(folder.path(), mountPoint.path());
    }
    if (view && !view->Missing().empty()) {
      skipped += std::string(kind.what) + ": " + view->Missing() + "; ";
      continue;
    }
    const std::string driveC = view ? mountPoint.path() : folder.path();
    // The copy's own drive C:: the first copy goes through the folder
    // itself where the view shares its locks.
    auto driveCOf = [&](size_t copy) {
      return copy == 0 && kind.through == Through::kIdmappedViewAndFolder ? folder.path() : driveC;
    };
    ScopedEnv driveCSetting("MOVAREK_DRIVE_C", driveC);
    std::vector<std::unique_ptr<SteppedCopy>> copies(3);
    for (const auto& start : starts) {
      SCOPED_TRACE(start.what);
      int wrongRounds = 0;
      std::string firstWrong;
      for (unsigned seed = 1; seed <= kRounds; ++seed) {
        Begin(folder.path(), start);
        // Looked at in the folder itself: a FUSE view numbers its files anew.
        const std::string underName = folder.path() + "/" + kClaimFile;
        struct stat found {};
        lstat(underName.c_str(), &found);
        bool killOne = seed % 2 == 0;
        for (size_t i = 0; i < copies.size(); ++i) {
          if (!copies[i] || copies[i]->Killed()) copies[i] = std::make_unique<SteppedCopy>(driveCOf(i));
          copies[i]->Claim();
        }
        std::string order = StepThrough(copies, seed, killOne), wrong = Misclaimed(copies, driveC);
        struct stat named {};
        if (kind.through == Through::kFuseView && start.file &&
            (lstat(underName.c_str(), &named) != 0 || named.st_ino != found.st_ino)) {
          wrong += "the file found was moved where no file is the caller's alone; ";
        }
        for (auto& copy : copies) {
          if (!copy->Killed()) copy->LetGo();
        }
        for (const auto& name : OthersIn(driveC)) {
          if (!(killOne && IsSpare(name))) wrong += name + " is left in drive C:; ";
        }
        HANDLE after = CreateMutexA(nullptr, FALSE, kClaimName);
        if (GetLastError() != ERROR_SUCCESS) wrong += "the claim is still held once every copy has ended; ";
        CloseHandle(after);
        if (wrong.empty()) continue;
        if (wrongRounds++ == 0) firstWrong = "seed " + std::to_string(seed) + ": " + wrong + "\n" + order;
      }
      EXPECT_EQ(wrongRounds, 0) << "the first:\n" << firstWrong;
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// What the test does to the name while a copy waits before one of its
// calls, as a user would who may change the name: the copy never holds a
// file off the name, and never takes away what is no plain file of one
// name.
TEST(NamedMutex, WhatChangesUnderTheNameWhileACopyClaimsIsSeen) {
  TempDir drive, outside;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string object = drive.path() + "/" + kClaimFile;
  const std::string elsewhere = outside.path() + "/kept";
  const struct {
    const char* what;
    bool claimFileLeft;  // an earlier run's, when the copy starts
    const char* before;  // the call before which the name changes
    std::function<bool()> change;
    DWORD error;
    std::function<bool()> kept;  // what the change put there is still there
  } cases[] = {
      {"the file removed between its opening and its lock", true, "lock", [&] { return unlink(object.c_str()) == 0; },
       ERROR_SUCCESS, [] { return true; }},
      {"a link put there before the file is made", false, "flock",
       [&] { return symlink(elsewhere.c_str(), object.c_str()) == 0; }, ERROR_INVALID_HANDLE,
       [&] { return std::filesystem::is_symlink(object) && !HostExists(elsewhere); }},
      {"a folder put there before the file is made", false, "flock", [&] { return mkdir(object.c_str(), 0755) == 0; },
       ERROR_INVALID_HANDLE, [&] { return std::filesystem::is_directory(object); }},
      {"a second name of a file elsewhere put there before the file is made", false, "flock",
       [&] {
         WriteHostFile(elsewhere, "someone's own");
         return link(elsewhere.c_str(), object.c_str()) == 0;
       },
       ERROR_INVALID_HANDLE, [&] { return std::filesystem::hard_link_count(elsewhere) == 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(object);
    std::filesystem::remove(elsewhere);
    if (c.claimFileLeft) {
      HANDLE earlier = CreateMutexA(nullptr, FALSE, kClaimName);
      CloseHandle(earlier);
    }
    SteppedCopy copy(drive.path());
    copy.Claim();
    copy.GoTo(c.before);
    ASSERT_TRUE(copy.Waiting()) << "the copy made no such call";
    ASSERT_TRUE(c.change());
    copy.GoToEnd();
    ASSERT_TRUE(copy.Claimed());
    EXPECT_EQ(copy.Claimed()->first, c.error);
    struct stat named {};
    if (c.error == ERROR_SUCCESS) {
      EXPECT_TRUE(lstat(object.c_str(), &named) == 0 && named.st_ino == copy.Claimed()->second)
          << "the copy holds a file that the name does not name";
    }
    EXPECT_TRUE(c.kept());
    EXPECT_TRUE(OthersIn(drive.path()).empty());
  }
}

// A signal that would end a copy while it replaces the claim's file waits
// until the new file has its name: the copy ends then, and leaves no fresh
// file behind.
TEST(NamedMutex, CopyEndedBySignalWhileItReplacesTheFileLeavesNothingBehind) {
  signal(SIGPIPE, SIG_IGN);  // the copy may end before it reads its word
  TempDir drive;
  ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
  const std::string object = drive.path() + "/" + kClaimFile;
  WriteHostFile(object, "left");
  ASSERT_EQ(chmod(object.c_str(), 0644), 0);
  SteppedCopy copy(drive.path());
  copy.Claim();
  copy.GoTo("renameat");
  ASSERT_TRUE(copy.Waiting()) << "the copy did not replace the file";
  int status = copy.SignalThenGo(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(OthersIn(drive.path()).empty()) << "a fresh file was left behind";
  struct stat file {};
  ASSERT_EQ(lstat(object.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u) << "the file found was not replaced";
}

}  // namespace
