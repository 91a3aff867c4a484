#include "SimProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace drivesim {
namespace {

using Clock = std::chrono::steady_clock;

class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited_(timeoutMs < 0), end_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}
  int RemainingMs() const {
    if (unlimited_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool unlimited_;
  Clock::time_point end_;
};

bool WriteAll(int fd, const void* data, size_t length) {
  auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t length, const Deadline& deadline) {
  auto* p = static_cast<uint8_t*>(data);
  while (length > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, 1, deadline.RemainingMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready == 0) errno = ETIMEDOUT;
      return false;
    }
    ssize_t n = recv(fd, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ECONNRESET;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr size_t kRequestHeader = 12 + kMaxCdbLength;
constexpr size_t kReplyHeader = 12 + kSenseLength;

}  // namespace

Reply CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  Reply reply;
  reply.scsiStatus = kStatusCheckCondition;
  reply.senseLength = 18;
  reply.sense[0] = 0x70;  // current error, fixed format
  reply.sense[2] = senseKey;
  reply.sense[7] = 10;  // additional sense length
  reply.sense[12] = asc;
  reply.sense[13] = ascq;
  return reply;
}

bool WriteRequest(int fd, const Request& request) {
  if (request.cdbLength > kMaxCdbLength || request.dataLength > kMaxDataLength) return false;
  if (request.direction == Direction::Out && request.data.size() != request.dataLength) return false;
  uint8_t header[kRequestHeader] = {};
  Put32(header, kRequestMagic);
  header[4] = request.cdbLength;
  header[5] = static_cast<uint8_t>(request.direction);
  Put32(header + 8, request.dataLength);
  std::memcpy(header + 12, request.cdb, kMaxCdbLength);
  if (!WriteAll(fd, header, sizeof header)) return false;
  return request.direction != Direction::Out || WriteAll(fd, request.data.data(), request.data.size());
}

bool ReadRequest(int fd, Request& request, int timeoutMs) {
  Deadline deadline(timeoutMs);
  uint8_t header[kRequestHeader];
  if (!ReadAll(fd, header, sizeof header, deadline)) return false;
  if (Get32(header) != kRequestMagic || header[4] > kMaxCdbLength || header[5] > 2) return false;
  request.cdbLength = header[4];
  request.direction = static_cast<Direction>(header[5]);
  request.dataLength = Get32(header + 8);
  if (request.dataLength > kMaxDataLength) return false;
  std::memcpy(request.cdb, header + 12, kMaxCdbLength);
  request.data.clear();
  if (request.direction != Direction::Out) return true;
  request.data.resize(request.dataLength);
  return ReadAll(fd, request.data.data(), request.data.size(), deadline);
}

bool WriteReply(int fd, const Reply& reply) {
  if (reply.data.size() > kMaxDataLength || reply.senseLength > kSenseLength) return false;
  uint8_t header[kReplyHeader] = {};
  Put32(header, kReplyMagic);
  header[4] = reply.scsiStatus;
  header[5] = reply.senseLength;
  Put32(header + 8, static_cast<uint32_t>(reply.data.size()));
  std::memcpy(header + 12, reply.sense, kSenseLength);
  if (!WriteAll(fd, header, sizeof header)) return false;
  return reply.data.empty() || WriteAll(fd, reply.data.data(), reply.data.size());
}

bool ReadReply(int fd, uint32_t maxDataLength, Reply& reply, int timeoutMs) {
  Deadline deadline(timeoutMs);
  uint8_t header[kReplyHeader];
  if (!ReadAll(fd, header, sizeof header, deadline)) return false;
  uint32_t length = Get32(header + 8);
  if (Get32(header) != kReplyMagic || header[5] > kSenseLength || length > maxDataLength) {
    errno = EPROTO;
    return false;
  }
  reply.scsiStatus = header[4];
  reply.senseLength = header[5];
  std::memcpy(reply.sense, header + 12, kSenseLength);
  reply.data.resize(length);
  return length == 0 || ReadAll(fd, reply.data.data(), length, deadline);
}

int ConnectToDrive(const std::string& socketPath) {
  sockaddr_un address{};
  if (socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool Exchange(int fd, const Request& request, Reply& reply, int timeoutMs) {
  uint32_t expected = request.direction == Direction::In ? request.dataLength : 0;
  return WriteRequest(fd, request) && ReadReply(fd, expected, reply, timeoutMs);
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace drivesim
