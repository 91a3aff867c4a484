// The C run-time's stream opening with Windows path rules: the system opens
// its image, trace log and exit-code file with fopen and Windows paths.
// The link routes every call of fopen here (--wrap=fopen), in static and
// dynamic programs alike.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Kernel.h"

namespace {

bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

// A read-only file cannot be written, also by root.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The open flags of a stream mode, as the C library gives them; -1 for a
// mode it refuses.
int OpenFlagsOf(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
  }
  for (const char* c = mode + 1; *c && *c != ','; ++c) {
    if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
    if (*c == 'x') flags |= O_EXCL;
    if (*c == 'e') flags |= O_CLOEXEC;
  }
  return flags;
}

// Opened without waiting: a FIFO without a writer would hold a blocking
// open for ever. What is only read is an image, and an image is a file.
FILE* OpenStream(const std::string& host, const char* mode) {
  int flags = OpenFlagsOf(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(host.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || ((flags & O_ACCMODE) == O_RDONLY && !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* stream = fdopen(fd, mode);
  if (!stream) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string host = winapi::MapPath(path);
  if (host.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  if (Writes(mode) && IsReadOnlyFile(host)) {
    errno = EACCES;
    return nullptr;
  }
  return OpenStream(host, mode);
}
