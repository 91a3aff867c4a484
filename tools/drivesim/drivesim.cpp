// One process is one simulated ATAPI drive, served on a Unix stream socket.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "DriveModel.h"

namespace drivesim {
namespace {

class Server {
 public:
  explicit Server(const DriveOptions& options)
      : drive_(options), socketPath_(options.socketPath), slowMs_(options.slowMs) {}

  std::string Start() {
    std::string error = drive_.OpenLog();
    return error.empty() ? Listen() : error;
  }

  void AcceptLoop() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      try {
        std::thread([this, fd] { Serve(fd); }).detach();
      } catch (const std::system_error&) {
        close(fd);  // out of threads: refuse this client, keep serving the others
      }
    }
  }

  // Taking the drive's lock first keeps a command from being cut in half.
  [[noreturn]] void Stop() {
    drive_mutex_.lock();
    unlink(socketPath_.c_str());
    _exit(0);
  }

 private:
  std::string Listen() {
    sockaddr_un address{};
    if (socketPath_.size() >= sizeof address.sun_path) return socketPath_ + ": path too long for a socket";
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    if (IsSocket(socketPath_)) unlink(socketPath_.c_str());  // left by a drive that did not end cleanly
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      return socketPath_ + ": " + std::strerror(errno);
    }
    return "";
  }

  void Serve(int fd) {
    Request request;
    while (ReadRequest(fd, request, -1)) {
      Outcome outcome = Handle(request);
      if (slowMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_));
      if (!WriteReply(fd, outcome.reply)) break;
    }
    close(fd);
  }

  Outcome Handle(const Request& request) {
    std::lock_guard<std::mutex> lock(drive_mutex_);
    Outcome outcome = drive_.Handle(request);
    if (outcome.vanish) {
      unlink(socketPath_.c_str());
      _exit(0);  // every connection closes with the process, none gets a reply
    }
    return outcome;
  }

  DriveModel drive_;
  std::mutex drive_mutex_;
  std::string socketPath_;
  int slowMs_;
  int listener_ = -1;
};

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

int Run(int argc, char** argv) {
  DriveOptions options;
  std::string error = ParseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "drivesim: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below sees them.
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  static Server server(options);  // outlives the detached threads until _exit
  error = server.Start();
  if (!error.empty()) {
    std::fprintf(stderr, "drivesim: %s\n", error.c_str());
    return 1;
  }
  std::thread([] { server.AcceptLoop(); }).detach();
  std::printf("ready\n");
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  server.Stop();
}

}  // namespace
}  // namespace drivesim

int main(int argc, char** argv) { return drivesim::Run(argc, argv); }
