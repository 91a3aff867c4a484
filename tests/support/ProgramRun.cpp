/*
 * Runs a program as a child whose standard output and error share one pipe. ShowsSoon collects
 * output into shown_ while the program runs; Finish starts from that text, reads to the end of the
 * pipe and reaps the child, and works only once. Closing input_ is what answers message boxes.
 * RunProgram does all of this in one call, and WaitForChild serves children forked elsewhere.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace {

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                            const std::string& argv0, int inputFd, int outputFd) {
  // With /dev/null the program reads end of file at once. The copies made by dup2 survive execv,
  // while the close-on-exec originals do not.
  dup2(inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY), 0);
  dup2(outputFd, 1);
  dup2(outputFd, 2);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  // Comes before execv, so a relative program path is looked up from the working directory.
  if (chdir(workingDirectory.c_str()) != 0) _exit(126);
  std::vector<std::string> all{argv0.empty() ? program : argv0};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& workingDirectory,
                               const std::map<std::string, std::string>& environment, const std::string& argv0,
                               MessageBoxes messages) {
  int pipeFds[2], inputFds[2] = {-1, -1};
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  if (messages == MessageBoxes::Waiting && pipe2(inputFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  started_ = Now();
  pid_ = fork();
  if (pid_ == 0) ExecChild(program, arguments, workingDirectory, environment, argv0, inputFds[0], pipeFds[1]);
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (inputFds[0] >= 0) close(inputFds[0]);
  input_ = inputFds[1];
}

StartedProgram::~StartedProgram() {
  // A timeout of 0 puts the deadline at the start time, already past, so Finish kills and reaps
  // the child without reading further.
  if (!finished_) Finish(0);
}

void StartedProgram::Kill() {
  if (pid_ > 0 && !finished_) kill(pid_, SIGKILL);  // the child this test started
}

bool StartedProgram::ShowsSoon(const std::string& text, int timeoutSeconds) {
  double deadline = Now() + timeoutSeconds;
  char buffer[4096];
  while (shown_.find(text) == std::string::npos) {
    double left = deadline - Now();
    pollfd pfd{output_, POLLIN, 0};
    // The added millisecond rounds up: with 0.4 ms left, poll waits 1 ms instead of spinning on a
    // zero timeout.
    if (left <= 0 || finished_ || poll(&pfd, 1, static_cast<int>(left * 1000) + 1) < 0) return false;
    if (!(pfd.revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    // The search covers all the output so far, so a text split between two reads is still found.
    shown_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void StartedProgram::Answer() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

ProgramResult StartedProgram::Finish(int timeoutSeconds) {
  ProgramResult result;
  if (pid_ <= 0 || finished_) return result;
  finished_ = true;
  Answer();
  result.output = shown_;
  // Counted from the start, not from this call: a program begun 5 seconds ago with a timeout of 30
  // has 25 left.
  double deadline = started_ + timeoutSeconds;
  char buffer[4096];
  bool timedOut = false;
  for (;;) {
    double left = deadline - Now();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{output_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    ssize_t n = read(output_, buffer, sizeof buffer);
    // End of file comes only when every copy of the write end is closed, including those inherited
    // by the program's own children.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(output_);
  if (timedOut) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  result.seconds = Now() - started_;
  // An exit with 3 gives 3; a death by signal or a timeout gives -1.
  result.exitStatus = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                         int timeoutSeconds, const std::string& argv0) {
  return StartedProgram(program, arguments, workingDirectory, environment, argv0).Finish(timeoutSeconds);
}

int WaitForChild(pid_t child, int timeoutMs) {
  int status;
  // Each round sleeps about a millisecond, so rounds stand for time. With a timeout of 0 the loop
  // is skipped and the child is killed at once.
  for (int waited = 0; waited < timeoutMs; ++waited) {
    // This is the raw wait status, not the exit code: an exit with 3 comes back as 768.
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}
