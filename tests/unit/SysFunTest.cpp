// System services: language, ending programs by name, restarting.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Kernel.h"
#endif

#include "HostFiles.h"
#include "NamedProgram.h"
#include "Pause.h"
#include "ScopedEnv.h"
#include "SysFun.h"
#include "TempDir.h"

namespace {

#ifdef _WIN32
constexpr const char* kLinuxLocale =
    "the language comes from the Linux layer's POSIX locale; Windows has its own setting";

TEST(Language, LocaleGivesTheWindowsLanguageIdentifier) { GTEST_SKIP() << "Linux only: " << kLinuxLocale; }
TEST(Language, IndexComesFromTheSystemDefaultIdentifier) { GTEST_SKIP() << "Linux only: " << kLinuxLocale; }
TEST(Language, TheFirstSetVariableCounts) { GTEST_SKIP() << "Linux only: " << kLinuxLocale; }
#else
TEST(Language, LocaleGivesTheWindowsLanguageIdentifier) {
  struct {
    const char* locale;
    LANGID id;
  } cases[] = {
      {"ko_KR.UTF-8", 0x0412}, {"zh_TW.UTF-8", 0x0404}, {"zh_CN.GB18030", 0x0804}, {"zh_HK", 0x0C04},
      {"zh_SG.UTF-8", 0x1004}, {"en_US.UTF-8", 0x0409}, {"de_DE@euro", 0x0407},     {"ko", 0x0412},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},               {"xx_YY", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(winapi::LanguageIdOfLocale(c.locale), c.id) << c.locale;
}

TEST(Language, IndexComesFromTheSystemDefaultIdentifier) {
  struct {
    const char* locale;
    uint8_t index;
  } cases[] = {
      {"ko_KR.UTF-8", LANG_KOREAN},       {"zh_TW.UTF-8", LANG_TRAD_CHINESE}, {"zh_CN.UTF-8", LANG_SIMP_CHINESE},
      {"zh_HK.UTF-8", LANG_ENGLISH},      {"zh_SG.UTF-8", LANG_ENGLISH},      {"en_US.UTF-8", LANG_ENGLISH},
      {"ja_JP.UTF-8", LANG_ENGLISH},
  };
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.locale);
    EXPECT_EQ(SysFun->GetLanguageIndex(), c.index) << c.locale;
  }
}

TEST(Language, TheFirstSetVariableCounts) {
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", "zh_TW.UTF-8");
  ScopedEnv lang("LANG", "ko_KR.UTF-8");
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0404);
}
#endif

// Programs this test starts under chosen names.
class RunningPrograms : public testing::Test {
 protected:
  void SetUp() override {
    Pause = [](DWORD ms) { pauses.push_back(ms); };
    pauses.clear();
  }
  void TearDown() override { Pause = &Sleep; }

  NamedProgram& Start(const std::string& name) {
    started.push_back(std::make_unique<NamedProgram>(dir.path(), name));
    EXPECT_TRUE(started.back()->WaitUntilRuns()) << name;
    return *started.back();
  }

  // A name no other run of the test uses at the same time.
  static std::string Unique(const std::string& stem) {
    return stem + std::to_string(GetCurrentProcessId()) + ".exe";
  }

  // The ids of the programs of that name, in the order of the process list.
  static std::vector<uint32_t> ListedIds(const std::string& name) {
    std::vector<uint32_t> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      if (name == entry.szExeFile) ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
  }

  TempDir dir;
  std::vector<std::unique_ptr<NamedProgram>> started;
  static inline std::vector<DWORD> pauses;
};

TEST_F(RunningPrograms, EndsTheProgramWhateverItsLetterCaseAndPausesSevenSeconds) {
  NamedProgram& directCd = Start("DirectCD.exe");
  NamedProgram& lookAlike = Start("xdirectcd.exe");
  EXPECT_EQ(SysFun->KillProcess("directcd.exe"), 1);
  EXPECT_TRUE(directCd.EndedByOther());
  EXPECT_TRUE(lookAlike.Runs());
  EXPECT_EQ(pauses, std::vector<DWORD>{7000});
}

TEST_F(RunningPrograms, OfTwoWithTheSameNameOnlyTheFirstListedIsEnded) {
  std::string name = Unique("twin");
  NamedProgram& a = Start(name);
  NamedProgram& b = Start(name);
  std::vector<uint32_t> listed = ListedIds(name);
  ASSERT_EQ(listed.size(), 2u);
  NamedProgram& first = listed[0] == a.Id() ? a : b;
  NamedProgram& second = listed[0] == a.Id() ? b : a;
  EXPECT_EQ(SysFun->KillProcess(name.c_str()), 1);
  EXPECT_TRUE(first.EndedByOther());
  EXPECT_TRUE(second.Runs());
}

