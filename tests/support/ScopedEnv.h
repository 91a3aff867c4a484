// Sets (or unsets) an environment variable for the life of the object.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

// Both the C library's copy and, on Windows, the process environment
// that the Windows API reads.
inline void SetHostEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    SetHostEnv(name_, value);
  }
  ~ScopedEnv() { SetHostEnv(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
