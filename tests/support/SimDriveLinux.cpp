// On Linux the drive is a forked child, its output read from a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "SimDrive.h"

void SimDrive::Launch(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {DRIVESIM_PATH, "--socket", socketPath_, "--log", logPath_,
                                    "--firmware", firmwarePath_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must stay unchanged until execv has run.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int output[2];
  // Both ends close on exec; the copy that dup2 makes does not, so the drive keeps the pipe as its
  // standard output alone.
  if (pipe2(output, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, read would not report the end of the output if the drive
  // died early.
  close(output[1]);
  if (pid > 0) {
    process_ = static_cast<std::uintptr_t>(pid);
    ready_ = ReadUntilReady([fd = output[0]](char* buffer, size_t size, int timeoutMs) -> long {
      for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        int polled = poll(&pfd, 1, timeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return -1;
        return read(fd, buffer, size);
      }
    });
  }
  close(output[0]);
}

void SimDrive::End() {
  if (process_ == 0) return;
  pid_t pid = static_cast<pid_t>(process_);
  kill(pid, SIGTERM);
  int status;
  // Waiting after the signal reaps the child, so no zombie stays behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  process_ = 0;
}

int SimDrive::WaitForExit(int timeoutMs) {
  if (process_ == 0) return -1;
  pid_t pid = static_cast<pid_t>(process_);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the process id may go to another process, so End must not signal it.
      process_ = 0;
      // A death by signal is told as a shell does: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
