// System services: language, ending programs by name, restarting.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Fwlib.h"
#include "Kernel.h"
#include "Pause.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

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

// Programs this test starts under chosen names (copies of sleep).
class RunningPrograms : public testing::Test {
 protected:
  void SetUp() override {
    Pause = [](DWORD ms) { pauses.push_back(ms); };
    pauses.clear();
  }
  void TearDown() override {
    Pause = &Sleep;
    for (pid_t pid : started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(const std::string& name) {
    std::string path = dir.path() + "/" + name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
    pid_t pid = fork();
    if (pid == 0) {
      execl(path.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    started.push_back(pid);
    // Wait until the child runs the copy, not the test program.
    for (int i = 0; i < 500 && ExeOf(pid) != path; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pid;
  }

  static std::string ExeOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  }

  // True once the child has been ended by a signal.
  static bool Ended(pid_t pid) {
    int status;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  static bool StillRuns(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  TempDir dir;
  std::vector<pid_t> started;
  static inline std::vector<DWORD> pauses;
};

TEST_F(RunningPrograms, EndsTheProgramWhateverItsLetterCaseAndPausesSevenSeconds) {
  pid_t directCd = Start("DirectCD.exe");
  pid_t lookAlike = Start("xdirectcd.exe");
  EXPECT_EQ(SysFun->KillProcess("directcd.exe"), 1);
  EXPECT_TRUE(Ended(directCd));
  EXPECT_TRUE(StillRuns(lookAlike));
  EXPECT_EQ(pauses, std::vector<DWORD>{7000});
}

TEST_F(RunningPrograms, OfTwoWithTheSameNameOnlyTheFirstIsEnded) {
  std::string name = "twin" + std::to_string(getpid()) + ".exe";
  pid_t a = Start(name);
  pid_t b = Start(name);
  pid_t first = std::min(a, b), second = std::max(a, b);
  EXPECT_EQ(SysFun->KillProcess(name.c_str()), 1);
  EXPECT_TRUE(Ended(first));
  EXPECT_TRUE(StillRuns(second));
}

TEST_F(RunningPrograms, NoMatchReturnsZeroWithoutPause) {
  std::string name = "only" + std::to_string(getpid()) + ".exe";
  pid_t running = Start(name);
  EXPECT_EQ(SysFun->KillProcess(("x" + name).c_str()), 0);
  EXPECT_EQ(SysFun->KillProcess(name.substr(1).c_str()), 0);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(StillRuns(running));
}

bool HoldsBootCapability() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long caps;
    if (std::sscanf(line.c_str(), "CapEff: %llx", &caps) == 1) return (caps >> 22) & 1;
  }
  return true;  // unknown: assume the worst
}

// Runs RebootSystem in a child that has given up every right to restart
// the machine; it never reaches the restart itself.
TEST(Restart, WithoutTheShutdownPrivilegeNothingHappens) {
  pid_t child = fork();
  if (child == 0) {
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
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90/91: the child could not drop its rights";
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

}  // namespace
