// The drive command service: drive enumeration, the dispatcher that carries
// one command block to a drive by index, and the fixed command set.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr uint8_t MAX_DRIVES = 8;
constexpr int DRIVE_LETTERS = 26;

// CmdStatus: the one-byte result of every drive command. Any other value
// is an ASPI request status passed through.
constexpr uint8_t CMD_OK = 1;
constexpr uint8_t CMD_CHECK_CONDITION = 4;
constexpr uint8_t CMD_IO_FAILED = 0xFF;

// Byte 11 of every vendor block but the download chunk.
constexpr uint8_t VENDOR_GUARD_BYTE = 0x5A;

// Commands without data still get a buffer: sense bytes land in it.
constexpr int32_t SCRATCH_BUFFER_SIZE = 512;

constexpr uint8_t CDB6_LENGTH = 6;
constexpr uint8_t CDB12_LENGTH = 12;
extern const uint8_t TEST_UNIT_READY_CDB[CDB6_LENGTH];

// Module tables, written only by SearchDrives.
extern int32_t UseSptd;
extern uint8_t AspiTarget[MAX_DRIVES];
extern uint8_t AspiHaId[MAX_DRIVES];
extern HANDLE DriveHandle[DRIVE_LETTERS];
extern uint8_t DriveCount;

class TAtapiLib {
 public:
  uint8_t ExecCmd(uint8_t drive, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len, uint8_t dirOut);
  uint8_t SearchDrives();

  uint8_t Inquiry(uint8_t drive, uint8_t* buf, int32_t len);
  uint8_t StartStopUnit(uint8_t drive, uint8_t b);
  uint8_t PrepareSuffixDownload(uint8_t drive);
  uint8_t DownloadBlock(uint8_t drive, uint8_t* buf, int32_t len, uint8_t m, uint8_t a);
  uint8_t ReadChecksums(uint8_t drive, uint8_t* buf);
  uint8_t SetDownloadMode(uint8_t drive, uint8_t v, uint8_t* scratch);
  uint8_t GetDownloadMode(uint8_t drive, uint8_t* buf);
  uint8_t ReadOemCode(uint8_t drive, uint8_t* buf);
};

extern TAtapiLib* AtapiLib;
