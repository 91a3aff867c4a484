// Connections to simulated drives on Windows: Winsock sockets, on TCP over
// the loopback (Winsock under Wine has no Unix sockets).
#pragma once

#include <cstdint>

namespace drivesim {

using SocketHandle = std::uintptr_t;                  // SOCKET
constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET

}  // namespace drivesim
