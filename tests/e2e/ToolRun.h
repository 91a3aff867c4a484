// The built flash tool run as a process against simulated drives, with
// drive C: and the working directory in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "ProgramRun.h"
#include "SimDrive.h"
#include "TempDir.h"

class ToolRunTest : public testing::Test {
 protected:
  // Drives at letters e, f, ... in this order.
  void StartDrives(const std::vector<std::vector<std::string>>& arguments);
  ProgramResult RunTool(const std::vector<std::string>& arguments = {}, const std::string& argv0 = "");
  // Left running in the given folder (drive C: unless told otherwise).
  std::unique_ptr<StartedProgram> StartTool(const std::vector<std::string>& arguments = {},
                                            const std::string& where = "") const;
  // What the programs are given: drive C:, the drives, NT, English.
  std::map<std::string, std::string> Settings() const;
  // Polls for what a running program leaves, at most 30 s.
  bool AppearsSoon(const std::string& relative) const;
  void WriteImage(const ImageSpec& layout, const std::string& name = "AUTORUN.BIN");
  std::string Path(const std::string& name) const { return driveC + "/" + name; }
  std::optional<std::string> ExitCodeFile() const { return ReadFile(Path("qv/bin/logs/ryxExitCode.txt")); }
  std::vector<std::string> TraceLog() const { return ReadLines(Path("MOVAREK.TMP")); }
  // The texts of the message boxes the tool printed, in order.
  static std::vector<std::string> Messages(const ProgramResult& result);
  std::vector<uint8_t> Image(const std::string& name = "AUTORUN.BIN") const;

  TempDir folder;                      // the drives' sockets and logs
  std::string driveC = folder.path();  // drive C: and the working directory
  std::vector<std::unique_ptr<SimDrive>> sims;
  std::string cdroms;
};

// The status a parent sees for the exit code 259.
constexpr int kSeenAs259 = 259 & 0xFF;
