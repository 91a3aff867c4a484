// Connections to simulated drives on Linux: file descriptors, on Unix sockets
// and on TCP over the loopback.
#pragma once

#include <string>

namespace drivesim {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

int ConnectToDrive(const std::string& socketPath);  // -1 on failure, errno set
bool IsSocket(const std::string& path);

}  // namespace drivesim
