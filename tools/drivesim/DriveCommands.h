// Command blocks that the simulated drive understands. The firmware of the
// target drives rejects a vendor block (all but the download chunk) whose
// byte 11 is not the guard byte; drive/ keeps its own copy of that value.
#pragma once

#include <cstdint>

namespace drivesim {

constexpr uint8_t kGuardByte = 0x5A;
constexpr int kGuardOffset = 11;

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpVendor = 0xFF;

// Bytes 1-2 of a vendor block.
constexpr uint16_t kVendorDownloadChunk = 0x0001;
constexpr uint16_t kVendorReadChecksums = 0x0003;
constexpr uint16_t kVendorSetDownloadMode = 0x0004;
constexpr uint16_t kVendorGetDownloadMode = 0x0005;
constexpr uint16_t kVendorReadOemCode = 0x00FF;
constexpr uint16_t kVendorPrepareSuffix = 0x02FC;

}  // namespace drivesim
