// Firmware checks: a drive against an image, boot firmware, a loaded disc
// and the download mode.
#pragma once

#include <windows.h>

#include <cstdint>

#include "DriveIdent.h"

constexpr int DISC_TEST_TRIES = 5;
constexpr DWORD DISC_TEST_PAUSE_MS = 100;

class TFwLib {
 public:
  int32_t CheckCompatibility(uint32_t flags, DriveIdent drive, DriveIdent image, uint8_t oemFromVendorCmd,
                             uint8_t driveInBoot);
  bool IsBootRevision(const char* rev);
  int32_t CheckDiscLoaded(uint8_t drive, int32_t code);
  uint8_t ApplyDownloadMode(uint8_t drive, uint16_t flags);
};

extern TFwLib* FwLib;
