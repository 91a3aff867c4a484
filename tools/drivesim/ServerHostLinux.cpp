// On Linux a drive serves a Unix socket, and TCP when asked; SIGTERM or
// SIGINT stop it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ServerHost.h"

namespace serverhost {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

std::string CheckListeners(const drivesim::DriveOptions& options) {
  return options.socketPath.empty() ? "--socket is required" : "";
}

void Prepare() {
  // Blocked before any thread starts, so that only WaitForStop sees them.
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

std::string ListenOnPath(const std::string& path, drivesim::SocketHandle& listener) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return path + ": path too long for a socket";
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (drivesim::IsSocket(path)) unlink(path.c_str());  // left by a drive that did not end cleanly
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    return path + ": " + std::strerror(errno);
  }
  return "";
}

std::string ListenOnLoopback(int& port, drivesim::SocketHandle& listener) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int on = 1;
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A drive started again on its port need not wait for the old connections to time out.
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
  }
  port = ntohs(address.sin_port);
  return "";
}

drivesim::SocketHandle Accept(drivesim::SocketHandle listener, bool tcp) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return drivesim::kNoSocket;
  }
  int on = 1;
  if (tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void WaitForStop() {
  sigset_t signals = StopSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
}

}  // namespace serverhost
