// One process is one simulated ATAPI drive, served on a Unix stream socket
// and, when asked, on TCP over the loopback (for Windows programs under Wine).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
      : drive_(options), socketPath_(options.socketPath), tcpPort_(options.tcpPort), slowMs_(options.slowMs) {}

  std::string Start() {
    std::string error = drive_.OpenLog();
    if (error.empty()) error = Listen();
    if (error.empty() && tcpPort_ >= 0) error = ListenTcp();
    return error;
  }

  // Each listener accepts on a thread of its own.
  void StartAccepting() {
    std::thread([this] { AcceptLoop(listener_, false); }).detach();
    if (tcpListener_ >= 0) std::thread([this] { AcceptLoop(tcpListener_, true); }).detach();
  }

  int tcpPort() const { return tcpPort_; }

  // Taking the drive's lock first keeps a command from being cut in half.
  [[noreturn]] void Stop() {
    drive_mutex_.lock();
    unlink(socketPath_.c_str());
    _exit(0);
  }

 private:
  void AcceptLoop(int listener, bool tcp) {
    for (;;) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int on = 1;
      // Replies go out at once, not held back for an acknowledgement.
      if (tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      try {
        std::thread([this, fd] { Serve(fd); }).detach();
      } catch (const std::system_error&) {
        close(fd);  // out of threads: refuse this client, keep serving the others
      }
    }
  }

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

  // On 127.0.0.1 only: no other machine may reach the drive. Port 0 takes a
  // free one, which tcpPort() then gives.
  std::string ListenTcp() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(tcpPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int on = 1;
    tcpListener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A drive started again on its port need not wait for the old connections to time out.
    if (tcpListener_ < 0 || setsockopt(tcpListener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(tcpListener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(tcpListener_, 16) != 0 ||
        getsockname(tcpListener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return "127.0.0.1:" + std::to_string(tcpPort_) + ": " + std::strerror(errno);
    }
    tcpPort_ = ntohs(address.sin_port);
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
  int tcpPort_;
  int slowMs_;
  int listener_ = -1;
  int tcpListener_ = -1;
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
  server.StartAccepting();
  if (server.tcpPort() >= 0) std::printf("port %d\n", server.tcpPort());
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
