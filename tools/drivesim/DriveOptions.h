// The configuration of one simulated drive, taken from its command line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DriveCommands.h"

namespace drivesim {

// A command block prefix; nth == 0 matches every such command, otherwise
// only the nth one (1-based).
struct CommandMatch {
  std::vector<uint8_t> prefix;
  int nth = 0;
};

enum class OemReply { Valid, Invalid, Fail };

struct DriveOptions {
  std::string socketPath;
  int tcpPort = -1;  // none; 0 picks a free port
  std::string logPath;
  std::string firmwarePath;
  uint8_t peripheral = 0x05;
  std::string vendor = "QV      ";        // 8 bytes, blank-padded
  std::string product = "DVD-RW DRIVE    ";  // 16
  std::string revision = "1.00";          // 4
  std::string vendorSpecific = std::string(20, ' ');
  std::string oemCode = "QV1";
  OemReply oemReply = OemReply::Valid;
  bool disc = false;
  std::array<uint8_t, 2> downloadMode = {0, 0};
  std::array<uint8_t, 6> checksums = {};
  std::vector<CommandMatch> failures;
  std::vector<CommandMatch> vanishes;
  int slowMs = 0;
  uint8_t guard = kGuardByte;
};

// Empty on success, otherwise what is wrong with the command line.
std::string ParseOptions(int argc, char** argv, DriveOptions& options);

extern const char* const kUsage;

}  // namespace drivesim
