/*
 * Starts a copy of /bin/sleep under a chosen name and follows it as a child process. Runs is the
 * one place that notices an end by itself or by others: it reaps the child and records how it
 * ended, and both waiting methods poll it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "NamedProgram.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

std::string ExecutableOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

}  // namespace

NamedProgram::NamedProgram(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name), name_(name) {
  std::error_code error;
  if (!std::filesystem::exists(path_)) std::filesystem::copy_file("/bin/sleep", path_, error);
  if (error) ADD_FAILURE() << "copy to " << path_ << ": " << error.message();
  pid_t pid = fork();
  if (pid == 0) {
    execl(path_.c_str(), name_.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork for " << name_;
    ended_ = true;
    return;
  }
  id_ = static_cast<uint32_t>(pid);
}

NamedProgram::~NamedProgram() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (ended_) return;
  kill(static_cast<pid_t>(id_), SIGKILL);
  waitpid(static_cast<pid_t>(id_), nullptr, 0);
}

// Until then the child may still run the test program itself.
bool NamedProgram::WaitUntilRuns() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The link holds the resolved path, so path_ matches only if folder is absolute and free of
  // symbolic links.
  while (ExecutableOf(static_cast<pid_t>(id_)) != path_) {
    if (!Runs() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool NamedProgram::EndedByOther() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Runs() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return endedByOther_;
}

bool NamedProgram::Runs() {
  int status = 0;
  if (!ended_ && waitpid(static_cast<pid_t>(id_), &status, WNOHANG) == static_cast<pid_t>(id_)) {
    ended_ = true;
    // Only death by a signal counts as ended by another: sleep finishing its 60 seconds, or the
    // 127 after a failed execl, is a normal exit.
    endedByOther_ = WIFSIGNALED(status);
  }
  return !ended_;
}
