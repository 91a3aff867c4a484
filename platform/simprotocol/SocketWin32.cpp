// The protocol's connections on Windows: Winsock TCP to 127.0.0.1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <type_traits>

#include "SimProtocol.h"
#include "SocketIo.h"

// The shared header spells out the handle type without including Winsock; these checks stop the
// build if the two ever differ.
static_assert(std::is_same_v<drivesim::SocketHandle, SOCKET>);
static_assert(drivesim::kNoSocket == INVALID_SOCKET);

namespace drivesim {
namespace {

// Winsock stays started until the process ends.
bool WinsockStarted() {
  // A local static is initialised once even when threads race here, and a failed start is
  // remembered, not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Winsock takes lengths as int. Larger buffers go in several calls, the callers' loops handling
// the rest.
int ChunkOf(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

namespace io {

bool SendAll(SocketHandle connection, const uint8_t* data, size_t length) {
  while (length > 0) {
    int n = send(connection, reinterpret_cast<const char*>(data), ChunkOf(length), 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

long ReceiveSome(SocketHandle connection, uint8_t* data, size_t length, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(connection, &readable);
  // Splits into seconds and microseconds: 1500 ms becomes 1 and 500000. A negative timeout passes
  // a null pointer instead, which waits without limit.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int ready = select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
  if (ready <= 0) {
    // Winsock reports errors through WSAGetLastError, not errno, so they are translated here:
    // IsIdle depends on ETIMEDOUT to tell a quiet connection from a broken one. Every other
    // failure becomes ECONNRESET.
    errno = ready == 0 ? ETIMEDOUT : ECONNRESET;
    return -1;
  }
  int n = recv(connection, reinterpret_cast<char*>(data), ChunkOf(length), 0);
  if (n < 0) errno = ECONNRESET;
  return n;
}

}  // namespace io

SocketHandle ConnectToPort(uint16_t port) {
  // No socket call works before Winsock has started, so this comes first.
  if (!WinsockStarted()) return kNoSocket;
  SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection == INVALID_SOCKET) return kNoSocket;
  BOOL on = TRUE;
  // Small requests and replies: sent at once, not held back for an acknowledgement.
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return connection;
  closesocket(connection);
  return kNoSocket;
}

// The handle stays valid after this, so Disconnect must still be called to release it.
void Interrupt(SocketHandle connection) { shutdown(connection, SD_BOTH); }

void Disconnect(SocketHandle connection) { closesocket(connection); }

}  // namespace drivesim
