// Handles across processes: what a lock file and a named mutex hold against
// another process. The other process is the tests' handle holder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

constexpr DWORD kPatienceMs = 10000;
constexpr DWORD kNotEnded = 0xFFFFFFFFu;

std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

// Windows' namespace is the machine's, whatever the test's folder: the
// names are this process's own.
std::string MutexName(const std::string& what) {
  return "Global\\movarek.test." + std::to_string(GetCurrentProcessId()) + "." + what;
}

// Drive C: is a fresh folder (on Windows: names are taken in the fresh
// folder), so that the Linux layer's named objects are this test's too.
class Processes : public testing::Test {
 protected:
  Processes() : driveC_("MOVAREK_DRIVE_C", temp_.path()), cdroms_("MOVAREK_CDROMS", "") {}

#ifdef _WIN32
  std::string Win(const std::string& name) const { return temp_.path() + "\\" + name; }
#else
  static std::string Win(const std::string& name) { return "C:\\" + name; }
#endif
  bool Exists(const std::string& name) const {
    return GetFileAttributesA(Win(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // Built beside the tests; started with no handle of this process.
  static HANDLE StartHolder(const std::string& arguments) {
    char self[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string holder = (std::filesystem::path(std::string(self, length)).parent_path() / HANDLE_HOLDER_NAME).string();
    std::string line = Quoted(holder) + " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(holder.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      ADD_FAILURE() << "cannot start " << line << ": error " << GetLastError();
      return nullptr;
    }
    if (started.hThread) CloseHandle(started.hThread);
    return started.hProcess;
  }

  static void Kill(HANDLE holder) {
    TerminateProcess(holder, kNotEnded);
    EXPECT_EQ(WaitForSingleObject(holder, kPatienceMs), WAIT_OBJECT_0) << "the holder ends once killed";
  }

  // Its exit code; kNotEnded when it has not ended within the patience
  // (it is killed then).
  static DWORD RunHolder(const std::string& arguments) {
    HANDLE holder = StartHolder(arguments);
    DWORD code = kNotEnded;
    if (!holder) return code;
    if (WaitForSingleObject(holder, kPatienceMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(holder, &code);
    } else {
      Kill(holder);
    }
    CloseHandle(holder);
    return code;
  }

  TempDir temp_;
  ScopedEnv driveC_;
  ScopedEnv cdroms_;
};

struct OtherProcessCase {
  const char* what;
  DWORD share;
  DWORD flags;
  DWORD outcome;  // of the other process's delete or move
};

TEST_F(Processes, LockFileIsNeitherDeletedNorMovedByAnotherProcessWhileHeld) {
  const OtherProcessCase cases[] = {
      {"a lock file", 0, FILE_FLAG_DELETE_ON_CLOSE, ERROR_SHARING_VIOLATION},
      {"a file shared for all", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    for (bool move : {false, true}) {
      std::string what = std::string(c.what) + (move ? ", moved" : ", deleted");
      HANDLE held = CreateFileA(Win("f").c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | c.flags, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << what;
      std::string command =
          move ? "move " + Quoted(Win("f")) + " " + Quoted(Win("moved")) : "delete " + Quoted(Win("f"));
      EXPECT_EQ(RunHolder(command), c.outcome) << what;
      if (c.outcome != ERROR_SUCCESS) {
        EXPECT_TRUE(Exists("f")) << what;
      }
      CloseHandle(held);
      EXPECT_FALSE(Exists("f")) << what << ": deleted, moved or gone with its handle";
      EXPECT_EQ(Exists("moved"), move && c.outcome == ERROR_SUCCESS) << what;
      DeleteFileA(Win("moved").c_str());
    }
  }
}

TEST_F(Processes, NamedMutexTellsWhetherItExistsAlready) {
  std::string name = MutexName("presence");
  HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(RunHolder("mutex " + Quoted(name)), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  if (second) CloseHandle(second);
  CloseHandle(first);
  EXPECT_EQ(RunHolder("mutex " + Quoted(name)), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  if (again) CloseHandle(again);
}

}  // namespace
