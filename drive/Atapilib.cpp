/*
 * Finds the CD/DVD drives of the machine and sends them SCSI and vendor commands by drive index.
 * SearchDrives must run first: it fills the module tables through one of two walks, by device
 * handle on Windows NT or by ASPI adapter and target elsewhere. The command methods then build a
 * block from a constant template and pass it to ExecCmd, which looks up the index in those tables
 * and picks the matching transport. The state lives in the module tables, not in the class, and a
 * new search may give a drive another index.
 */
#include "Atapilib.h"

#include <cstring>

#include "DevIo.h"
#include "SysFun.h"

int32_t UseSptd = 0;
uint8_t AspiTarget[MAX_DRIVES] = {};
uint8_t AspiHaId[MAX_DRIVES] = {};
// Indexed by drive number, not by letter: if only d: and f: answer, they take slots 0 and 1.
HANDLE DriveHandle[DRIVE_LETTERS] = {};
uint8_t DriveCount = 0;

const uint8_t TEST_UNIT_READY_CDB[CDB6_LENGTH] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

static TAtapiLib atapiLibInstance;
TAtapiLib* AtapiLib = &atapiLibInstance;

namespace {

using Template = uint8_t[CDB12_LENGTH];
constexpr uint8_t G = VENDOR_GUARD_BYTE;

// Byte 4 asks for 0x60 = 96 bytes and is not adjusted to the caller's len.
constexpr Template kInquiry = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Template kStartStopUnit = {0x1B, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Template kPrepareSuffixDownload = {0xFF, 0x02, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, G};
constexpr Template kDownloadBlock = {0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Template kReadChecksums = {0xFF, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, G};
constexpr Template kSetDownloadMode = {0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, G};
constexpr Template kGetDownloadMode = {0xFF, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, G};
constexpr Template kReadOemCode = {0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, G};

// Byte 4, 0x24 = 36, is the allocation length and must agree with kProbeLength.
constexpr uint8_t kProbe[CDB6_LENGTH] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
constexpr int32_t kProbeLength = 36;
constexpr uint8_t kCdDvdDevice = 0x05;
constexpr int32_t kVendorReplyLength = 8;
constexpr uint8_t kAspiTargets = 8;

// Both transports report success as 1, so one test serves both walks. Byte 0 must be exactly 0x05,
// which also demands a zero peripheral qualifier in the top three bits.
bool ProbeFoundDrive(int32_t status, const uint8_t* reply) { return status == CMD_OK && reply[0] == kCdDvdDevice; }

void CloseRecordedHandles() {
  for (HANDLE& handle : DriveHandle) {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
  }
}

uint8_t WalkDriveLetters() {
  uint8_t count = 0;
  uint8_t reply[SCRATCH_BUFFER_SIZE];
  for (char letter = 'a'; letter <= 'z' && count < MAX_DRIVES; ++letter) {
    const char root[3] = {letter, ':', '\0'};
    // The result is ignored: a letter whose notification cannot be turned off is still opened and
    // probed.
    DisableMediaChangeNotify(root, 1);
    HANDLE handle = OpenCdDrive(root);
    if (handle == INVALID_HANDLE_VALUE) continue;
    DriveHandle[count] = handle;
    // Cleared for each probe so that a 0x05 left by the previous drive cannot count for this one.
    std::memset(reply, 0, sizeof reply);
    if (ProbeFoundDrive(SptdExecScsiCmd(handle, kProbe, CDB6_LENGTH, reply, kProbeLength, 0), reply)) {
      ++count;
    } else {
      CloseHandle(handle);
      // The count has not moved, so the next letter that opens reuses this slot and the indexes
      // stay without gaps.
      DriveHandle[count] = nullptr;
    }
  }
  return count;
}

uint8_t WalkAspiTargets() {
  uint8_t count = 0;
  uint8_t reply[SCRATCH_BUFFER_SIZE];
  // Zero adapters, as when the ASPI library cannot be loaded, skips the loops and gives no drives.
  int32_t adapters = AspiInit();
  for (int32_t ha = 0; ha < adapters && count < MAX_DRIVES; ++ha) {
    for (uint8_t target = 0; target < kAspiTargets && count < MAX_DRIVES; ++target) {
      std::memset(reply, 0, sizeof reply);
      if (ProbeFoundDrive(AspiExecScsiCmd(static_cast<uint8_t>(ha), target, kProbe, CDB6_LENGTH, reply, kProbeLength, 0),
                          reply)) {
        AspiTarget[count] = target;
        AspiHaId[count] = static_cast<uint8_t>(ha);
        ++count;
      }
    }
  }
  return count;
}

// Copies a template and sends its first cdbLen bytes.
uint8_t Send(uint8_t drive, const Template& templ, uint8_t cdbLen, uint8_t* buf, int32_t len, uint8_t dirOut,
             int argumentIndex = -1, uint8_t argument = 0) {
  Template block;
  std::memcpy(block, templ, sizeof block);
  // An index of -1 sends the template unchanged; StartStopUnit replaces byte 4, SetDownloadMode
  // byte 5.
  if (argumentIndex >= 0) block[argumentIndex] = argument;
  return AtapiLib->ExecCmd(drive, block, cdbLen, buf, len, dirOut);
}

}  // namespace

uint8_t TAtapiLib::ExecCmd(uint8_t drive, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len, uint8_t dirOut) {
  // Only an index the last enumeration recorded has an address.
  if (drive >= DriveCount) return CMD_IO_FAILED;
  int32_t result = UseSptd ? SptdExecScsiCmd(DriveHandle[drive], cdb, cdbLen, buf, len, dirOut)
                           : AspiExecScsiCmd(AspiHaId[drive], AspiTarget[drive], cdb, cdbLen, buf, len, dirOut);
  // The pass-through results 1, 4 and -1 become CMD_OK, CMD_CHECK_CONDITION and 0xFF, which is
  // CMD_IO_FAILED. On a check condition, sense bytes overwrite buf[2], buf[12] and buf[13], so buf
  // needs 14 bytes even when len is 0 or 8.
  return static_cast<uint8_t>(result);
}

uint8_t TAtapiLib::SearchDrives() {
  CloseRecordedHandles();
  UseSptd = 0;
  // Stays 0 until a walk returns, so ExecCmd refuses every index meanwhile; the probes therefore
  // call the transports directly.
  DriveCount = 0;
  std::memset(AspiTarget, 0, sizeof AspiTarget);
  std::memset(AspiHaId, 0, sizeof AspiHaId);
  if (SysFun->IsWinNT()) {
    UseSptd = 1;
    DriveCount = WalkDriveLetters();
  } else {
    DriveCount = WalkAspiTargets();
  }
  return DriveCount;
}

uint8_t TAtapiLib::Inquiry(uint8_t drive, uint8_t* buf, int32_t len) {
  return Send(drive, kInquiry, CDB12_LENGTH, buf, len, 0);
}

uint8_t TAtapiLib::StartStopUnit(uint8_t drive, uint8_t b) {
  uint8_t scratch[SCRATCH_BUFFER_SIZE] = {};
  return Send(drive, kStartStopUnit, CDB6_LENGTH, scratch, 0, 0, 4, b);
}

uint8_t TAtapiLib::PrepareSuffixDownload(uint8_t drive) {
  uint8_t scratch[SCRATCH_BUFFER_SIZE] = {};
  return Send(drive, kPrepareSuffixDownload, CDB12_LENGTH, scratch, 0, 0);
}

// Fills two bytes of the block, where Send can replace just one. The block does not hold the
// length, which travels only as the transfer size: a 60 KB boot image goes out with len 61440, 60
// in byte 5 and 0xF0 in byte 9.
uint8_t TAtapiLib::DownloadBlock(uint8_t drive, uint8_t* buf, int32_t len, uint8_t m, uint8_t a) {
  Template block;
  std::memcpy(block, kDownloadBlock, sizeof block);
  block[5] = m;
  block[9] = a;
  return ExecCmd(drive, block, CDB12_LENGTH, buf, len, 1);
}

uint8_t TAtapiLib::ReadChecksums(uint8_t drive, uint8_t* buf) {
  return Send(drive, kReadChecksums, CDB12_LENGTH, buf, kVendorReplyLength, 0);
}

uint8_t TAtapiLib::SetDownloadMode(uint8_t drive, uint8_t v, uint8_t* scratch) {
  return Send(drive, kSetDownloadMode, CDB12_LENGTH, scratch, 0, 0, 5, v);
}

uint8_t TAtapiLib::GetDownloadMode(uint8_t drive, uint8_t* buf) {
  return Send(drive, kGetDownloadMode, CDB12_LENGTH, buf, kVendorReplyLength, 0);
}

uint8_t TAtapiLib::ReadOemCode(uint8_t drive, uint8_t* buf) {
  return Send(drive, kReadOemCode, CDB12_LENGTH, buf, kVendorReplyLength, 0);
}
