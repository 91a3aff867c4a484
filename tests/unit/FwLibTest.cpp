// Firmware checks: compatibility of a drive with an image, boot revisions,
// the disc test and the download mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Atapilib.h"
#include "CdDrives.h"
#include "Fwlib.h"
#include "Pause.h"
#include "ScopedEnv.h"
#include "SimDrive.h"
#include "TempDir.h"

namespace {

// A record from readable parts; each is blank-padded to its width.
DriveIdent Ident(const char* vendor, const char* product, const char* revision, const char* oem = "QV1",
                 uint8_t fc0 = 0, uint8_t fc1 = 0) {
  // Zeroing first gives every field that is not set below a fixed value, so two records never
  // differ by leftover stack bytes.
  DriveIdent ident;
  std::memset(&ident, 0, sizeof ident);
  // The blanks cover the 8 vendor and 16 product characters. Revision and OemCode get none, so
  // callers pass all 4 and all 3 characters.
  std::memset(ident.Model, ' ', 24);
  // The cap cuts a longer string at its field's width, and strlen leaves the terminator out.
  // Vendor "QV" copies 2 bytes and keeps 6 blanks before the product at offset 8.
  std::memcpy(ident.Model, vendor, std::min<size_t>(8, std::strlen(vendor)));
  std::memcpy(ident.Model + 8, product, std::min<size_t>(16, std::strlen(product)));
  std::memcpy(ident.Revision, revision, std::min<size_t>(4, std::strlen(revision)));
  std::memcpy(ident.OemCode, oem, std::min<size_t>(3, std::strlen(oem)));
  ident.FcCode[0] = fc0;
  ident.FcCode[1] = fc1;
  return ident;
}

// One call of CheckCompatibility and the answer expected of it; name serves only to tell the row
// in a failure message.
struct Case {
  const char* name;
  uint32_t flags;
  // Drive comes before image in each row. Exchanging them would turn an expected RES_OLD_VERSION
  // into RES_NEED.
  DriveIdent drive;
  DriveIdent image;
  // With 0 the first revision character takes no part: "X.05" against "Y.05" is the same version.
  // With 1 the same pair makes the image newer.
  uint8_t fromVendorCmd;
  // Set by hand in the row, not worked out from the drive's revision, so a row with a "BOOT" drive
  // must also put 1 here.
  uint8_t boot;
  int32_t result;
};

// The base for the plain version rows: at 1.05, images 1.04, 1.05 and 1.06 give old, same and
// needed.
const DriveIdent kDrive = Ident("QV", "DVD-RW  QS8 AB12", "1.05", "QV1");

// Order is pinned by rows that would fail two checks and expect the code of the earlier one: FC
// codes 1,2 and 1,3 on different models give RES_FC_CODE, not RES_MODEL_NAME. A new check needs
// such a row against its neighbours.
TEST(CheckCompatibility, EveryStepInOrder) {
  const uint32_t oem = OPT_OEM_MODE;
  // In the OEM rows only the last 8 of the 16 product characters count, so "XXXXXXXXQS8 AB12" fits
  // and a tail of "QS8 AB13" does not. In the last row 0xC0 is 192 against 0x40, 64, so the image
  // is older; read as signed, -64 would make it newer.
  const Case cases[] = {
      {"no check accepts different models", OPT_NOCHECK, kDrive, Ident("XX", "OTHER", "0.01"), 1, 0, RES_NEED},
      {"newer image is needed", 0, kDrive, Ident("QV", "DVD-RW  QS8 AB12", "1.06"), 1, 0, RES_NEED},
      {"older image", 0, kDrive, Ident("QV", "DVD-RW  QS8 AB12", "1.04"), 1, 0, RES_OLD_VERSION},
      {"same image", 0, kDrive, Ident("QV", "DVD-RW  QS8 AB12", "1.05"), 1, 0, RES_SAME_VERSION},
      {"other model", 0, kDrive, Ident("QV", "DVD-RW  QS9 AB12", "1.06"), 1, 0, RES_MODEL_NAME},
      {"other vendor", 0, kDrive, Ident("QX", "DVD-RW  QS8 AB12", "1.06"), 1, 0, RES_MODEL_NAME},
      {"FC test comes before the model", OPT_FC_IMAGE, Ident("QV", "A", "1.00", "QV1", 1, 2),
       Ident("ZZ", "B", "1.01", "QV1", 1, 3), 1, 0, RES_FC_CODE},
      {"same FC code", OPT_FC_IMAGE, Ident("QV", "A", "1.00", "QV1", 1, 2), Ident("QV", "A", "1.01", "QV1", 1, 2), 1,
       0, RES_NEED},
      {"F_SUFFIX skips the FC test", OPT_FC_IMAGE | OPT_F_SUFFIX, Ident("QV", "A", "1.00", "QV1", 1, 2),
       Ident("QV", "A", "1.01", "QV1", 9, 9), 1, 0, RES_NEED},
      {"F_NONSUFFIX skips the FC test", OPT_FC_IMAGE | OPT_F_NONSUFFIX, Ident("QV", "A", "1.00", "QV1", 1, 2),
       Ident("QV", "A", "1.01", "QV1", 9, 9), 1, 0, RES_NEED},
      {"FC test is not waived for boot or forced", OPT_FC_IMAGE | OPT_F_FLASH, Ident("QV", "A", "BOOT", "QV1", 1, 2),
       Ident("QV", "A", "1.01", "QV1", 1, 3), 1, 1, RES_FC_CODE},
      {"FC code bytes compare unsigned", OPT_FC_IMAGE, Ident("QV", "A", "1.00", "QV1", 0x80, 0),
       Ident("QV", "A", "1.01", "QV1", 0x7F, 0), 1, 0, RES_FC_CODE},
      // OEM build
      {"OEM: Quolcorp image fits any vendor with the same product tail", oem, Ident("ACME", "DVD-RW  QS8 AB12", "1.00"),
       Ident("Quolcorp", "XXXXXXXXQS8 AB12", "1.01"), 1, 0, RES_NEED},
      {"OEM: qv image", oem, Ident("ACME", "DVD-RW  QS8 AB12", "1.00"), Ident("qv", "ZZ-ZZ   QS8 AB12", "1.01"), 1, 0,
       RES_NEED},
      {"OEM: other image vendor", oem, kDrive, Ident("QV", "DVD-RW  QS8 AB12", "1.06"), 1, 0, RES_MODEL_NAME},
      {"OEM: other product tail", oem, kDrive, Ident("Quolcorp", "DVD-RW  QS8 AB13", "1.06"), 1, 0, RES_MODEL_NAME},
      {"OEM: model test is not waived for boot", oem | OPT_F_FLASH, Ident("QV", "DVD-RW  QS8 AB12", "BOOT"),
       Ident("Acme", "DVD-RW  QS8 AB12", "1.06"), 1, 1, RES_MODEL_NAME},
      {"OEM check: equal prefixes skip the family", oem | OPT_OEM_CHECK, Ident("QV", "DVD-RW  QS8 AB12", "1.00", "XYZ"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "1.01", "ABC"), 1, 0, RES_NEED},
      {"OEM check: QF drive, QY image", oem | OPT_OEM_CHECK, Ident("QV", "DVD-RW  QS8 AB12", "1.00", "QF1"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "QY7"), 1, 0, RES_NEED},
      {"OEM check: drive outside the family", oem | OPT_OEM_CHECK, Ident("QV", "DVD-RW  QS8 AB12", "1.00", "XX1"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "QV1"), 1, 0, RES_OEM},
      {"OEM check: image outside the family", oem | OPT_OEM_CHECK, Ident("QV", "DVD-RW  QS8 AB12", "1.00", "QV1"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "XX1"), 1, 0, RES_OEM},
      {"OEM check: boot drive outside the family", oem | OPT_OEM_CHECK, Ident("QV", "DVD-RW  QS8 AB12", "BOOT", "XX1"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "QV1"), 1, 1, RES_NEED},
      {"OEM check: forced", oem | OPT_OEM_CHECK | OPT_F_FLASH, Ident("QV", "DVD-RW  QS8 AB12", "1.00", "XX1"),
       Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "QV1"), 1, 0, RES_NEED},
      {"OEM build: family codes compare case-sensitively", oem | OPT_OEM_CHECK,
       Ident("QV", "DVD-RW  QS8 AB12", "1.00", "qf1"), Ident("Quolcorp", "DVD-RW  QS8 AB12", "2.01", "QY7"), 1, 0, RES_OEM},
      // Plain build with OEM check
      {"plain OEM check: full codes differ", OPT_OEM_CHECK, Ident("QV", "A", "1.00", "QV1"),
       Ident("QV", "A", "1.01", "QV2"), 1, 0, RES_OEM},
      {"plain OEM check: equal codes", OPT_OEM_CHECK, Ident("QV", "A", "1.00", "QV1"), Ident("QV", "A", "1.01", "QV1"), 1,
       0, RES_NEED},
      {"plain OEM check: boot", OPT_OEM_CHECK, Ident("QV", "A", "BOOT", "QV1"), Ident("QV", "A", "1.01", "QV2"), 1, 1,
       RES_NEED},
      {"plain OEM check: forced", OPT_OEM_CHECK | OPT_F_FLASH, Ident("QV", "A", "1.00", "QV1"),
       Ident("QV", "A", "1.01", "QV2"), 1, 0, RES_NEED},
      // Revision prefix
      {"REV_CHECK: prefixes differ", OPT_REV_CHECK, Ident("QV", "A", "1.00"), Ident("QV", "A", "2.00"), 1, 0, RES_OEM},
      {"REV_CHECK2: prefixes differ", OPT_REV_CHECK2, Ident("QV", "A", "1.00"), Ident("QV", "A", "2.00"), 1, 0, RES_OEM},
      {"REV_CHECK: boot", OPT_REV_CHECK, Ident("QV", "A", "BOOT"), Ident("QV", "A", "2.00"), 1, 1, RES_NEED},
      {"REV_CHECK: forced", OPT_REV_CHECK | OPT_F_FLASH, Ident("QV", "A", "1.00"), Ident("QV", "A", "2.00"), 1, 0,
       RES_NEED},
      // Version
      {"first character left out without the vendor command", 0, Ident("QV", "A", "X.05"), Ident("QV", "A", "Y.05"), 0,
       0, RES_SAME_VERSION},
      {"first character decides with the vendor command", 0, Ident("QV", "A", "X.05"), Ident("QV", "A", "Y.05"), 1, 0,
       RES_NEED},
      {"digit in the image sorts before a capital in the drive", 0, Ident("QV", "A", "1.0A"), Ident("QV", "A", "1.09"),
       1, 0, RES_OLD_VERSION},
      {"boot drive with an older image", 0, Ident("QV", "A", "BOOT"), Ident("QV", "A", "1.00"), 1, 1, RES_NEED},
      {"forced older image", OPT_F_FLASH, Ident("QV", "A", "1.05"), Ident("QV", "A", "1.00"), 1, 0, RES_NEED},
      {"forced same image", OPT_F_FLASH, Ident("QV", "A", "1.05"), Ident("QV", "A", "1.05"), 1, 0, RES_NEED},
      {"revision bytes compare unsigned", 0, Ident("QV", "A", "1.0\xC0"), Ident("QV", "A", "1.0\x40"), 1, 0,
       RES_OLD_VERSION},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(FwLib->CheckCompatibility(c.flags, c.drive, c.image, c.fromVendorCmd, c.boot), c.result) << c.name;
  }
}

