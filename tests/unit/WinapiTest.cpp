// The Linux side of the Windows API: settings, path mapping, drive types,
// versions, libraries, the kernel's media polling of a drive and the SG_IO
// translation of a pass-through request.
#include <gtest/gtest.h>
#include <ntddscsi.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sched.h>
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

#include "Device.h"
#include "HostFiles.h"
#include "Kernel.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

using winapi::CdromEntry;

struct CdromListCase {
  const char* value;
  std::vector<std::pair<char, std::string>> drives;
  size_t problems;
};

TEST(CdromSetting, ParsesEntriesAndRejectsMalformedOnes) {
  const CdromListCase cases[] = {
      {"d=/dev/sr0,e=/run/sim/e.sock", {{'d', "/dev/sr0"}, {'e', "/run/sim/e.sock"}}, 0},
      {"", {}, 0},
      {"E=/x.sock", {{'e', "/x.sock"}}, 0},
      {"d=/a,,e=/b", {{'d', "/a"}, {'e', "/b"}}, 0},
      {"d/dev/sr0", {}, 1},
      {"de=/dev/sr0", {}, 1},
      {"1=/dev/sr0", {}, 1},
      {"c=/dev/sr0", {}, 1},
      {"d=relative/path", {}, 1},
      {"d=", {}, 1},
      {"d=/a,d=/b,e=/c", {{'d', "/a"}, {'e', "/c"}}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    auto drives = winapi::ParseCdromList(c.value, problems);
    std::vector<std::pair<char, std::string>> got;
    for (const auto& d : drives) got.emplace_back(d.letter, d.target);
    EXPECT_EQ(got, c.drives) << c.value;
    EXPECT_EQ(problems.size(), c.problems) << c.value;
  }
}

TEST(CdromSetting, MalformedEntryIsReportedOnceWithTheSettingName) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "q:/dev/sr0,e=/tmp/e.sock");
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetDriveTypeA("e:"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(GetDriveTypeA("q:"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "MOVAREK_CDROMS: entry \"q:/dev/sr0\" has no '=' (expected letter=path); ignored\n");
}

TEST(DriveType, FollowsTheCdromSetting) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "e=/tmp/e.sock,G=/dev/sr1");
  struct {
    const char* root;
    UINT type;
  } cases[] = {
      {"e:", DRIVE_CDROM},  {"E:\\", DRIVE_CDROM},      {"g:", DRIVE_CDROM},        {"c:", DRIVE_FIXED},
      {nullptr, DRIVE_FIXED}, {"d:", DRIVE_NO_ROOT_DIR}, {"e:x", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "(null)");
}

TEST(DriveType, EmptySettingMeansNoDrives) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "");
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const char root[3] = {letter, ':', 0};
    EXPECT_NE(GetDriveTypeA(root), static_cast<UINT>(DRIVE_CDROM)) << root;
  }
}

class PathMapping : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((drive.path() + "/Qv").c_str(), 0755);
    mkdir((drive.path() + "/Qv/Bin").c_str(), 0755);
    std::ofstream(drive.path() + "/Qv/Bin/AutoRun.Bin") << "x";
  }
  TempDir drive;
  ScopedEnv driveC{"MOVAREK_DRIVE_C", drive.path()};
};

