// The identity record shared by a drive and a firmware image, the codes the
// checks return and the option bits: the vocabulary of the firmware checks.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct DriveIdent {
  char Model[25];     // vendor (8) and product (16) identification, then a zero byte
  char Revision[5];   // 4 characters, then a zero byte
  char OemCode[5];    // 3 characters in upper case, then two zero bytes
  uint8_t FcCode[2];  // two raw bytes
};
#pragma pack(pop)
static_assert(sizeof(DriveIdent) == 37, "the record has no gaps");

// ResultCode: one code space for drive results, the window's state and
// the worker's run result. These are the codes that the checks return; the
// application gives the window's and the run's codes the numbers between.
enum : int32_t {
  RES_NONE = 0,
  RES_NEED = 1,
  RES_REMOVE_DISC = 4,
  RES_OEM = 7,
  RES_MODEL_NAME = 8,
  RES_OLD_VERSION = 10,
  RES_SAME_VERSION = 11,
  RES_FC_CODE = 12,
};

// Bits of the option word Flags.
enum : uint32_t {
  OPT_NOCHECK = 0x1,
  OPT_LIVE = 0x2,
  OPT_TEST = 0x4,
  OPT_FC_IMAGE = 0x8,
  OPT_BOOT_REWRITE = 0x10,
  OPT_BOOT_IMAGE = 0x20,
  OPT_OEM_CHECK = 0x40,
  OPT_F_SUFFIX = 0x80,
  OPT_F_NONSUFFIX = 0x100,
  OPT_F_FLASH = 0x200,
  OPT_SAME_VER_NG = 0x400,
  OPT_OLD_VER_NG = 0x800,
  OPT_REV_CHECK = 0x1000,
  OPT_REV_CHECK2 = 0x2000,
  OPT_QUIET = 0x4000,
  OPT_OEM_MODE = 0x8000,
  OPT_VERIFY_RETRY = 0x10000,
  OPT_N_REBOOT = 0x20000,
};
