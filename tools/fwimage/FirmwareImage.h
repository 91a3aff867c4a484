// Sample firmware images: content of a given chunking, closed by the
// 48-byte identity block that the flash tool reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageSpec {
  std::string vendor = "Quolcorp";    // 8 characters, blank-padded
  std::string product = "DVD-RW DRIVE";  // 16 characters, blank-padded
  std::string revision = "1.01";      // 4 characters
  uint8_t blockKB = 62;
  uint8_t cmdCount = 34;
  uint32_t lastKB = 2;                // KB of the last chunk
  uint8_t oemCheck = 0;               // 4 turns the OEM-code comparison on
  std::string oemCode = "QV1";        // 3 characters
  std::string fcMarker = "";          // "FC" makes an FC image
  uint8_t fcCode[2] = {0, 0};
  uint32_t seed = 1;                  // varies the content bytes
};

// The image's size: (cmdCount - 1) full chunks and the last chunk.
uint32_t ImageSize(const ImageSpec& layout);
// The whole image; the identity block fills its last 48 bytes.
std::vector<uint8_t> MakeFirmwareImage(const ImageSpec& layout);
