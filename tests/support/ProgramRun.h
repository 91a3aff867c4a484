// Runs a built program as a child process, as a user or an automation
// would: its own working directory, settings in the environment, nothing
// on standard input (so every message box is confirmed at once) unless the
// test answers its message boxes itself.
#pragma once

#include <sys/types.h>

#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"

struct ProgramResult {
  int exitStatus = -1;  // the low 8 bits a parent sees; -1 if it did not end by itself
  std::string output;   // standard output and standard error, interleaved
  double seconds = 0;
};

// What a started program's message boxes do: confirmed at once, or
// waiting until the test answers (or finishes the program).
enum class MessageBoxes { Confirmed, Waiting };

// A program left running while the test acts; ended by the test only
// through Kill, else awaited by Finish (or on destruction, killed if it
// still runs then).
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                 const std::string& argv0 = "", MessageBoxes messages = MessageBoxes::Confirmed);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  void Kill();
  // Whether the program's output shows the text within the given time.
  bool ShowsSoon(const std::string& text, int timeoutSeconds);
  // Confirms every message box, this one and those to come.
  void Answer();
  // Waits until the program has ended and every copy of its output is
  // closed, at most timeoutSeconds from its start; then kills it.
  ProgramResult Finish(int timeoutSeconds);

 private:
  int pid_ = -1;
  int output_ = -1;
  int input_ = -1;      // the test's end of a waiting program's input
  std::string shown_;   // output read before Finish
  bool finished_ = false;
  double started_ = 0;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                         int timeoutSeconds = 120, const std::string& argv0 = "");

// A forked child's status, or -1 when it is still running after the
// deadline (it is then killed).
int WaitForChild(pid_t child, int timeoutMs);
