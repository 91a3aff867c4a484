/*
 * Starts a copy of sleeper.exe under a chosen name and follows it through its process handle. Runs
 * checks the handle without waiting and records the end and its cause once; the other methods
 * build on it. The handle stays open until destruction, which keeps the exit code readable and the
 * process id from being reused.
 */
#include <windows.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "NamedProgram.h"

namespace {

constexpr DWORD kPatienceMs = 10000;
// What the sleeper returns when its minute is over.
constexpr DWORD kOwnExitCode = 0;

// The sleeper is built beside the test programs.
std::string SleeperPath() {
  // The length returned, not a terminator, bounds the path, and its last component is replaced by
  // the sleeper's name.
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  return (std::filesystem::path(std::string(self, length)).parent_path() / "sleeper.exe").string();
}

bool ListedAs(DWORD id, const std::string& name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool listed = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !listed; more = Process32Next(snapshot, &entry)) {
    // szExeFile is the bare file name, so it is compared with name_ and not with path_; the
    // comparison is case-sensitive.
    listed = entry.th32ProcessID == id && name == entry.szExeFile;
  }
  CloseHandle(snapshot);
  return listed;
}

}  // namespace

NamedProgram::NamedProgram(const std::string& folder, const std::string& name)
    : path_(folder + "\\" + name), name_(name) {
  std::error_code error;
  if (!std::filesystem::exists(path_)) std::filesystem::copy_file(SleeperPath(), path_, error);
  if (error) ADD_FAILURE() << "copy to " << path_ << ": " << error.message();
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + path_ + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    ADD_FAILURE() << "CreateProcess " << path_ << ": error " << GetLastError();
    ended_ = true;
    return;
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  id_ = started.dwProcessId;
}

NamedProgram::~NamedProgram() {
  if (!process_) return;
  if (Runs()) {
    TerminateProcess(process_, 1);
    // TerminateProcess returns before the process is gone, so the wait gives it time to end.
    WaitForSingleObject(process_, kPatienceMs);
  }
  CloseHandle(process_);
}

bool NamedProgram::WaitUntilRuns() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!ListedAs(id_, name_)) {
    if (!Runs() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool NamedProgram::EndedByOther() {
  // Returns as soon as the process ends, or after ten seconds; Runs then records the outcome that
  // endedByOther_ reports.
  if (!ended_ && process_) WaitForSingleObject(process_, kPatienceMs);
  Runs();
  return endedByOther_;
}

// A process ended from outside before its minute was over has the code
// that ended it, not its own.
bool NamedProgram::Runs() {
  if (!ended_ && process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
    DWORD code = kOwnExitCode;
    GetExitCodeProcess(process_, &code);
    ended_ = true;
    // For example, a process terminated with code 1 was ended by another, while code 0 is taken as
    // its own end.
    endedByOther_ = code != kOwnExitCode;
  }
  return !ended_;
}