TEST_F(PathMapping, DriveCIsTheConfiguredFolderAndCaseIsIgnored) {
  const std::string root = drive.path();
  struct {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\qv\\bin\\autorun.bin", root + "/Qv/Bin/AutoRun.Bin"},
      {"c:\\QV\\BIN", root + "/Qv/Bin"},
      {"C:\\qv\\bin\\logs\\ryxExitCode.txt", root + "/Qv/Bin/logs/ryxExitCode.txt"},
      {"C:\\", root + "/"},
      {"C:qv", root + "/Qv"},
      {"d:\\anything", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winapi::MapPath(c.windows), c.host) << c.windows;
}

TEST_F(PathMapping, HostPathsPassThroughAndMapBack) {
  EXPECT_EQ(winapi::MapPath(drive.path() + "/qv/BIN/autorun.bin"), drive.path() + "/Qv/Bin/AutoRun.Bin");
  EXPECT_EQ(winapi::ToWindowsPath(drive.path() + "/Qv/Bin"), "C:\\Qv\\Bin");
  EXPECT_EQ(winapi::ToWindowsPath(drive.path()), "C:\\");
  EXPECT_EQ(winapi::ToWindowsPath("/usr/local/bin/fwpack"), "/usr/local/bin/fwpack");
  EXPECT_EQ(winapi::ToWindowsPath(drive.path() + "x/y"), drive.path() + "x/y");
}

TEST_F(PathMapping, RelativePathsResolveAgainstTheWorkingDirectoryIgnoringCase) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((drive.path() + "/Qv/Bin").c_str()), 0);
  EXPECT_EQ(winapi::MapPath("AUTORUN.BIN"), "AutoRun.Bin");
  EXPECT_EQ(winapi::MapPath("missing.bin"), "missing.bin");
  ASSERT_EQ(chdir(old), 0);
}

TEST(DriveCSetting, MalformedValueStopsTheProcessWithTheFailureStatus) {
  struct {
    const char* value;
    const char* line;  // as a pattern
  } cases[] = {
      {"relative/folder", "^MOVAREK_DRIVE_C: \"relative/folder\" is not an absolute path; stopped\n$"},
      {"", "^MOVAREK_DRIVE_C: \"\" is not an absolute path; stopped\n$"},
      {"/no/such/folder/anywhere", "^MOVAREK_DRIVE_C: \"/no/such/folder/anywhere\" is not a folder; stopped\n$"},
  };
  for (const auto& c : cases) {
    ScopedEnv driveC("MOVAREK_DRIVE_C", c.value);
    EXPECT_EXIT(winapi::MapPath("C:\\tmp"), testing::ExitedWithCode(259 & 0xFF), c.line) << c.value;
  }
}

TEST(Version, ReportsNtUnlessTheNineXFamilyIsAsked) {
  struct {
    std::optional<std::string> setting;
    DWORD platform;
  } cases[] = {{std::nullopt, VER_PLATFORM_WIN32_NT}, {"nt", VER_PLATFORM_WIN32_NT}, {"9x", VER_PLATFORM_WIN32_WINDOWS}};
  for (const auto& c : cases) {
    ScopedEnv version("MOVAREK_WINVER", c.setting);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platform);
  }
  static_assert(sizeof(OSVERSIONINFOA) == 148);
}

