// On Linux a target is a drive's Unix socket.
#include "AspiHost.h"

namespace aspihost {

const char* const kEntryForm = "ADAPTER.TARGET=SOCKET";

std::string CheckAddress(const std::string& address) { return address.empty() ? "the socket path is empty" : ""; }

drivesim::SocketHandle Connect(const std::string& address) { return drivesim::ConnectToDrive(address); }

}  // namespace aspihost
