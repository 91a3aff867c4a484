/*
 * Judges whether a firmware image may go onto a drive, looks for a loaded disc and switches the
 * download mode. CheckCompatibility runs its tests in a fixed order (FC code, identity, revision
 * prefix, version), and the first one that fails decides the code; RES_NEED means that the image
 * may be written. Device commands go through AtapiLib, and the object keeps no state between
 * calls.
 */
#include "Fwlib.h"

#include <cstring>

#include "Atapilib.h"
#include "Pause.h"

static TFwLib fwLibInstance;
TFwLib* FwLib = &fwLibInstance;

namespace {

constexpr const char* kBootRevisions[] = {"BOOT", "B1.0", "0.99"};
// Each entry fills all 8 bytes of the vendor field, since IsOemVendor compares 8 bytes; a shorter
// name needs its padding spaces.
constexpr const char* kOemVendors[] = {"qv      ", "Quolcorp"};
// The OEM family: the drive's and the image's codes are looked up alike.
constexpr const char* kOemCodes[] = {"QV", "QJ", "QK", "ZJ", "QF", "QY"};

// Bytes compared as unsigned values: negative when a sorts first.
int Compare(const void* a, const void* b, size_t length) { return std::memcmp(a, b, length); }

// Only the first two characters count, although the record holds three: a code "QVA" matches the
// entry "QV".
template <size_t N>
bool IsListed(const char* code, const char* const (&table)[N]) {
  for (const char* entry : table) {
    if (Compare(code, entry, 2) == 0) return true;
  }
  return false;
}

bool IsOemVendor(const char* model) {
  for (const char* vendor : kOemVendors) {
    if (Compare(model, vendor, 8) == 0) return true;
  }
  return false;
}

// The identity test of the OEM build: vendor from the accepted list, the
// product's last eight characters, and the OEM family when the revision
// prefixes differ.
int32_t CheckOemIdentity(uint32_t flags, const DriveIdent& d, const DriveIdent& f, bool boot, bool forced) {
  if (!IsOemVendor(f.Model)) return RES_MODEL_NAME;
  // Offset 16 skips the vendor (8) and the first half of the product (8), so only bytes 16 to 23
  // are compared.
  if (Compare(d.Model + 16, f.Model + 16, 8) != 0) return RES_MODEL_NAME;
  if ((flags & OPT_OEM_CHECK) && !forced && Compare(d.Revision, f.Revision, 2) != 0 && !boot) {
    if (!IsListed(d.OemCode, kOemCodes)) return RES_OEM;
    if (!IsListed(f.OemCode, kOemCodes)) return RES_OEM;
  }
  return RES_NONE;
}

int32_t CheckPlainIdentity(uint32_t flags, const DriveIdent& d, const DriveIdent& f, bool boot, bool forced) {
  // 24 bytes are vendor and product together, without the closing zero.
  if (Compare(d.Model, f.Model, 24) != 0) return RES_MODEL_NAME;
  if ((flags & OPT_OEM_CHECK) && !forced && Compare(d.OemCode, f.OemCode, 3) != 0 && !boot) return RES_OEM;
  return RES_NONE;
}

}  // namespace

int32_t TFwLib::CheckCompatibility(uint32_t flags, DriveIdent drive, DriveIdent image, uint8_t oemFromVendorCmd,
                                   uint8_t driveInBoot) {
  const DriveIdent& d = drive;
  const DriveIdent& f = image;
  bool boot = driveInBoot != 0;
  bool forced = (flags & OPT_F_FLASH) != 0;
  // This comes before every comparison, so with OPT_NOCHECK even a foreign model gets RES_NEED.
  if (flags & OPT_NOCHECK) return RES_NEED;
  // Either suffix option turns the FC comparison off. OPT_F_FLASH does not: a forced run still has
  // to match the FC code and the model.
  bool compareFc = !(flags & (OPT_F_SUFFIX | OPT_F_NONSUFFIX)) && (flags & OPT_FC_IMAGE);
  if (compareFc && Compare(d.FcCode, f.FcCode, 2) != 0) return RES_FC_CODE;
  int32_t identity = (flags & OPT_OEM_MODE) ? CheckOemIdentity(flags, d, f, boot, forced)
                                            : CheckPlainIdentity(flags, d, f, boot, forced);
  if (identity != RES_NONE) return identity;
  if (Compare(d.Revision, f.Revision, 2) != 0 && !boot && !forced && (flags & (OPT_REV_CHECK | OPT_REV_CHECK2))) {
    return RES_OEM;
  }
  // Without the vendor OEM command the first revision character is not compared.
  int version = oemFromVendorCmd ? Compare(d.Revision, f.Revision, 4) : Compare(d.Revision + 1, f.Revision + 1, 3);
  // The sign is that of a byte comparison: drive "1.05" against image "1.03" is positive, so the
  // image is the older one. A drive in boot state or a forced run passes with any version.
  if (version > 0 && !boot && !forced) return RES_OLD_VERSION;
  if (version == 0 && !boot && !forced) return RES_SAME_VERSION;
  return RES_NEED;
}

bool TFwLib::IsBootRevision(const char* rev) {
  for (const char* boot : kBootRevisions) {
    if (Compare(rev, boot, 4) == 0) return true;
  }
  return false;
}

int32_t TFwLib::CheckDiscLoaded(uint8_t drive, int32_t code) {
  for (int attempt = 0; attempt < DISC_TEST_TRIES; ++attempt) {
    uint8_t scratch[SCRATCH_BUFFER_SIZE] = {};
    // A drive that reports ready has a disc in it. Otherwise the test is repeated, and after five
    // failures with a pause of 100 ms each the caller's own code comes back.
    if (AtapiLib->ExecCmd(drive, TEST_UNIT_READY_CDB, CDB6_LENGTH, scratch, 0, 0) == CMD_OK) return RES_REMOVE_DISC;
    Pause(DISC_TEST_PAUSE_MS);
  }
  return code;
}

uint8_t TFwLib::ApplyDownloadMode(uint8_t drive, uint16_t flags) {
  uint8_t scratch[SCRATCH_BUFFER_SIZE] = {};
  // The option word arrives cut to 16 bits; OPT_BOOT_REWRITE (0x10) lies within them, while
  // options from 0x10000 up do not reach this method.
  return AtapiLib->SetDownloadMode(drive, (flags & OPT_BOOT_REWRITE) ? 1 : 0, scratch);
}
