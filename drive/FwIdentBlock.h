// The identity block of a firmware image, as the image file holds it:
// which drives the image is for, its revision, and how it is cut into
// download commands. Texts are 8-bit characters without terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct FwIdentBlock {
  char Vendor[8];    // space-padded
  char Product[16];  // space-padded
  char Revision[4];
  uint8_t BlockKB;   // chunk size in KB
  uint8_t CmdCount;  // number of download commands
  uint8_t OemCheck;  // 4 turns the OEM-code comparison on
  uint8_t Reserved1;
  char OemCode[3];
  uint8_t Reserved2[7];
  char FcMarker[2];  // "FC" makes an FC image
  uint8_t FcCode[2];
  uint8_t Reserved3[2];
};
#pragma pack(pop)
static_assert(sizeof(FwIdentBlock) == 48, "the block is laid out byte for byte as in the file");
static_assert(offsetof(FwIdentBlock, BlockKB) == 28 && offsetof(FwIdentBlock, OemCode) == 32 &&
                  offsetof(FwIdentBlock, FcMarker) == 42 && offsetof(FwIdentBlock, FcCode) == 44,
              "the fields lie where the file format puts them");
