// The protocol's connections on Linux: Unix sockets and loopback TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SimProtocol.h"
#include "SocketIo.h"

namespace drivesim {
namespace {

int ConnectOrClose(int fd, const sockaddr* address, socklen_t length) {
  if (fd < 0 || connect(fd, address, length) == 0) return fd;
  // close may overwrite errno, and callers need the reason connect failed. A negative fd passes
  // through with the errno from socket.
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

}  // namespace

namespace io {

bool SendAll(SocketHandle connection, const uint8_t* data, size_t length) {
  while (length > 0) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends
    // the process. A send may also take only part of the data, hence the loop.
    ssize_t n = send(connection, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

long ReceiveSome(SocketHandle connection, uint8_t* data, size_t length, int timeoutMs) {
  pollfd pfd{connection, POLLIN, 0};
  // A hang-up or socket error also counts as ready, and recv then reports it. An interrupted poll
  // returns -1 with EINTR, which ReadAll retries with the time that remains.
  int ready = poll(&pfd, 1, timeoutMs);
  if (ready == 0) errno = ETIMEDOUT;
  if (ready <= 0) return -1;
  return recv(connection, data, length, 0);
}

}  // namespace io

int ConnectToDrive(const std::string& socketPath) {
  sockaddr_un address{};
  // Leaves room for the terminating zero: with the 108 bytes of sun_path on Linux, the longest
  // path accepted has 107.
  if (socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return ConnectOrClose(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

SocketHandle ConnectToPort(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Small requests and replies: sent at once, not held back for an acknowledgement.
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return ConnectOrClose(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

// Shutting down wakes a blocked poll but keeps the descriptor reserved, so its number cannot be
// reused under a waiting thread; Disconnect releases it.
void Interrupt(SocketHandle connection) { shutdown(connection, SHUT_RDWR); }

void Disconnect(SocketHandle connection) { close(connection); }

bool IsSocket(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a socket counts too.
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace drivesim
