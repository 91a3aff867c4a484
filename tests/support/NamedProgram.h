// A program of the test's own started under a chosen file name, such as a
// name the system looks for among running programs. The test watches it
// and ends it at the latest when the object goes: only what it started.
// Linux: a copy of /bin/sleep; Windows: a copy of the tests' sleeper.exe.
#pragma once

#include <cstdint>
#include <string>

class NamedProgram {
 public:
  // Copies the program into folder under name (unless a copy is there) and
  // starts the copy, which waits a minute and then ends by itself.
  NamedProgram(const std::string& folder, const std::string& name);
  ~NamedProgram();
  NamedProgram(const NamedProgram&) = delete;
  NamedProgram& operator=(const NamedProgram&) = delete;

  // Waits until the process runs the copy, as the process list shows it.
  bool WaitUntilRuns();
  // Waits a few seconds at most; true once another has ended it.
  bool EndedByOther();
  // Looks once, without waiting.
  bool Runs();
  uint32_t Id() const { return id_; }

 private:
  std::string path_;
  std::string name_;
  uint32_t id_ = 0;
  bool ended_ = false;
  bool endedByOther_ = false;
#ifdef _WIN32
  void* process_ = nullptr;
#endif
};
