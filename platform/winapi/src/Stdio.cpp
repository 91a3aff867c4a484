// The C run-time's stream opening with Windows path rules: the system opens
// its image, trace log and exit-code file with fopen and Windows paths.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Kernel.h"

namespace {

using FopenFn = FILE* (*)(const char*, const char*);

FopenFn RealFopen() {
  static FopenFn real = reinterpret_cast<FopenFn>(dlsym(RTLD_NEXT, "fopen"));
  return real;
}

bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

// A read-only file cannot be written, also by root.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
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
  return RealFopen()(host.c_str(), mode);
}
