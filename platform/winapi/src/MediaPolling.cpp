// The kernel's media polling of a drive, switched off on behalf of a handle.
// On Windows that setting ends with the handle; here it is a file of the
// kernel that outlives the process, so the value it had is put back when
// the last handle that holds it lets go and when the process ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Device.h"

namespace winapi {
namespace {

// One per control file, never freed: the end of the process walks them
// without a lock, from a signal handler too.
struct PollingControl {
  explicit PollingControl(std::string file) : path(std::move(file)) {}
  const std::string path;
  std::string saved;             // the value before the first change; set while not changed
  int holders = 0;               // under tableLock
  std::atomic<pid_t> changer{0};  // the process that switched it off
  std::atomic<bool> changed{false};
  PollingControl* next = nullptr;
};

std::mutex tableLock;
std::atomic<PollingControl*> controls{nullptr};
std::string sysfsRoot = "/sys";
bool endHooksInstalled = false;

PollingControl* Find(const std::string& path) {
  for (auto* c = controls.load(); c; c = c->next) {
    if (c->path == path) return c;
  }
  return nullptr;
}

bool ReadControl(const std::string& path, std::string* value) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64];
  ssize_t got = read(fd, buffer, sizeof buffer);
  int error = errno;
  close(fd);
  errno = error;
  if (got < 0) return false;
  value->assign(buffer, static_cast<size_t>(got));
  return true;
}

// Async-signal-safe.
bool WriteControl(const char* path, const char* value, size_t length) {
  int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = write(fd, value, length) == static_cast<ssize_t>(length);
  return close(fd) == 0 && written;
}

bool WriteSaved(PollingControl& control) {
  return WriteControl(control.path.c_str(), control.saved.data(), control.saved.size());
}

void RestoreAndEnd(int signal) {
  RestoreMediaPolling();
  raise(signal);  // the handler was reset: the signal ends the process as it would have
}

// A program that handles or ignores these signals itself keeps its way.
void InstallEndHooks() {
  if (endHooksInstalled) return;
  endHooksInstalled = true;
  std::atexit(RestoreMediaPolling);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) ||
        previous.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

PollingControl& ControlFor(const std::string& path) {
  if (auto* known = Find(path)) return *known;
  auto* control = new PollingControl(path);
  control->next = controls.load();
  controls.store(control);
  return *control;
}

}  // namespace

void UseSysfsRoot(const std::string& root) {
  std::lock_guard<std::mutex> guard(tableLock);
  sysfsRoot = root;
}

std::optional<std::string> MediaPollingControl(const std::string& deviceNode) {
  char real[PATH_MAX];
  if (!realpath(deviceNode.c_str(), real)) return std::nullopt;
  std::string name = real;
  name = name.substr(name.rfind('/') + 1);
  std::lock_guard<std::mutex> guard(tableLock);
  return sysfsRoot + "/block/" + name + "/events_poll_msecs";
}

bool HoldMediaPollingOff(const std::string& controlPath) {
  std::lock_guard<std::mutex> guard(tableLock);
  PollingControl& control = ControlFor(controlPath);
  if (control.holders > 0) {
    ++control.holders;
    return true;
  }
  std::string value;
  if (!ReadControl(controlPath, &value)) return false;
  InstallEndHooks();
  control.saved = value;
  control.changer = getpid();
  control.changed = true;  // before the change: an end in between writes back what is there
  if (!WriteControl(controlPath.c_str(), "0", 1)) {
    int error = errno;
    control.changed = false;
    errno = error;
    return false;
  }
  control.holders = 1;
  return true;
}

void ReleaseMediaPolling(const std::string& controlPath) {
  std::lock_guard<std::mutex> guard(tableLock);
  PollingControl* control = Find(controlPath);
  if (!control || control->holders == 0 || --control->holders > 0) return;
  WriteSaved(*control);
  control->changed = false;
}

void RestoreMediaPolling() {
  // A forked child that ends leaves its parent's settings alone.
  pid_t self = getpid();
  for (auto* c = controls.load(); c; c = c->next) {
    if (c->changer == self && c->changed.exchange(false)) WriteSaved(*c);
  }
}

}  // namespace winapi
