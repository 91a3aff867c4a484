// What differs between the hosts in the ASPI stand-in: how a target entry
// names its drive, and how the drive is reached.
#pragma once

#include <string>

#include "SimProtocol.h"

namespace aspihost {

// The form of one DRIVESIM_ASPI_TARGETS entry, for messages.
extern const char* const kEntryForm;

// Empty when address names a drive this host can reach, otherwise what is
// wrong with it.
std::string CheckAddress(const std::string& address);

// A connection to the drive at a checked address; drivesim::kNoSocket when
// it cannot be reached.
drivesim::SocketHandle Connect(const std::string& address);

}  // namespace aspihost