TEST(Version, RefusesAWrongStructureSize) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Library, AspiIsAbsentUnlessConfigured) {
  {
    ScopedEnv aspi("MOVAREK_ASPI", std::nullopt);
    EXPECT_EQ(LoadLibraryA("WNASPI32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  {
    ScopedEnv aspi("MOVAREK_ASPI", "libdrivesim_aspi.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibraryA("wnaspi32.dll"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MOVAREK_ASPI: \"libdrivesim_aspi.so\" is not an absolute path; ignored\n");
  }
  {
    ScopedEnv aspi("MOVAREK_ASPI", DRIVESIM_ASPI_PATH);
    EXPECT_EQ(LoadLibraryA("OTHER.DLL"), nullptr);
    HMODULE library = LoadLibraryA("wnaspi32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "SendASPI32Command"), nullptr);
    EXPECT_EQ(GetProcAddress(library, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
  }
}

TEST(Handles, UnknownHandlesAreRefused) {
  int local = 0;
  EXPECT_FALSE(CloseHandle(&local));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, IOCTL_SCSI_PASS_THROUGH_DIRECT, nullptr, 0, nullptr, 0, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Devices, UnmappedLetterCannotBeOpened) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "e=/tmp/none.sock");
  HANDLE handle = CreateFileA("\\\\.\\f:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  handle = CreateFileA("\\\\.\\e:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << "nothing listens on the socket";
}

// The child's status, or -1 when it is still running after the deadline
// (it is then killed).
int WaitForChild(pid_t child, int timeoutMs) {
  int status;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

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

// A process of another user that opens a file as soon as it is made and
// keeps the descriptor; when told, it takes a lock through it (a read lock
// on a descriptor for reading, else a write lock) and holds it until the
// object ends.
class AnotherUsersDescriptor {
 public:
  AnotherUsersDescriptor(const std::string& path, int access) {
    int reports[2], orders[2];
    if (pipe(reports) != 0 || pipe(orders) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(reports[0]);
      close(orders[1]);
      _exit(Serve(path, access, reports[1], orders[0]));
    }
    close(reports[1]);
    close(orders[0]);
    reports_ = reports[0];
    orders_ = orders[1];
    opened_ = Reported();
  }
  ~AnotherUsersDescriptor() { Ended(); }
  AnotherUsersDescriptor(const AnotherUsersDescriptor&) = delete;
  AnotherUsersDescriptor& operator=(const AnotherUsersDescriptor&) = delete;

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
  static int Serve(const std::string& path, int access, int report, int orders) {
    if (AsAnotherUser() != kTaken) return kNoRights;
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

    AnotherUsersDescriptor reader(object, O_RDONLY);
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
    AnotherUsersDescriptor kept(object, c.access);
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

// What another user does to a name of his own in a sticky folder, again
// and again: made, then dropped.
struct NameChurn {
  const char* what;
  void (*drop)(const std::string& path, int fd);
};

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

// In a child just forked: closes every descriptor but the standard three
// and the ones given, so that it keeps no pipe end of another helper open.
void KeepOnlyDescriptors(std::initializer_list<int> kept) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (std::find(kept.begin(), kept.end(), fd) == kept.end()) close(fd);
  }
}

// Another user's process that makes and drops the name until the returned
// pipe end is closed, or for a minute at most.
pid_t ChurnAsAnotherUser(const std::string& path, const NameChurn& churn, int* stop) {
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
      churn.drop(path, fd);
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

// Whether this process's claim is on the file under the name. Another
// copy's try may take that file out from under the name for a moment, and
// puts it back: the name is looked at for half a second at most.
bool HeldFileIsNamed(const std::string& driveC) {
  int fd = DescriptorIn(driveC);
  for (int look = 0; fd >= 0 && look < 500; ++look) {
    if (SameFile(fd, driveC + "/.mutex-Movarek.FlashRun")) return true;
    usleep(1000);
  }
  return false;
}

// What a copy's claim came to.
enum Claimed : char { kNotHeld, kHeldTheNamedFile, kHeldAnotherFile };

// A copy of root's, in a process of its own, that claims the name when
// told and lets go when told.
class ClaimingCopy {
 public:
  explicit ClaimingCopy(const std::string& driveC) {
    int orders[2], reports[2];
    if (pipe(orders) != 0 || pipe(reports) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      KeepOnlyDescriptors({orders[0], reports[1]});
      _exit(Serve(driveC, orders[0], reports[1]));
    }
    close(orders[0]);
    close(reports[1]);
    orders_ = orders[1];
    reports_ = reports[0];
  }
  ~ClaimingCopy() {
    close(orders_);
    close(reports_);
    if (child_ > 0) WaitForChild(child_, 10000);
  }
  ClaimingCopy(const ClaimingCopy&) = delete;
  ClaimingCopy& operator=(const ClaimingCopy&) = delete;

  void Claim() const { Order('c'); }
  Claimed Result() const { return static_cast<Claimed>(Report()); }
  void LetGo() const {
    Order('l');
    Report();  // once it has let go
  }

 private:
  void Order(char order) const { ASSERT_EQ(write(orders_, &order, 1), 1); }
  char Report() const {
    char report = kNotHeld;
    EXPECT_EQ(read(reports_, &report, 1), 1) << "the copy ended";
    return report;
  }
  static int Serve(const std::string& driveC, int orders, int reports) {
    HANDLE claim = nullptr;
    for (char order; read(orders, &order, 1) == 1;) {
      char report = kNotHeld;
      if (order == 'c') {
        claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
        if (claim && GetLastError() == ERROR_SUCCESS) report = HeldFileIsNamed(driveC) ? kHeldTheNamedFile : kHeldAnotherFile;
      } else if (claim) {
        CloseHandle(claim);
        claim = nullptr;
      }
      if (write(reports, &report, 1) != 1) return kOther;
    }
    return kTaken;
  }

  pid_t child_ = -1;
  int orders_ = -1, reports_ = -1;
};

// While another user makes and drops the claim's name in a sticky drive
// C:, two copies of root's claim it at once, round after round, each round
// in a drive C: where no file of root's stands under the name yet: a claim
// held is on the file under the name, and never two at once.
TEST(NamedMutex, AnotherUsersChurnOfTheNameLetsNoCopyHoldAnotherFileNorTwoHoldIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const NameChurn churns[] = {
      {"made and removed", Remove},
      {"made, locked and removed", LockThenRemove},
      {"made and renamed away", RenameAway},
  };
  for (const auto& churn : churns) {
    SCOPED_TRACE(churn.what);
    TempDir drive;
    ASSERT_EQ(chmod(drive.path().c_str(), 01777), 0);
    ScopedEnv driveC("MOVAREK_DRIVE_C", drive.path());
    const std::string object = drive.path() + "/.mutex-Movarek.FlashRun";
    int stop = -1;
    pid_t churner = ChurnAsAnotherUser(object, churn, &stop);
    ASSERT_GT(churner, 0);
    ClaimingCopy first(drive.path()), second(drive.path());
    int held = 0, astray = 0, both = 0;
    for (int round = 0; round < 1500; ++round) {
      struct stat left;
      if (lstat(object.c_str(), &left) == 0 && left.st_uid == 0) unlink(object.c_str());
      first.Claim();
      second.Claim();
      Claimed results[] = {first.Result(), second.Result()};
      for (Claimed result : results) {
        held += result != kNotHeld;
        astray += result == kHeldAnotherFile;
      }
      both += results[0] != kNotHeld && results[1] != kNotHeld;
      first.LetGo();
      second.LetGo();
    }
    close(stop);
    int status = WaitForChild(churner, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kTaken) << "the user's churn did not run to its end";
    EXPECT_GT(held, 0);
    EXPECT_EQ(astray, 0) << "of " << held << " claims held, these held a file that the name no longer named";
    EXPECT_EQ(both, 0) << "rounds in which both copies held the claim";
  }
}

// A drive at d: whose node is a plain file and whose kernel polling
// setting lives in a sysfs tree of the test's own.
class MediaPolling : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"/dev", "/sys", "/sys/block", "/sys/block/sr0"}) mkdir((root.path() + folder).c_str(), 0755);
    WriteHostFile(root.path() + "/dev/sr0", "");
    winapi::UseSysfsRoot(root.path() + "/sys");
  }
  void TearDown() override { winapi::UseSysfsRoot("/sys"); }

  std::string Polling() const { return ReadHostFile(control); }
  void SetPolling(const std::string& value) const { WriteHostFile(control, value); }

  // As the tool does it: a handle for attributes only, and the control call.
  static bool SwitchPolling(HANDLE handle, DWORD off) {
    DWORD returned;
    return DeviceIoControl(handle, IOCTL_STORAGE_MCN_CONTROL, &off, sizeof off, nullptr, 0, &returned, nullptr);
  }
  static HANDLE SwitchOff() {
    HANDLE handle = CreateFileA("\\\\.\\d:", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    return handle != INVALID_HANDLE_VALUE && SwitchPolling(handle, 1) ? handle : INVALID_HANDLE_VALUE;
  }

  TempDir root;
  std::string control = root.path() + "/sys/block/sr0/events_poll_msecs";
  ScopedEnv cdroms{"MOVAREK_CDROMS", "d=" + root.path() + "/dev/sr0"};
};

TEST_F(MediaPolling, ComesBackWhenTheLastHandleThatSwitchedItOffLetsGo) {
  for (const char* before : {"-1\n", "2000\n"}) {
    SetPolling(before);
    HANDLE first = SwitchOff();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Polling(), "0");
    HANDLE second = SwitchOff();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SwitchPolling(second, 1)) << "again on the same handle";
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(Polling(), "0") << "the second handle still holds it off";
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(Polling(), before);

    HANDLE third = SwitchOff();
    EXPECT_EQ(Polling(), "0");
    EXPECT_TRUE(SwitchPolling(third, 0));
    EXPECT_EQ(Polling(), before) << "switched on by its handle";
    EXPECT_TRUE(CloseHandle(third));
    EXPECT_EQ(Polling(), before);
  }
}

TEST_F(MediaPolling, AnUnreadableSettingIsLeftAlone) {
  std::remove(control.c_str());
  HANDLE handle = CreateFileA("\\\\.\\d:", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SwitchPolling(handle, 1));
  EXPECT_FALSE(HostExists(control));
  CloseHandle(handle);
  EXPECT_FALSE(HostExists(control));
}

// How a child process ends, once it has switched the polling off.
enum class End { ExitProcess, ReturnFromMain, Signal };

struct ProcessEndCase {
  const char* name;
  End end;
  int signal;
};

bool ReadByteWithin(int fd, char* byte, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, timeoutMs) == 1 && read(fd, byte, 1) == 1;
}

