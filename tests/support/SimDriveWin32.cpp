// On Windows the drive is drivesim.exe from the tests' own folder, started
// with CreateProcess, its output read from a pipe, ended by the test that
// started it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimDrive.h"

namespace {

std::string FolderOfThisProgram() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path, length);
  size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

// One argument as the C run-time splits a command line.
std::string Quoted(const std::string& argument) {
  // An empty argument must be quoted too, or it would vanish from the command line and shift those
  // after it.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: one there becomes three, two for itself
    // and one for the quote, while in front of another character it stays one.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows these, so they are doubled: an argument that ends in one backslash
  // ends in two and the quote.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// What the pipe holds, waiting at most timeoutMs for it; 0 once the drive
// has ended, -1 when the time ran out.
long ReadSome(HANDLE pipe, char* buffer, size_t size, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DWORD available = 0;
    // ReadFile on this pipe would block without a time limit, so it waits until bytes are known to
    // be there. The peek fails once the last write end is closed and the pipe is drained.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available > 0) {
      DWORD read = 0;
      if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), &read, nullptr)) return 0;
      return static_cast<long>(read);
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void SimDrive::Launch(const std::vector<std::string>& arguments) {
  std::string program = FolderOfThisProgram() + "\\drivesim.exe";
  std::vector<std::string> words = {program, "--tcp", "0", "--log", logPath_, "--firmware", firmwarePath_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::string commandLine;
  for (const std::string& word : words) commandLine += (commandLine.empty() ? "" : " ") + Quoted(word);

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return;
  // The attributes made both ends inheritable, but the child needs just the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process);
  // The child has its own copy. With this one open, the peek would go on succeeding after the
  // child's death, and the wait would last until its deadline.
  CloseHandle(writeEnd);
  if (!started) ADD_FAILURE() << program << " did not start: error " << GetLastError();
  if (started) {
    CloseHandle(process.hThread);
    // The process handle is kept open here and closed by End or by a successful WaitForExit, both
    // of which reset process_ to 0.
    process_ = reinterpret_cast<std::uintptr_t>(process.hProcess);
    ready_ = ReadUntilReady([readEnd](char* buffer, size_t size, int timeoutMs) {
      return ReadSome(readEnd, buffer, size, timeoutMs);
    });
  }
  CloseHandle(readEnd);
}

void SimDrive::End() {
  if (process_ == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 1);
  // TerminateProcess returns before the process is gone; the wait lets its open files close before
  // the test's folder is removed.
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  process_ = 0;
}

int SimDrive::WaitForExit(int timeoutMs) {
  if (process_ == 0) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  DWORD code = 0;
  // After a timeout the handle stays open and process_ stays set, so another wait or End can still
  // use them.
  if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &code)) {
    return -1;
  }
  CloseHandle(process);
  process_ = 0;
  // Eight bits, as in a Linux exit status: 259 is returned as 3.
  return static_cast<int>(code & 0xFF);
}
