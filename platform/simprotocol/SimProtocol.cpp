/*
 * Frames SCSI commands and their results as fixed-size headers with optional payloads and moves
 * them over a connected stream socket. The client side runs Exchange, which writes a request and
 * then reads its reply; the other side pairs ReadRequest with WriteReply. Reads go through ReadAll
 * under one Deadline per message, while sends have no time limit. No state is kept between calls,
 * so both ends must keep strict turns on a connection.
 */
#include "SimProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "SocketIo.h"

namespace drivesim {
namespace {

using Clock = std::chrono::steady_clock;

// One time budget for a whole message: with 5000 ms, a header that takes 3000 leaves 2000 for the
// payload.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited_(timeoutMs < 0), end_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}
  int RemainingMs() const {
    if (unlimited_) return -1;
    // Rounds down, so a last fraction of a millisecond becomes 0: the next read takes only what
    // has already arrived.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  bool unlimited_;
  Clock::time_point end_;
};

// Loops because a stream may deliver a message in pieces; a zero length succeeds without touching
// the socket. On failure, bytes already read are lost to the stream.
bool ReadAll(SocketHandle connection, void* data, size_t length, const Deadline& deadline) {
  auto* p = static_cast<uint8_t*>(data);
  while (length > 0) {
    long n = io::ReceiveSome(connection, p, length, deadline.RemainingMs());
    if (n < 0 && errno == EINTR) continue;
    // An orderly close in mid-message sets no errno of its own, so it is reported as a reset.
    if (n == 0) errno = ECONNRESET;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Lowest byte first on any host: 0x5153564D goes out as 4D 56 53 51.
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
  // Byte 7 counts the bytes after itself, so 8 + 10 gives 18.
  reply.senseLength = 18;
  reply.sense[0] = 0x70;  // current error, fixed format
  reply.sense[2] = senseKey;
  reply.sense[7] = 10;  // additional sense length
  reply.sense[12] = asc;
  reply.sense[13] = ascq;
  return reply;
}

bool WriteRequest(SocketHandle connection, const Request& request) {
  // Checked before anything is sent, so a refused request leaves the stream in step.
  if (request.cdbLength > kMaxCdbLength || request.dataLength > kMaxDataLength) return false;
  if (request.direction == Direction::Out && request.data.size() != request.dataLength) return false;
  uint8_t header[kRequestHeader] = {};
  Put32(header, kRequestMagic);
  header[4] = request.cdbLength;
  header[5] = static_cast<uint8_t>(request.direction);
  Put32(header + 8, request.dataLength);
  std::memcpy(header + 12, request.cdb, kMaxCdbLength);
  if (!io::SendAll(connection, header, sizeof header)) return false;
  return request.direction != Direction::Out || io::SendAll(connection, request.data.data(), request.data.size());
}

bool ReadRequest(SocketHandle connection, Request& request, int timeoutMs) {
  Deadline deadline(timeoutMs);
  uint8_t header[kRequestHeader];
  if (!ReadAll(connection, header, sizeof header, deadline)) return false;
  // Rejecting directions above 2 here keeps the cast below within the enum's values.
  if (Get32(header) != kRequestMagic || header[4] > kMaxCdbLength || header[5] > 2) return false;
  request.cdbLength = header[4];
  request.direction = static_cast<Direction>(header[5]);
  request.dataLength = Get32(header + 8);
  // Must precede the resize, since the length comes from the peer.
  if (request.dataLength > kMaxDataLength) return false;
  std::memcpy(request.cdb, header + 12, kMaxCdbLength);
  request.data.clear();
  if (request.direction != Direction::Out) return true;
  request.data.resize(request.dataLength);
  return ReadAll(connection, request.data.data(), request.data.size(), deadline);
}

bool WriteReply(SocketHandle connection, const Reply& reply) {
  if (reply.data.size() > kMaxDataLength || reply.senseLength > kSenseLength) return false;
  uint8_t header[kReplyHeader] = {};
  Put32(header, kReplyMagic);
  header[4] = reply.scsiStatus;
  header[5] = reply.senseLength;
  Put32(header + 8, static_cast<uint32_t>(reply.data.size()));
  std::memcpy(header + 12, reply.sense, kSenseLength);
  if (!io::SendAll(connection, header, sizeof header)) return false;
  return reply.data.empty() || io::SendAll(connection, reply.data.data(), reply.data.size());
}

bool ReadReply(SocketHandle connection, uint32_t maxDataLength, Reply& reply, int timeoutMs) {
  Deadline deadline(timeoutMs);
  uint8_t header[kReplyHeader];
  if (!ReadAll(connection, header, sizeof header, deadline)) return false;
  // A reply may carry less than was asked for, but never more than the caller's limit.
  uint32_t length = Get32(header + 8);
  if (Get32(header) != kReplyMagic || header[5] > kSenseLength || length > maxDataLength) {
    errno = EPROTO;
    return false;
  }
  reply.scsiStatus = header[4];
  reply.senseLength = header[5];
  std::memcpy(reply.sense, header + 12, kSenseLength);
  reply.data.resize(length);
  return length == 0 || ReadAll(connection, reply.data.data(), length, deadline);
}

bool Exchange(SocketHandle connection, const Request& request, Reply& reply, int timeoutMs) {
  // Only an In request may get data back; for the others a single byte fails with EPROTO.
  uint32_t expected = request.direction == Direction::In ? request.dataLength : 0;
  return WriteRequest(connection, request) && ReadReply(connection, expected, reply, timeoutMs);
}

bool IsIdle(SocketHandle connection) {
  // Between exchanges the drive sends nothing: a byte or the end of the stream both mean it is gone.
  uint8_t unexpected;
  return io::ReceiveSome(connection, &unexpected, 1, 0) < 0 && errno == ETIMEDOUT;
}

}  // namespace drivesim
