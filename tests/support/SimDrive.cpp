#include "SimDrive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr int kReadyTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One exchange on a connection of its own, closed after.
std::optional<drivesim::Reply> ExchangeOnce(int fd, const drivesim::Request& request, int timeoutMs) {
  if (fd < 0) return std::nullopt;
  drivesim::Reply reply;
  bool answered = drivesim::Exchange(fd, request, reply, timeoutMs);
  int saved = errno;
  close(fd);
  errno = saved;
  if (!answered) return std::nullopt;
  return reply;
}

}  // namespace

SimDrive::SimDrive(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments)
    : socketPath_(folder + "/" + name + ".sock"),
      logPath_(folder + "/" + name + ".log"),
      firmwarePath_(folder + "/" + name + ".fw") {
  Launch(arguments);
  if (!ready_) ADD_FAILURE() << "drivesim " << socketPath_ << " did not report ready";
}

SimDrive::~SimDrive() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void SimDrive::Launch(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {DRIVESIM_PATH, "--socket", socketPath_, "--log", logPath_,
                                    "--firmware", firmwarePath_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(output[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  ready_ = pid_ > 0 && WaitUntilReady(output[0]);
  close(output[0]);
}

bool SimDrive::WaitUntilReady(int fd) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  std::string output;
  while (output.find("ready\n") == std::string::npos) {
    pollfd pfd{fd, POLLIN, 0};
    int polled = poll(&pfd, 1, MillisecondsLeft(end));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;  // the drive ended before it was ready
    output.append(buffer, static_cast<size_t>(n));
  }
  unsigned port = 0;
  size_t line = output.find("port ");
  if (line != std::string::npos && std::sscanf(output.c_str() + line, "port %u", &port) == 1) {
    tcpPort_ = static_cast<uint16_t>(port);
  }
  return true;
}

int SimDrive::WaitForExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (MillisecondsLeft(end) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> SimDrive::LogLines() const {
  std::ifstream file(logPath_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> SimDrive::Firmware() const {
  std::ifstream file(firmwarePath_, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

drivesim::Request MakeRequest(const std::vector<uint8_t>& cdb, drivesim::Direction direction, uint32_t dataLength,
                              std::vector<uint8_t> data) {
  drivesim::Request request;
  size_t length = std::min(cdb.size(), drivesim::kMaxCdbLength);
  std::copy_n(cdb.begin(), length, request.cdb);
  request.cdbLength = static_cast<uint8_t>(length);
  request.direction = direction;
  request.dataLength = dataLength;
  if (direction == drivesim::Direction::Out) {
    request.data = data.empty() ? std::vector<uint8_t>(dataLength, 0) : std::move(data);
  }
  return request;
}

std::optional<drivesim::Reply> SendCommand(const std::string& socketPath, const drivesim::Request& request,
                                           int timeoutMs) {
  return ExchangeOnce(drivesim::ConnectToDrive(socketPath), request, timeoutMs);
}

std::optional<drivesim::Reply> SendCommandOverTcp(uint16_t port, const drivesim::Request& request, int timeoutMs) {
  return ExchangeOnce(drivesim::ConnectToPort(port), request, timeoutMs);
}