TEST_F(MediaPolling, ComesBackWhenTheProcessEnds) {
  const ProcessEndCase cases[] = {
      {"ExitProcess", End::ExitProcess, 0},
      {"return from main", End::ReturnFromMain, 0},
      {"SIGTERM", End::Signal, SIGTERM},
      {"SIGINT", End::Signal, SIGINT},
      {"SIGHUP", End::Signal, SIGHUP},
  };
  for (const auto& c : cases) {
    SetPolling("-1\n");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char done = SwitchOff() != INVALID_HANDLE_VALUE ? 'y' : 'n';
      if (write(toParent[1], &done, 1) != 1) _exit(2);
      char go;
      if (read(toChild[0], &go, 1) != 1) _exit(3);  // a signal ends it first
      if (c.end == End::ExitProcess) ExitProcess(0);
      std::exit(0);  // what a return from main does
    }
    close(toParent[1]);
    close(toChild[0]);
    char done = 0;
    EXPECT_TRUE(ReadByteWithin(toParent[0], &done, 10000) && done == 'y') << c.name;
    EXPECT_EQ(Polling(), "0") << c.name;
    if (c.end == End::Signal) {
      kill(child, c.signal);
    } else {
      EXPECT_EQ(write(toChild[1], "g", 1), 1);
    }
    int status = WaitForChild(child, 10000);
    close(toParent[0]);
    close(toChild[1]);
    if (c.end == End::Signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    }
    EXPECT_EQ(Polling(), "-1\n") << c.name;
  }
}

