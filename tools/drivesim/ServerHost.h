// What differs between the hosts in a simulated drive's process: the
// listeners it can open and how it is told to stop.
#pragma once

#include <string>

#include "DriveOptions.h"
#include "SimProtocol.h"

namespace serverhost {

// Empty when the options name the listeners this host serves, otherwise
// what is wrong.
std::string CheckListeners(const drivesim::DriveOptions& options);

// Before any thread starts: the stop request and the host's socket library.
void Prepare();

// Empty on success, otherwise what went wrong; listener is then kNoSocket.
std::string ListenOnPath(const std::string& path, drivesim::SocketHandle& listener);
// On 127.0.0.1 only: no other machine may reach the drive. Port 0 takes a
// free one, which port then holds.
std::string ListenOnLoopback(int& port, drivesim::SocketHandle& listener);

// A client's connection (on TCP: replies go out at once, not held back for
// an acknowledgement); kNoSocket when none came.
drivesim::SocketHandle Accept(drivesim::SocketHandle listener, bool tcp);

// Returns when the process is asked to stop.
void WaitForStop();

}  // namespace serverhost
