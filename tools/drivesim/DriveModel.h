// The state and behaviour of one simulated drive. Not thread-safe: the
// server serialises commands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "DriveOptions.h"
#include "SimProtocol.h"

namespace drivesim {

struct Outcome {
  Reply reply;
  bool vanish = false;  // close the connection without a reply and end the process
};

class DriveModel {
 public:
  explicit DriveModel(DriveOptions options);
  ~DriveModel();
  DriveModel(const DriveModel&) = delete;
  DriveModel& operator=(const DriveModel&) = delete;

  // Empty on success, otherwise why the log cannot be written.
  std::string OpenLog();
  Outcome Handle(const Request& request);

 private:
  struct Command;
  static const std::vector<Command>& Commands();
  static const Command* Identify(const Request& request);
  bool IsWellFormed(const Command& command, const Request& request) const;
  bool Matches(const std::vector<CommandMatch>& matches, std::vector<int>& seen, const Request& request);
  Outcome Respond(const Request& request);
  void Log(const Request& request, const Outcome& outcome);

  Reply TestUnitReady(const Request& request);
  Reply Inquiry(const Request& request);
  Reply StartStopUnit(const Request& request);
  Reply DownloadChunk(const Request& request);
  Reply ReadChecksums(const Request& request);
  Reply SetDownloadMode(const Request& request);
  Reply GetDownloadMode(const Request& request);
  Reply ReadOemCode(const Request& request);
  Reply PrepareSuffix(const Request& request);

  DriveOptions options_;
  std::vector<int> failuresSeen_;
  std::vector<int> vanishesSeen_;
  std::FILE* log_ = nullptr;
};

}  // namespace drivesim
