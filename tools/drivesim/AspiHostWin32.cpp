// On Windows a target is a drive's TCP port on 127.0.0.1: "tcp:PORT".
#include <string>

#include "AspiHost.h"

namespace aspihost {
namespace {

// Four characters long, which the substr(4) calls below rely on.
constexpr const char* kPrefix = "tcp:";

}  // namespace

const char* const kEntryForm = "ADAPTER.TARGET=tcp:PORT";

std::string CheckAddress(const std::string& address) {
  // Without the prefix the port stays empty and fails the digit test.
  std::string port = address.rfind(kPrefix, 0) == 0 ? address.substr(4) : "";
  bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  // Digits are tested first, so std::stoi gets one to five digits; 65536 and 0 are refused.
  if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) return "expected tcp:PORT, a port from 1 to 65535";
  return "";
}

drivesim::SocketHandle Connect(const std::string& address) {
  return drivesim::ConnectToPort(static_cast<uint16_t>(std::stoi(address.substr(4))));
}

}  // namespace aspihost
