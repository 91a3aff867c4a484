/*
 * Windows process calls built on fork, execv, waitpid, kill and pidfds. CreateProcessA and
 * OpenProcess put a pid into a ProcessObject behind a handle; the calls that take a handle look
 * that object up, check its access rights and then wait, kill or read the exit code. The code
 * itself lies in a ProcessFate, shared by the objects whose pid and start time agree. An object's
 * own lock guards its ended state and the fate's lock guards the code; where both are held, the
 * object's lock is taken first.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include "Device.h"

namespace winapi {
namespace {

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // A result of -1 is no error for the callers: the object then works without a descriptor, and
  // Wait falls back to looking at intervals.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// An exit by a signal has no code of its own; this keeps it distinct from
// every ordinary exit status.
DWORD CodeFromStatus(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  // Exit status 3 gives 3, and death by signal 9 gives 0x80000009. An ordinary status is at most
  // 255, so the two ranges cannot meet.
  return 0x80000000u | static_cast<DWORD>(WTERMSIG(status));
}

// A process is its id and its start time, as an id alone comes again.
std::pair<pid_t, unsigned long long> IdentityOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold blanks and parentheses, so counting fields is
  // reliable only after the last one.
  size_t close = stat.rfind(')');
  unsigned long long start = 0;
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    // The text after the name begins with field 3. Skipping fields 3 to 21 leaves the stream at
    // field 22, the start time. If the file cannot be read, the start time stays 0.
    for (int field = 3; field < 22 && fields >> skipped; ++field) {
    }
    fields >> start;
  }
  return {pid, start};
}

// The fate of each process that has a handle open.
std::shared_ptr<ProcessFate> FateOf(pid_t pid) {
  static std::mutex lock;
  static std::map<std::pair<pid_t, unsigned long long>, std::weak_ptr<ProcessFate>> fates;
  std::lock_guard<std::mutex> guard(lock);
  // The map holds weak pointers, so a fate lives only as long as some object uses it. Dropping the
  // expired entries on each call keeps the map from growing with every process ever opened.
  std::erase_if(fates, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<ProcessFate>& slot = fates[IdentityOf(pid)];
  std::shared_ptr<ProcessFate> fate = slot.lock();
  if (!fate) {
    fate = std::make_shared<ProcessFate>();
    slot = fate;
  }
  return fate;
}

int DescriptorLimit() {
  struct rlimit limit;
  // An unlimited setting is larger than INT_MAX and is cut down to it, so that the result fits the
  // int counter of the closing loop.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > INT_MAX) return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

// In the child between fork and exec, so async-signal-safe calls only: no
// descriptor past the standard ones reaches the program. A kernel before
// 5.11 lacks the flag: then one by one.
void CloseAllAtExec(int limit) {
  // The descriptors are marked, not closed: the child still needs the report pipe to tell of a
  // failed chdir or execv.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < limit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The pointers lead into the given strings, so the vector must outlive the result and stay
// unchanged until execv. The null at the end is what execv stops at.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (auto& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void ProcessFate::Settle(DWORD code) {
  std::lock_guard<std::mutex> guard(lock);
  // After Terminate(5) the fate holds 5; when the killed child is reaped later, its 0x80000009
  // arrives here second and is dropped.
  if (settled) return;
  settled = true;
  exitCode = code;
}

// A child that has already exited but is not yet reaped still has its entry under /proc, so the
// fate can be found by start time even then.
ProcessObject::ProcessObject(pid_t pid, int pidfd, bool child, DWORD access)
    : pid_(pid), pidfd_(pidfd), child_(child), access_(access), fate_(FateOf(pid)) {}

ProcessObject::~ProcessObject() {
  if (pidfd_ >= 0) close(pidfd_);
}

// The caller holds lock_. With options 0 this blocks until the child ends; with WNOHANG a child
// still running gives false. A successful waitpid uses up the child's status, so ended_ must be
// set here to stop a second attempt.
bool ProcessObject::Reap(int options) {
  int status = 0;
  pid_t done = waitpid(pid_, &status, options);
  if (done != pid_) return false;
  ended_ = true;
  fate_->Settle(CodeFromStatus(status));
  return true;
}

bool ProcessObject::Wait(int timeoutMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) return true;
  // Waiting without limit for a child needs no descriptor, as waitpid itself blocks.
  if (child_ && timeoutMs < 0) return Reap(0);
  if (pidfd_ >= 0) {
    pollfd pfd{pidfd_, POLLIN, 0};
    int ready;
    // A signal handler that interrupts poll says nothing about the process, so the poll is begun
    // again.
    while ((ready = poll(&pfd, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    // A readable pidfd means the process has exited, so this blocking waitpid returns at once and
    // fetches the status.
    if (child_) return Reap(0);
    ended_ = true;
    return true;
  }
  // Without a process descriptor: look every few milliseconds.
  for (int waited = 0;; waited += 5) {
    // A child is asked for through waitpid. For another process signal 0 only tests whether the
    // pid exists; a refusal for lack of permission still means that it does, so only ESRCH counts
    // as ended.
    if (child_ ? Reap(WNOHANG) : (kill(pid_, 0) != 0 && errno == ESRCH)) return ended_ = true;
    // The limit is tested after the look, so a timeout of 0 still looks once. A timeout of 12
    // looks at 0, 5, 10 and 15 and then gives up.
    if (timeoutMs >= 0 && waited >= timeoutMs) return false;
    usleep(5000);
  }
}

bool ProcessObject::Terminate(UINT exitCode) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ended_) return false;
  if (kill(pid_, SIGKILL) != 0) return false;
  // The caller's code is stored before the child is reaped, so it wins over the code made from
  // SIGKILL. ended_ stays false here; a later Wait finds out that the process is gone.
  fate_->Settle(exitCode);
  return true;
}

// A process that is not a child of this one and ended by itself leaves no
// code here: it reads as still active.
DWORD ProcessObject::ExitCode() {
  // This brings ended_ up to date. It must come before the guard below, because Wait takes the
  // same non-recursive lock.
  Wait(0);
  std::lock_guard<std::mutex> guard(lock_);
  if (!ended_) return STILL_ACTIVE;
  std::lock_guard<std::mutex> fateGuard(fate_->lock);
  return fate_->exitCode;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    char c = commandLine[i];
    if (c == '\\') {
      size_t slashes = 0;
      while (i < commandLine.size() && commandLine[i] == '\\') ++slashes, ++i;
      // Before a quote each pair of backslashes gives one, and an odd one left over makes the
      // quote literal: two and a quote give one backslash and switch quoting, three and a quote
      // give a backslash and a quote character. The index then rests on the quote, which the loop
      // steps over.
      if (i < commandLine.size() && commandLine[i] == '"') {
        current.append(slashes / 2, '\\');
        if (slashes % 2) current += '"'; else quoted = !quoted;
      } else {
        current.append(slashes, '\\');
        // The inner loop has already moved to the next ordinary character; stepping back lets the
        // outer loop's increment land on it.
        --i;
      }
      inArgument = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Set by the quote alone, so that an empty pair of quotes yields an empty argument.
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& a : arguments) {
    if (!line.empty()) line += ' ';
    line += a.find(' ') == std::string::npos ? a : "\"" + a + "\"";
  }
  return line;
}

}  // namespace winapi

using winapi::ProcessObject;

LPSTR WINAPI GetCommandLineA() {
  static std::string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    // Each argument in this file ends in a zero byte, so a search for the next zero finds its end,
    // and empty arguments are kept.
    for (size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(raw.substr(start, end - start));
    }
    return winapi::JoinCommandLine(arguments);
  }();
  // The string is static and built once, so the pointer stays valid and each call returns the same
  // buffer.
  return line.data();
}

// The pseudo handle that stands for the calling process.
HANDLE WINAPI GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL /*inheritHandle*/, DWORD processId) {
  pid_t pid = static_cast<pid_t>(processId);
  // Zero and negative numbers would address process groups in kill, so they are turned away first.
  // Signal 0 then tests for existence without disturbing the process.
  if (pid <= 0 || kill(pid, 0) != 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Opened by id, the process is treated as no child, even if this process started it: waitpid is
  // not used on it through this handle.
  return winapi::RegisterHandle(std::make_unique<ProcessObject>(pid, winapi::OpenPidfd(pid), false, desiredAccess));
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  auto object = winapi::LookupHandleAs<ProcessObject>(process);
  if (!object) return FALSE;
  // Success means the signal was sent, not that the process is gone; a caller that needs the end
  // waits on the handle afterwards.
  if (!object->Allows(PROCESS_TERMINATE) || !object->Terminate(exitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto object = winapi::LookupHandleAs<ProcessObject>(process);
  if (!object || !exitCode) return FALSE;
  if (!object->Allows(PROCESS_QUERY_INFORMATION)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = winapi::LookupHandleAs<ProcessObject>(handle);
  if (!object) return WAIT_FAILED;
  if (!object->Allows(SYNCHRONIZE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return WAIT_FAILED;
  }
  // Wait takes a negative number as no limit. Larger finite values are capped so that they do not
  // turn negative in the cast.
  int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT32_MAX));
  return object->Wait(timeout) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// A handle made inheritable is a descriptor without close-on-exec; every
// other one has it.
BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD, LPVOID, LPCSTR currentDirectory, LPSTARTUPINFOA,
                           LPPROCESS_INFORMATION information) {
  std::vector<std::string> arguments = winapi::SplitCommandLine(commandLine ? commandLine : "");
  std::string program = applicationName ? applicationName : (arguments.empty() ? "" : arguments[0]);
  std::string hostProgram = winapi::MapPath(program);
  std::string hostDirectory = currentDirectory ? winapi::MapPath(currentDirectory) : "";
  if (hostProgram.empty() || access(hostProgram.c_str(), X_OK) != 0 || !information) {
    SetLastError(hostProgram.empty() ? ERROR_PATH_NOT_FOUND : winapi::ErrorFromErrno(errno));
    return FALSE;
  }
  // The program expects its own name as the first argument, also when only applicationName was
  // given.
  if (arguments.empty()) arguments.push_back(program);

  // The child reports a failed start through a pipe that closes on exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    winapi::SetLastErrorFromErrno();
    return FALSE;
  }
  auto argv = winapi::ArgumentPointers(arguments);
  // Read before the fork, so that the child has only the marking of descriptors left to do.
  int limit = inheritHandles ? 0 : winapi::DescriptorLimit();
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (!inheritHandles) winapi::CloseAllAtExec(limit);
    if (hostDirectory.empty() || chdir(hostDirectory.c_str()) == 0) execv(hostProgram.c_str(), argv.data());
    // Kept at once, as the write below may change errno.
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    // Leaves without flushing stdio buffers copied from the parent, which would otherwise be
    // written twice.
    _exit(127);
  }
  // The parent's copy of the write end must go first, or the read below would never see the end of
  // the pipe.
  close(report[1]);
  int childError = 0;
  // This blocks until the child has started or failed. A successful execv closes the pipe and
  // gives 0 bytes; a failure delivers the child's errno.
  ssize_t got = pid > 0 ? read(report[0], &childError, sizeof childError) : 0;
  close(report[0]);
  if (pid < 0 || got > 0) {
    // The failed child is reaped here, as no handle will exist through which it could be waited
    // for.
    if (pid > 0) waitpid(pid, nullptr, 0);
    SetLastError(winapi::ErrorFromErrno(pid < 0 ? errno : childError));
    return FALSE;
  }
  information->hProcess =
      winapi::RegisterHandle(std::make_unique<ProcessObject>(pid, winapi::OpenPidfd(pid), true, PROCESS_ALL_ACCESS));
  information->hThread = nullptr;
  information->dwProcessId = static_cast<DWORD>(pid);
  // On Linux the first thread of a process has the process id as its thread id.
  information->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

void WINAPI ExitProcess(UINT exitCode) {
  // _exit skips the flushing of streams that a normal exit does, so buffered output would be lost
  // without this.
  std::fflush(nullptr);
  winapi::RestoreMediaPolling();
  _exit(static_cast<int>(exitCode));
}
