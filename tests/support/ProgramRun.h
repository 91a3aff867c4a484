// Runs a built program as a child process, as a user or an automation
// would: its own working directory, settings in the environment, nothing
// on standard input (so every message box is confirmed at once).
#pragma once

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

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                         int timeoutSeconds = 120, const std::string& argv0 = "");
