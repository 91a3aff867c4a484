// A copy of the one-run claim whose calls on drive C:'s names are stepped
// by a test, claim after claim. Its orders come on descriptor 3, its
// reports go out on descriptor 4:
//   'c'  claims. The link sends the layer's file calls here first: before
//        each open, look, lock, rename or removal of a claim's file, and
//        each lock of a folder, it reports "step CALL NAME" and waits for
//        'g' (make the call) or 'k' (die there, as a SIGKILL ends a
//        process). Then it reports "done ERROR INODE": the claim's last
//        error, and the inode held (0 for none).
//   'l'  lets go of the claim, and reports "free".
// It ends with its orders.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kOrders = 3, kReports = 4;
bool stepping = false;

void Report(const std::string& line) {
  if (write(kReports, line.data(), line.size()) != static_cast<ssize_t>(line.size())) raise(SIGKILL);
}

void Step(const char* call, const char* path) {
  if (!stepping) return;
  const char* name = path ? std::strstr(path, ".mutex-") : "-";
  if (!name) return;
  Report(std::string("step ") + call + " " + name + "\n");
  char order = 0;
  if (read(kOrders, &order, 1) != 1 || order != 'g') raise(SIGKILL);
}

int ModeArgument(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

// The inode of this process's one descriptor of a file in drive C:.
ino_t HeldInode() {
  const std::string driveC = std::string(std::getenv("MOVAREK_DRIVE_C")) + "/";
  DIR* descriptors = opendir("/proc/self/fd");
  ino_t held = 0;
  while (dirent* entry = descriptors ? readdir(descriptors) : nullptr) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    struct stat file;
    if (length > 0 && std::string(target, length).rfind(driveC, 0) == 0 && stat(link.c_str(), &file) == 0) {
      held = file.st_ino;
    }
  }
  if (descriptors) closedir(descriptors);
  return held;
}

}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
int __real_unlink(const char* path);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_lstat(const char* path, struct stat* file);
int __real_fstatat(int folder, const char* path, struct stat* file, int flags);
int __real_fcntl(int fd, int command, ...);
int __real_flock(int fd, int operation);

int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  Step("open", path);
  return __real_open(path, flags, mode);
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int mode = ModeArgument(flags, arguments);
  va_end(arguments);
  Step("openat", path);
  return __real_openat(folder, path, flags, mode);
}

int __wrap_rename(const char* from, const char* to) {
  Step("rename", to);
  return __real_rename(from, to);
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  Step("renameat", to);
  return __real_renameat(fromFolder, from, toFolder, to);
}

int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  Step("renameat2", to);
  return __real_renameat2(fromFolder, from, toFolder, to, flags);
}

int __wrap_unlink(const char* path) {
  Step("unlink", path);
  return __real_unlink(path);
}

int __wrap_unlinkat(int folder, const char* path, int flags) {
  Step("unlinkat", path);
  return __real_unlinkat(folder, path, flags);
}

int __wrap_lstat(const char* path, struct stat* file) {
  Step("lstat", path);
  return __real_lstat(path, file);
}

int __wrap_fstatat(int folder, const char* path, struct stat* file, int flags) {
  Step("fstatat", path);
  return __real_fstatat(folder, path, file, flags);
}

int __wrap_fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (command == F_OFD_SETLK || command == F_SETLK) Step("lock", nullptr);
  return __real_fcntl(fd, command, argument);
}

int __wrap_flock(int fd, int operation) {
  if (!(operation & LOCK_UN)) Step("flock", nullptr);
  return __real_flock(fd, operation);
}
}

int main() {
  HANDLE claim = nullptr;
  for (char order; read(kOrders, &order, 1) == 1;) {
    if (order == 'l') {
      if (claim) CloseHandle(claim);
      claim = nullptr;
      Report("free\n");
      continue;
    }
    stepping = true;
    claim = CreateMutexA(nullptr, FALSE, "Global\\Movarek.FlashRun");
    DWORD error = GetLastError();
    stepping = false;
    ino_t held = claim && error == ERROR_SUCCESS ? HeldInode() : 0;
    Report("done " + std::to_string(error) + " " + std::to_string(held) + "\n");
  }
  return 0;
}
