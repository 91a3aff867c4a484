// Wire protocol between a simulated drive (drivesim) and its clients (the
// platform layer's pass-through and the simulated ASPI library).
//
// One connection carries any number of exchanges, one at a time:
//   request  = header (28 bytes) + dataLen bytes when the direction is Out
//   reply    = header (44 bytes) + dataLen bytes of data read from the drive
// All integers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimSocket.h"

namespace drivesim {

enum class Direction : uint8_t { None = 0, In = 1, Out = 2 };

constexpr uint32_t kRequestMagic = 0x5153564D;  // "MVSQ"
constexpr uint32_t kReplyMagic = 0x5253564D;    // "MVSR"
constexpr uint32_t kMaxDataLength = 16u << 20;  // nothing in this system moves more than 64 KiB
constexpr size_t kMaxCdbLength = 16;
constexpr size_t kSenseLength = 32;

struct Request {
  uint8_t cdb[kMaxCdbLength] = {};
  uint8_t cdbLength = 0;
  Direction direction = Direction::None;
  uint32_t dataLength = 0;    // bytes to read (In) or sent (Out)
  std::vector<uint8_t> data;  // the bytes sent, for Out
};

struct Reply {
  uint8_t scsiStatus = 0;  // SCSI status byte: 0 GOOD, 2 CHECK CONDITION
  uint8_t sense[kSenseLength] = {};
  uint8_t senseLength = 0;
  std::vector<uint8_t> data;  // bytes read from the drive, at most the request's dataLength
};

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

// Fixed-format sense data for a CHECK CONDITION reply.
Reply CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq);

// Both sides: false when the peer is gone, the data is malformed or the
// deadline (milliseconds, negative for none) passes.
bool WriteRequest(SocketHandle connection, const Request& request);
bool ReadRequest(SocketHandle connection, Request& request, int timeoutMs);
bool WriteReply(SocketHandle connection, const Reply& reply);
bool ReadReply(SocketHandle connection, uint32_t maxDataLength, Reply& reply, int timeoutMs);

// Client side; the host's own ways to reach a drive are in SimSocket.h.
// A drive listening on the port of 127.0.0.1; kNoSocket on failure.
SocketHandle ConnectToPort(uint16_t port);
bool Exchange(SocketHandle connection, const Request& request, Reply& reply, int timeoutMs);
// Whether a connection kept between exchanges can carry the next one: still
// open, nothing unread. Does not wait.
bool IsIdle(SocketHandle connection);
// Ends a wait on the connection at once, from any thread; it stays open.
void Interrupt(SocketHandle connection);
void Disconnect(SocketHandle connection);

}  // namespace drivesim