struct SgCase {
  const char* name;
  UCHAR dataIn;
  ULONG length;
  int direction;
};

TEST(SgIoTranslation, CarriesEveryFieldOfThePassThroughRequest) {
  const SgCase cases[] = {
      {"read", SCSI_IOCTL_DATA_IN, 96, SG_DXFER_FROM_DEV},
      {"write", SCSI_IOCTL_DATA_OUT, 64512, SG_DXFER_TO_DEV},
      {"no data", SCSI_IOCTL_DATA_IN, 0, SG_DXFER_NONE},
  };
  for (const auto& c : cases) {
    uint8_t data[65536];
    UCHAR sense[32];
    SCSI_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof request;
    request.CdbLength = 12;
    request.SenseInfoLength = 24;
    request.DataIn = c.dataIn;
    request.DataTransferLength = c.length;
    request.TimeOutValue = 60;
    request.DataBuffer = data;
    request.Cdb[0] = 0xFF;
    request.Cdb[11] = 0x5A;
    sg_io_hdr_t header;
    winapi::BuildSgIoHeader(request, sense, header);
    EXPECT_EQ(header.interface_id, 'S') << c.name;
    EXPECT_EQ(header.dxfer_direction, c.direction) << c.name;
    EXPECT_EQ(header.cmd_len, 12) << c.name;
    EXPECT_EQ(header.cmdp, request.Cdb) << c.name;
    EXPECT_EQ(header.mx_sb_len, 24) << c.name;
    EXPECT_EQ(header.sbp, sense) << c.name;
    EXPECT_EQ(header.dxfer_len, c.length) << c.name;
    EXPECT_EQ(header.dxferp, c.length ? data : nullptr) << c.name;
    EXPECT_EQ(header.timeout, 60000u) << c.name;
    EXPECT_EQ(header.iovec_count, 0) << c.name;
  }
}

