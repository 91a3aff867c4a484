// On Windows a drive serves TCP on the loopback only (Winsock has no Unix
// sockets under Wine); whoever started it ends it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <thread>

#include "ServerHost.h"

namespace serverhost {

// A negative port means no TCP port was set. Port 0 passes and later becomes a free port.
std::string CheckListeners(const drivesim::DriveOptions& options) {
  if (!options.socketPath.empty()) return "--socket: no Unix sockets on Windows, use --tcp";
  return options.tcpPort < 0 ? "--tcp is required" : "";
}

void Prepare() {
  // Winsock calls fail until WSAStartup has run, so this must precede ListenOnLoopback.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

std::string ListenOnPath(const std::string& path, drivesim::SocketHandle& listener) {
  listener = drivesim::kNoSocket;
  return path + ": no Unix sockets on Windows";
}

std::string ListenOnLoopback(int& port, drivesim::SocketHandle& listener) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The chain stops at the first failing call, so WSAGetLastError reports that call's error.
  // getsockname comes after bind because it overwrites address with the port really bound, which
  // matters when 0 was asked for.
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "127.0.0.1:" + std::to_string(port) + ": Winsock error " + std::to_string(WSAGetLastError());
  }
  port = ntohs(address.sin_port);
  return "";
}

drivesim::SocketHandle Accept(drivesim::SocketHandle listener, bool tcp) {
  SOCKET connection = accept(listener, nullptr, nullptr);
  if (connection == INVALID_SOCKET) {
    // The server's accept loop calls again at once on kNoSocket; the pause keeps a lasting failure
    // from spinning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return drivesim::kNoSocket;
  }
  BOOL on = TRUE;
  if (tcp) setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return connection;
}

void WaitForStop() {
  // Never returns, so on this host the server's Stop is not reached and the process runs until it
  // is ended from outside.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace serverhost
