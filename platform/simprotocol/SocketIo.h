// The host's socket calls under the protocol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SimSocket.h"

namespace drivesim::io {

// False when the peer is gone.
bool SendAll(SocketHandle connection, const uint8_t* data, size_t length);

// Waits at most timeoutMs (negative: no limit) for bytes, then reads up to
// length of them. Returns the count read, 0 when the peer has closed, -1 on
// failure with errno set (ETIMEDOUT when the time ran out, EINTR to retry).
long ReceiveSome(SocketHandle connection, uint8_t* data, size_t length, int timeoutMs);

}  // namespace drivesim::io
