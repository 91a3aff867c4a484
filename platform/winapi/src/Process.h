// A process reached through a handle: one this process started, or one
// opened by its id.
#pragma once

#include <sys/types.h>

#include <memory>

#include "Kernel.h"

namespace winapi {

// What became of a process, shared by every handle of it as Windows keeps
// it in the one process object: a code given to TerminateProcess through
// one handle is what each handle reads.
struct ProcessFate {
  std::mutex lock;
  bool settled = false;
  DWORD exitCode = STILL_ACTIVE;
  // The first code stands.
  void Settle(DWORD code);
};

class ProcessObject : public KernelObject {
 public:
  // access: the rights the handle was opened with (PROCESS_TERMINATE, ...).
  ProcessObject(pid_t pid, int pidfd, bool child, DWORD access);
  ~ProcessObject() override;

  pid_t pid() const { return pid_; }
  bool Allows(DWORD rights) const { return (access_ & rights) == rights; }
  // Waits up to timeoutMs (negative: without limit); true once it has ended.
  bool Wait(int timeoutMs);
  bool Terminate(UINT exitCode);
  DWORD ExitCode();

 private:
  bool Reap(int options);

  pid_t pid_;
  int pidfd_;  // -1 where the kernel has none
  bool child_;
  DWORD access_;
  bool ended_ = false;
  std::shared_ptr<ProcessFate> fate_;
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
