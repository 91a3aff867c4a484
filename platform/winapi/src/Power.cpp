#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "Kernel.h"

extern char** environ;

namespace winapi {
namespace {

std::mutex powerLock;
EXECUTION_STATE continuousState = ES_CONTINUOUS;
pid_t inhibitor = -1;

bool SystemdRuns() {
  struct stat st;
  return stat("/run/systemd/system", &st) == 0 && access("/usr/bin/systemd-inhibit", X_OK) == 0;
}

// systemd-logind keeps the machine awake for as long as the inhibitor
// process lives; it dies with this process at the latest.
void StartInhibitor(bool display) {
  if (inhibitor > 0 || !SystemdRuns()) return;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    const char* what = display ? "--what=sleep:idle" : "--what=sleep";
    execl("/usr/bin/systemd-inhibit", "systemd-inhibit", what, "--who=Movarek", "--why=Firmware update",
          "--mode=block", "/bin/sleep", "infinity", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) inhibitor = pid;
}

void StopInhibitor() {
  if (inhibitor <= 0) return;
  kill(inhibitor, SIGTERM);
  waitpid(inhibitor, nullptr, 0);
  inhibitor = -1;
}

}  // namespace
}  // namespace winapi

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags) {
  std::lock_guard<std::mutex> guard(winapi::powerLock);
  EXECUTION_STATE previous = winapi::continuousState;
  if (!(flags & ES_CONTINUOUS)) return previous;  // a one-time reset of the idle timer: nothing to hold
  winapi::continuousState = flags;
  if (flags & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED)) {
    winapi::StartInhibitor((flags & ES_DISPLAY_REQUIRED) != 0);
  } else {
    winapi::StopInhibitor();
  }
  return previous;
}
