// Handles across processes: what a lock file and a named mutex hold against
// another process, what a started program inherits, and what is left when
// a holder is killed. The other process is the tests' handle holder.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

constexpr DWORD kPatienceMs = 10000;
constexpr DWORD kNotEnded = 0xFFFFFFFFu;

std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

// Looks until the condition holds, for kPatienceMs at most.
template <class Condition>
bool Eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Windows' namespace is the machine's, whatever the test's folder: the
// names are this process's own.
std::string MutexName(const std::string& what) {
  return "Global\\movarek.test." + std::to_string(GetCurrentProcessId()) + "." + what;
}

enum class Kind { File, Mutex };

const char* NameOf(Kind kind) { return kind == Kind::File ? "file" : "mutex"; }

// Whether a handle elsewhere still holds it: an open with share mode 0 is
// refused, or the mutex exists already.
bool Held(Kind kind, const std::string& what) {
  if (kind == Kind::Mutex) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, what.c_str());
    bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex) CloseHandle(mutex);
    return exists;
  }
  HANDLE file = CreateFileA(what.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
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

struct InheritCase {
  Kind kind;
  bool inheritable;
  bool passedOn;  // bInheritHandles of the start
  bool outlivesTheHolder;
};

// The holder is killed while the program it started runs: only a handle
// made inheritable and passed on keeps holding, until that program ends.
TEST_F(Processes, HandleOutlivesItsKilledHolderOnlyWhenInheritedByAProgramThatRuns) {
  const InheritCase cases[] = {
      {Kind::File, true, true, true},   {Kind::File, true, false, false},  {Kind::File, false, true, false},
      {Kind::Mutex, true, true, true},  {Kind::Mutex, true, false, false}, {Kind::Mutex, false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string label = std::string(NameOf(c.kind)) + (c.inheritable ? " inheritable" : "") +
                        (c.passedOn ? ", handles passed on" : "");
    std::string what = c.kind == Kind::File ? Win("lock") : MutexName("held" + std::to_string(n++));
    HANDLE holder = StartHolder(std::string("hold ") + NameOf(c.kind) + " " + Quoted(what) +
                                (c.inheritable ? " 1" : " 0") + (c.passedOn ? " 1 " : " 0 ") + Quoted(Win("ready")) +
                                " " + Quoted(Win("go")));
    if (!holder) continue;
    bool ready = Eventually([&] { return Exists("ready") || WaitForSingleObject(holder, 0) != WAIT_TIMEOUT; }) &&
                 Exists("ready");
    EXPECT_TRUE(ready) << label;
    Kill(holder);
    CloseHandle(holder);
    EXPECT_EQ(Held(c.kind, what), c.outlivesTheHolder) << label;

    // The program ends once told, and what it held goes with it.
    HANDLE go = CreateFileA(Win("go").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(go, INVALID_HANDLE_VALUE) << label;
    CloseHandle(go);
    EXPECT_TRUE(ready && Eventually([&] { return !Exists("go"); })) << label << ": the started program ends";
    EXPECT_TRUE(Eventually([&] { return !Held(c.kind, what); })) << label;
    DeleteFileA(Win("go").c_str());
    DeleteFileA(Win("ready").c_str());
  }
}

}  // namespace
