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
                            const std::string& argv0, int outputFd) {
  int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, 0);
  dup2(outputFd, 1);
  dup2(outputFd, 2);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  if (chdir(workingDirectory.c_str()) != 0) _exit(126);
  std::vector<std::string> all{argv0.empty() ? program : argv0};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                         int timeoutSeconds, const std::string& argv0) {
  ProgramResult result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) ExecChild(program, arguments, workingDirectory, environment, argv0, pipeFds[1]);
  close(pipeFds[1]);
  auto deadline = start + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  bool timedOut = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{pipeFds[0], POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  if (timedOut) kill(pid, SIGKILL);  // the child this test started
  int status = 0;
  waitpid(pid, &status, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.exitStatus = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}
