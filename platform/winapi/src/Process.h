// A process reached through a handle: one this process started, or one
// opened by its id.
#pragma once

#include <sys/types.h>

#include "Kernel.h"

namespace winapi {

class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  ~ProcessObject() override;

  pid_t pid() const { return pid_; }
  // Waits up to timeoutMs (negative: without limit); true once it has ended.
  bool Wait(int timeoutMs);
  bool Terminate(UINT exitCode);
  DWORD ExitCode();

 private:
  bool Reap(int options);

  pid_t pid_;
  int pidfd_;  // -1 where the kernel has none
  bool child_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
  bool terminatedWithCode_ = false;
  std::mutex lock_;
};

// Splits a Windows command line into its arguments, by the rules of the
// C run-time: blanks separate, double quotes group, backslashes escape a
// quote only in front of one.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The Windows form of a command line: each argument separated by one blank,
// in double quotes only when it holds a blank.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace winapi