TEST_F(RunningPrograms, NoMatchReturnsZeroWithoutPause) {
  std::string name = Unique("only");
  NamedProgram& running = Start(name);
  EXPECT_EQ(SysFun->KillProcess(("x" + name).c_str()), 0);
  EXPECT_EQ(SysFun->KillProcess(name.substr(1).c_str()), 0);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(running.Runs());
}

// The process calls KillProcess relies on, as Windows answers them, on a
// program the test started itself.
TEST_F(RunningPrograms, AnOpenedProcessEndsWithTheCodeItIsGiven) {
  NamedProgram& program = Start(Unique("ends"));
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, program.Id());
  HANDLE watcher = OpenProcess(PROCESS_ALL_ACCESS, FALSE, program.Id());
  ASSERT_NE(process, nullptr);
  ASSERT_NE(watcher, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(watcher, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(process, 42));
  EXPECT_EQ(WaitForSingleObject(watcher, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(program.EndedByOther());
  for (HANDLE handle : {process, watcher}) {
    code = 0;
    EXPECT_TRUE(GetExitCodeProcess(handle, &code));
    EXPECT_EQ(code, 42u) << (handle == process ? "through the handle that ended it" : "through another handle");
  }
  // Windows refuses to end an ended process (access denied); Wine 8
  // reports success.
  if (!kUnderWine) {
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(process, 43)) << "it has ended already";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  CloseHandle(watcher);
  CloseHandle(process);
}

// A handle serves only the rights it was opened with.
TEST_F(RunningPrograms, AHandleDoesOnlyWhatItWasOpenedFor) {
  NamedProgram& program = Start(Unique("rights"));
  HANDLE waiter = OpenProcess(SYNCHRONIZE, FALSE, program.Id());
  HANDLE ender = OpenProcess(PROCESS_TERMINATE, FALSE, program.Id());
  ASSERT_NE(waiter, nullptr);
  ASSERT_NE(ender, nullptr);
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(waiter, 42));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(program.Runs());
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(ender, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(ender, 0), static_cast<DWORD>(WAIT_FAILED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(TerminateProcess(ender, 42));
  EXPECT_EQ(WaitForSingleObject(waiter, 10000), WAIT_OBJECT_0);
  CloseHandle(ender);
  CloseHandle(waiter);
}

// The walk of a snapshot ends with "no more files"; an entry of the wrong
// size is refused.
TEST(ProcessCalls, SnapshotWalk) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  entry.dwSize = 8;
  EXPECT_FALSE(Process32First(snapshot, &entry));
  entry.dwSize = sizeof entry;
  bool self = false;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    self = self || entry.th32ProcessID == GetCurrentProcessId();
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(self);
  CloseHandle(snapshot);
}

TEST(ProcessCalls, NoProcessHasIdZero) {
  SetLastError(0);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The restart goes through RestartWindows: recorded here, never done.
class RestartRequest : public testing::Test {
 protected:
  void SetUp() override { requests.clear(); }
  void TearDown() override { RestartWindows = ExitWindowsEx; }

  static BOOL WINAPI Accept(UINT flags, DWORD reason) {
    requests.push_back({flags, reason});
    return TRUE;
  }
  static BOOL WINAPI Refuse(UINT flags, DWORD reason) {
    requests.push_back({flags, reason});
    return FALSE;
  }

  static inline std::vector<std::pair<UINT, DWORD>> requests;
};

// On Linux the 9x family needs no privilege, so the request is reached
// whatever rights the test has; Windows reports its own family (and the
// shutdown privilege is one every user may enable).
TEST_F(RestartRequest, AsksForARestartAndReportsTheAnswer) {
  ScopedEnv family("MOVAREK_WINVER", "9x");
  struct {
    BOOL(WINAPI* answer)(UINT, DWORD);
    int32_t result;
  } cases[] = {{Accept, 1}, {Refuse, 0}};
  for (const auto& c : cases) {
    requests.clear();
    RestartWindows = c.answer;
    EXPECT_EQ(SysFun->RebootSystem(), c.result);
    EXPECT_EQ(requests, (std::vector<std::pair<UINT, DWORD>>{{EWX_REBOOT, 0}})) << "answer " << c.result;
  }
}

// Another kind of object under the claim's name, for the life of the
// object: a folder in drive C: on Linux, an event on Windows.
class OtherObjectUnderClaimName {
 public:
#ifdef _WIN32
  explicit OtherObjectUnderClaimName(const std::string&)
      : event_(CreateEventA(nullptr, TRUE, FALSE, SysFun->SoleRunName())) {}
  ~OtherObjectUnderClaimName() { CloseHandle(event_); }
  bool Made() const { return event_ != nullptr; }

 private:
  HANDLE event_;
#else
  explicit OtherObjectUnderClaimName(const std::string& driveC) : folder_(driveC + "/.mutex-Movarek.FlashRun") {
    made_ = mkdir(folder_.c_str(), 0755) == 0;
  }
  ~OtherObjectUnderClaimName() { rmdir(folder_.c_str()); }
  bool Made() const { return made_; }

 private:
  std::string folder_;
  bool made_;
#endif
};

#ifdef _WIN32
// The claim as another user's run holds it: an object whose rights are
// not this process's (an empty access list grants no one anything).
HANDLE ClaimUnderRightsNotOurs() {
  SECURITY_DESCRIPTOR descriptor;
  ACL noAccess;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  InitializeAcl(&noAccess, sizeof noAccess, ACL_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, &noAccess, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return CreateMutexA(&attributes, FALSE, SysFun->SoleRunName());
}
#endif

// The machine's one flash run: unavailable while its name stands for
// another kind of object, turned away while another holds the claim, then
// this process's for its life. On Linux the machine is drive C:.
TEST(SoleRun, IsTakenOnlyWhileNoOneElseHoldsIt) {
  TempDir machine;
  ScopedEnv driveC("MOVAREK_DRIVE_C", machine.path());
  {
    OtherObjectUnderClaimName other(machine.path());
    ASSERT_TRUE(other.Made());
    EXPECT_EQ(SysFun->ClaimSoleRun(), TSoleRun::Unavailable);
  }
#ifdef _WIN32
  HANDLE foreign = ClaimUnderRightsNotOurs();
  ASSERT_NE(foreign, nullptr);
  ASSERT_EQ(CreateMutexA(nullptr, FALSE, SysFun->SoleRunName()), nullptr) << "the object is open to this process";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SysFun->ClaimSoleRun(), TSoleRun::Busy) << "another user's run holds the claim";
  CloseHandle(foreign);
#endif
  SetLastError(ERROR_SUCCESS);
  HANDLE other = CreateMutexA(nullptr, FALSE, SysFun->SoleRunName());
  ASSERT_NE(other, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another run holds the claim";

  EXPECT_EQ(SysFun->ClaimSoleRun(), TSoleRun::Busy);
  CloseHandle(other);
  EXPECT_EQ(SysFun->ClaimSoleRun(), TSoleRun::Held);
  EXPECT_EQ(SysFun->ClaimSoleRun(), TSoleRun::Held) << "the claim stays this process's";
  HANDLE later = CreateMutexA(nullptr, FALSE, SysFun->SoleRunName());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  if (later) CloseHandle(later);
}

#ifdef _WIN32
constexpr const char* kLinuxRights =
    "gives up its rights with setresuid in a child of fork, and the rights are the Linux layer's (CAP_SYS_BOOT)";

TEST(Restart, WithoutTheShutdownPrivilegeNothingHappens) { GTEST_SKIP() << "Linux only: " << kLinuxRights; }
TEST(Restart, PrivilegeIsRefusedToAProcessThatMayNotRestart) { GTEST_SKIP() << "Linux only: " << kLinuxRights; }

// MOVAREK_WINVER is the Linux layer's; Windows (and Wine, per program)
// says its family itself, also in GetVersion's top bit (set: 9x).
TEST(OsFamily, FollowsTheReportedPlatform) {
  EXPECT_EQ(SysFun->IsWinNT(), (GetVersion() & 0x80000000u) == 0);
}
#else
bool HoldsBootCapability() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long caps;
    if (std::sscanf(line.c_str(), "CapEff: %llx", &caps) == 1) return (caps >> 22) & 1;
  }
  return true;  // unknown: assume the worst
}

[[noreturn]] BOOL WINAPI RestartReached(UINT, DWORD) { _exit(95); }

// Runs RebootSystem in a child that has given up every right to restart
// the machine; it never reaches the restart itself.
TEST(Restart, WithoutTheShutdownPrivilegeNothingHappens) {
  pid_t child = fork();
  if (child == 0) {
    RestartWindows = RestartReached;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      _exit(90);
    }
    if (HoldsBootCapability()) _exit(91);
    _exit(SysFun->RebootSystem());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90/91: the child could not drop its rights; 95: it asked for the restart";
}

TEST(Restart, PrivilegeIsRefusedToAProcessThatMayNotRestart) {
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(90);
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) _exit(92);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) _exit(93);
    DWORD error = GetLastError();
    bool refused = !ExitWindowsEx(EWX_REBOOT, 0) && GetLastError() == ERROR_PRIVILEGE_NOT_HELD;
    _exit(error == ERROR_NOT_ALL_ASSIGNED && refused ? 0 : 94);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OsFamily, FollowsTheReportedPlatform) {
  {
    ScopedEnv version("MOVAREK_WINVER", std::nullopt);
    EXPECT_TRUE(SysFun->IsWinNT());
  }
  ScopedEnv version("MOVAREK_WINVER", "9x");
  EXPECT_FALSE(SysFun->IsWinNT());
}
#endif

}  // namespace