// The near misses "boot" and "B1.1" show that case counts and that no prefix is enough.
TEST(IsBootRevision, OnlyTheThreeRevisionsExactly) {
  struct {
    const char* rev;
    bool boot;
  } cases[] = {{"BOOT", true}, {"B1.0", true}, {"0.99", true}, {"boot", false}, {"B1.1", false}, {"1.00", false}};
  for (const auto& c : cases) EXPECT_EQ(FwLib->IsBootRevision(c.rev), c.boot) << c.rev;
  // Ident copies the four letters without a terminator, so the check cannot count on a zero byte
  // to end the revision.
  DriveIdent ident = Ident("QV", "A", "BOOT");
  ident.OemCode[0] = 'X';  // bytes after the field take no part
  EXPECT_TRUE(FwLib->IsBootRevision(ident.Revision));
}

// Runs the library against a simulated drive and records its waits instead of sleeping. A test
// calls Start before anything else, since Commands and the log need sim.
class DiscAndMode : public testing::Test {
 protected:
  void SetUp() override {
    // The lambda needs no capture because pauses is static.
    Pause = [](DWORD ms) { pauses.push_back(ms); };
    // The static list outlives each fixture object; without this, a test would also count the
    // waits of the one before.
    pauses.clear();
  }
  // Pause and DriveCount are globals, so both are put back before the next test, and before the
  // members holding the simulated drive are destroyed.
  void TearDown() override {
    Pause = &Sleep;
    DriveCount = 0;
  }
  // Returns void because ASSERT_EQ requires it. The drive must exist before cdroms takes its
  // pointer, and both before the search, whose single find the tests address as index 0.
  void Start(std::vector<std::string> arguments) {
    sim = std::make_unique<SimDrive>(dir.path(), "e", arguments);
    cdroms = std::make_unique<ScopedCdDrives>(std::vector<std::pair<char, const SimDrive*>>{{'e', sim.get()}});
    ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  }
  size_t Commands(const std::string& prefix) {
    size_t n = 0;
    // rfind from position 0 matches only at the start of a line, so a prefix can leave out the
    // status at its end; each match adds 1.
    for (const auto& line : sim->LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Members are destroyed in reverse order: cdroms lets go of its pointer before sim ends, and the
  // folder goes last.
  TempDir dir;
  ScopedEnv version{"MOVAREK_WINVER", std::nullopt};
  std::unique_ptr<SimDrive> sim;
  std::unique_ptr<ScopedCdDrives> cdroms;
  static inline std::vector<DWORD> pauses;
};

// Six zero bytes are the SCSI TEST UNIT READY command. Five commands with five waits mean that the
// last failed try is followed by a wait too, 500 ms in all.
TEST_F(DiscAndMode, NoDiscTriesFiveTimesAndKeepsTheCode) {
  Start({});
  EXPECT_EQ(FwLib->CheckDiscLoaded(0, RES_NEED), RES_NEED);
  EXPECT_EQ(Commands("00 00 00 00 00 00 none 0"), 5u);
  EXPECT_EQ(pauses, std::vector<DWORD>(5, 100));
}

// The code passed in is replaced even though it was already a refusal, and no wait follows a
// command that succeeds.
TEST_F(DiscAndMode, LoadedDiscAnswersAtTheFirstCommand) {
  Start({"--disc"});
  EXPECT_EQ(FwLib->CheckDiscLoaded(0, RES_OLD_VERSION), RES_REMOVE_DISC);
  EXPECT_EQ(Commands("00 00 00 00 00 00 none 0"), 1u);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(DiscAndMode, DownloadModeFollowsTheBootRewriteBit) {
  Start({});
  // Other flags are set here on purpose, to show that they leave byte 5 of the command at 00.
  EXPECT_EQ(FwLib->ApplyDownloadMode(0, OPT_NOCHECK | OPT_BOOT_IMAGE), CMD_OK);
  EXPECT_EQ(FwLib->ApplyDownloadMode(0, OPT_BOOT_REWRITE), CMD_OK);
  auto log = sim->LogLines();
  // One line precedes those of the two calls, so a size of 3 shows that each sent a single
  // command. ASSERT guards the indexes below.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "FF 00 04 00 00 00 00 00 00 00 00 5A none 0 GOOD");
  // Counted from 0, byte 5 is the only one that differs from the line before: 01 with
  // OPT_BOOT_REWRITE, 00 without.
  EXPECT_EQ(log[2], "FF 00 04 00 00 01 00 00 00 00 00 5A none 0 GOOD");
}

}  // namespace