TEST(SgIoTranslation, TransportFailuresFailTheCallAndStatusesPassThrough) {
  struct {
    const char* name;
    unsigned char status;
    unsigned short host;
    unsigned short driver;
    bool ok;
  } cases[] = {
      {"good", 0x00, 0, 0, true},
      {"check condition with sense", 0x02, 0, 0x08, true},
      {"busy", 0x08, 0, 0, true},
      {"host: selection time-out", 0x00, 0x01, 0, false},
      {"driver: time-out", 0x00, 0, 0x06, false},
      {"driver: error with sense", 0x02, 0, 0x0C, false},
  };
  for (const auto& c : cases) {
    sg_io_hdr_t header{};
    header.status = c.status;
    header.host_status = c.host;
    header.driver_status = c.driver;
    SCSI_PASS_THROUGH_DIRECT request{};
    request.ScsiStatus = 0xEE;
    DWORD error = 0;
    EXPECT_EQ(winapi::ApplySgIoResult(header, request, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(request.ScsiStatus, c.status) << c.name;
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_DEVICE)) << c.name;
    }
  }
}

TEST(SgIoTranslation, ResidueShortensTheTransferLength) {
  sg_io_hdr_t header{};
  header.resid = 60;
  SCSI_PASS_THROUGH_DIRECT request{};
  request.DataTransferLength = 96;
  DWORD error;
  ASSERT_TRUE(winapi::ApplySgIoResult(header, request, &error));
  EXPECT_EQ(request.DataTransferLength, 36u);
}

}  // namespace

namespace {

TEST_F(PathMapping, StreamsOpenWindowsPathsAndKeepReadOnlyFilesIntact) {
  FILE* created = std::fopen("C:\\QV\\bin\\ryxExitCode.txt", "w+");
  ASSERT_NE(created, nullptr);
  std::fputs("ExitCode=0\n", created);
  std::fclose(created);
  std::ifstream written(drive.path() + "/Qv/Bin/ryxExitCode.txt");
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "ExitCode=0");

  FILE* image = std::fopen("c:\\qv\\BIN\\autorun.BIN", "rb");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::fgetc(image), 'x');
  std::fclose(image);

  chmod((drive.path() + "/Qv/Bin/AutoRun.Bin").c_str(), 0444);
  EXPECT_EQ(std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "w+"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "at+"), nullptr);
  FILE* reading = std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "rb");
  EXPECT_NE(reading, nullptr);
  if (reading) std::fclose(reading);
  EXPECT_EQ(std::fopen("D:\\x.bin", "rb"), nullptr);
}

}  // namespace
