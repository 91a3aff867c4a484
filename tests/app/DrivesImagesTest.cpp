// Drive identities and the drive list, firmware images, result codes and
// reports, the compatibility pass.
#ifndef _WIN32
#include <unistd.h>  // geteuid
#endif

#include <fstream>

#include "FirmwareImage.h"
#include "MainWindowFixture.h"
#include "TestFiles.h"

namespace {

using DriveList = MainWindowTest;

// Each row gives a simulated drive's arguments and the record ReadDriveIdent must build from them;
// a null model or revision is left unchecked. The model is 24 characters: the vendor padded to 8,
// then the product padded to 16. An invalid or failed OEM reply falls back to the vendor-specific
// text and leaves the flag at 0. Both sources are upper-cased, so "abc" and "xyz" come out as
// "ABC" and "XYZ". The vendor KELDRUM takes its product and revision from the vendor-specific text
// instead, but only in capitals: "keldrum" keeps its INQUIRY fields.
TEST_F(DriveList, IdentityComesFromTheOemReplyAndInquiry) {
  struct {
    std::vector<std::string> arguments;
    const char* model;
    const char* revision;
    const char* oem;
    uint8_t fromVendorCmd;
  } cases[] = {
      {{"--vendor", "QV", "--product", "DVD-RW QS8", "--revision", "1.05", "--oem", "ABC",
        "--vendor-specific", "XYZ"},
       "QV      DVD-RW QS8      ", "1.05", "ABC", 1},
      {{"--oem", "ABC", "--oem-reply", "invalid", "--vendor-specific", "XYZ"}, nullptr, nullptr, "XYZ", 0},
      {{"--oem", "ABC", "--oem-reply", "fail", "--vendor-specific", "XYZ"}, nullptr, nullptr, "XYZ", 0},
      {{"--oem", "abc"}, nullptr, nullptr, "ABC", 1},
      {{"--oem-reply", "invalid", "--vendor-specific", "xyz"}, nullptr, nullptr, "XYZ", 0},
      {{"--vendor", "KELDRUM", "--vendor-specific", "ABCDEFGHIJKLMNOP0.99"}, "QuolcorpABCDEFGHIJKLMNOP", "0.99",
       "QV1", 1},
      {{"--vendor", "keldrum", "--product", "X", "--revision", "2.00"}, "keldrum X               ", "2.00", "QV1", 1},
  };
  for (const auto& c : cases) {
    // Drives of the previous row have to go first, or the search would find more than the one
    // expected here.
    sims.clear();
    StartDrives({c.arguments});
    ASSERT_EQ(AtapiLib->SearchDrives(), 1);
    // Zeroing the record keeps text of the previous row from passing for a result of this one.
    std::memset(&form->Drives[0], 0, sizeof(DriveIdent));
    ASSERT_EQ(form->ReadDriveIdent(0), 1);
    const DriveIdent& d = form->Drives[0];
    if (c.model) {
      EXPECT_EQ(std::string(d.Model), c.model);
    }
    if (c.revision) {
      EXPECT_EQ(std::string(d.Revision), c.revision);
    }
    EXPECT_EQ(std::string(d.OemCode), c.oem) << c.arguments[0];
    EXPECT_EQ(form->OemFromVendorCmd, c.fromVendorCmd) << c.arguments[0];
  }
}

// The vendor-specific text holds 16 product characters and then 4 of revision, here '1', '.', '2'
// and 0x7f. The FC code is the last two of those four, and 0x7f shows that it is copied as a raw
// byte. Exactly one pause of 100 is expected for the whole read.
TEST_F(DriveList, KeldrumFcCodeAndPauseBetweenTheTwoCommands) {
  StartDrives({{"--vendor", "KELDRUM", "--vendor-specific", "ABCDEFGHIJKLMNOP1.2\x7f"}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  ASSERT_EQ(form->ReadDriveIdent(0), 1);
  EXPECT_EQ(form->Drives[0].FcCode[0], '2');
  EXPECT_EQ(form->Drives[0].FcCode[1], 0x7f);
  EXPECT_EQ(pauses, std::vector<DWORD>{100});
}

// OemFromVendorCmd is one flag on the form, not one per drive. The first drive answers the OEM
// command and would leave 1, but the second is read after it and leaves 0.
TEST_F(DriveList, OemFlagDescribesTheDriveReadLast) {
  StartDrives({{"--oem", "QV1"}, {"--oem-reply", "invalid"}});
  EXPECT_EQ(form->RefreshDriveList(), 2);
  EXPECT_EQ(form->OemFromVendorCmd, 0);
  EXPECT_EQ(Cell(1, 2), " ");
  EXPECT_FALSE(form->ListViewDrvInfo->Items->Item[1]->Checked);
}

TEST_F(DriveList, NoDriveLeavesOneRowTheMessageAndE3) {
  form->Flags = OPT_LIVE;
  EXPECT_EQ(form->RefreshDriveList(), 0);
  ASSERT_EQ(form->ListViewDrvInfo->Items->Count, 1);
  EXPECT_EQ(Cell(0, 0), "Drive Can't be found.");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Drive Can't be found."});
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"E3"});
  EXPECT_EQ(form->State, RES_DRIVE_NOT_FOUND);
  EXPECT_TRUE(ends.empty());
}

// Rows follow the drive index, so the result is not a count of readable drives. With drives 0 and
// 2 unreadable and 1 readable it is 2: row 0 stays blank to keep drive 1 at its index, while the
// unreadable drive at the end gets no row.
TEST_F(DriveList, AnUnreadableDriveKeepsItsPlace) {
  // The probe of the enumeration works; the identity's INQUIRY does not.
  StartDrives({{"--fail", "120000006000"}, {"--vendor", "FFFF", "--revision", "1.00"}, {"--fail", "120000006000"}});
  EXPECT_EQ(form->RefreshDriveList(), 2);
  ASSERT_EQ(form->ListViewDrvInfo->Items->Count, 2);
  EXPECT_EQ(Cell(0, 0), "");
  EXPECT_EQ(Cell(1, 0).substr(0, 4), "FFFF");
  EXPECT_EQ(Cell(1, 1), "1.00");

  // Even a pass that accepts every drive leaves the unread one alone.
  form->Flags = OPT_NOCHECK;
  form->State = RES_NO_DRIVE;
  form->RunCompatibilityPass(2);
  EXPECT_FALSE(form->ListViewDrvInfo->Items->Item[0]->Checked);
  EXPECT_EQ(form->DriveSelected[0], 0);
  EXPECT_TRUE(form->ListViewDrvInfo->Items->Item[1]->Checked);
  EXPECT_EQ(Cell(1, 2), "(NEED)");
}

// A drive that is found but can't be read differs from no drive at all: no placeholder row, no
// message, and State keeps the value set beforehand.
TEST_F(DriveList, NoneReadableLeavesTheListEmpty) {
  StartDrives({{"--fail", "120000006000"}});
  form->State = RES_NEED;
  EXPECT_EQ(form->RefreshDriveList(), 0);
  EXPECT_EQ(form->ListViewDrvInfo->Items->Count, 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(form->State, RES_NEED);
}

TEST_F(DriveList, AuthorityIsNotAskedOnTheNineXFamily) {
  ScopedEnv nineX("MOVAREK_WINVER", "9x");
  EXPECT_TRUE(form->CheckAuthority());
}

TEST_F(DriveList, RootHoldsTheAdministratorsGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "the Linux layer's rule for root; on Windows the group is the system's";
#else
  EXPECT_EQ(form->CheckAuthority(), geteuid() == 0);
#endif
}

// Images on disk, judged by the size rule.
class Images : public MainWindowTest {
 protected:
  // Writes the bytes to the fixture's folder and loads them by bare name. Returns the loader's own
  // result, 1 for accepted and 0 for refused.
  int32_t Load(const std::vector<uint8_t>& bytes) {
    WriteFile(Path("image.bin"), bytes);
    return form->LoadFirmwareFile(u"image.bin");
  }
};

// An image must be (cmdCount - 1) full blocks plus the last chunk: 33 * 62 KB + 2 KB = 2048 KB in
// the worked example. The size of the last chunk is held in one byte, which the log lines show:
// 256 KB wraps to 0, and an image 63 KB short of its full blocks gives 256 - 63 = 193.
TEST_F(Images, SizeRuleAcceptsWholeChunkingsOnly) {
  struct {
    const char* name;
    uint8_t blockKB, cmdCount;
    uint32_t lastKB;
    int extraBytes;
    int32_t result;
    const char* logLine;
  } cases[] = {
      {"worked example", 62, 34, 2, 0, 1, nullptr},
      {"one byte more", 62, 34, 2, 1, 0, "63488b 2Kb 34Cmd"},
      {"last chunk of 0 KB", 62, 34, 0, 0, 1, nullptr},
      {"remainder of 256 KB", 10, 3, 256, 0, 0, "10240b 0Kb 3Cmd"},
      {"smaller than the full chunks", 62, 34, 0, -63 * 1024, 0, "63488b 193Kb 34Cmd"},
      {"one command", 32, 1, 20, 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    ImageSpec layout;
    layout.blockKB = c.blockKB;
    layout.cmdCount = c.cmdCount;
    layout.lastKB = c.lastKB;
    auto bytes = MakeFirmwareImage(layout);
    // Bytes are added or cut at the front because the identity block is found by its distance from
    // the end of the file.
    if (c.extraBytes > 0) bytes.insert(bytes.begin(), static_cast<size_t>(c.extraBytes), 0);
    if (c.extraBytes < 0) bytes.erase(bytes.begin(), bytes.begin() + (-c.extraBytes));
    form->Flags = OPT_LIVE;
    form->AutorunMode = 1;
    backend->Forms.clear();
    std::remove(Path("MOVAREK.TMP").c_str());
    EXPECT_EQ(Load(bytes), c.result) << c.name;
    EXPECT_EQ(form->FwFileSize, c.result ? static_cast<int32_t>(bytes.size()) : 0) << c.name;
    // A refused image also clears AutorunMode; an accepted one leaves the 1 set above.
    EXPECT_EQ(form->AutorunMode, c.result) << c.name;
    std::vector<std::string> log{"P2"};
    if (c.logLine) log.push_back(c.logLine);
    EXPECT_EQ(TraceLog(), log) << c.name;
    EXPECT_EQ(Messages().size(), c.result ? 0u : 1u) << c.name;
    if (!c.result) {
      EXPECT_EQ(Messages()[0], "File Open Fail (No Flash File) !!\n");
    }
  }
}

TEST_F(Images, IdentityBlockSetsRecordChunkingAndBits) {
  ImageSpec layout;
  layout.vendor = "QV";
  layout.product = "DVD-RW QS8";
  layout.revision = "1.07";
  layout.oemCode = "qj5";
  layout.oemCheck = 4;
  layout.fcMarker = "FC";
  layout.fcCode[0] = 0x12;
  layout.fcCode[1] = 0x34;
  ASSERT_EQ(Load(MakeFirmwareImage(layout)), 1);
  EXPECT_EQ(std::string(form->FwIdent.Model), "QV      DVD-RW QS8      ");
  EXPECT_EQ(std::string(form->FwIdent.Revision), "1.07");
  EXPECT_EQ(std::string(form->FwIdent.OemCode), "QJ5");
  EXPECT_EQ(form->FwIdent.FcCode[0], 0x12);
  EXPECT_EQ(form->Flags & (OPT_FC_IMAGE | OPT_OEM_CHECK | OPT_BOOT_IMAGE), OPT_FC_IMAGE | OPT_OEM_CHECK);
  EXPECT_EQ(form->BlockKB, 62);
  EXPECT_EQ(form->CmdCount, 34);

  // The second load must clear both bits set by the first. 5 still contains the bit of 4, so the
  // check compares the whole value instead of masking it, and the "FC" marker is case-sensitive.
  layout.oemCheck = 5;
  layout.fcMarker = "fc";
  ASSERT_EQ(Load(MakeFirmwareImage(layout)), 1);
  EXPECT_EQ(form->Flags & (OPT_FC_IMAGE | OPT_OEM_CHECK), 0u);
}

// A file of exactly 65536 bytes counts as a boot image and is accepted although its filler
// describes no valid chunking. One byte more brings back the size rule, which refuses it and
// clears the bit.
TEST_F(Images, BootImageAndRelocatedBlock) {
  std::vector<uint8_t> boot(65536, 0x11);
  std::memcpy(boot.data() + 65536 - 48, "BOOTVEND", 8);
  EXPECT_EQ(Load(boot), 1);
  EXPECT_TRUE(form->Flags & OPT_BOOT_IMAGE);
  EXPECT_EQ(std::string(form->FwIdent.Model).substr(0, 8), "BOOTVEND");

  std::vector<uint8_t> notBoot(65537, 0x11);
  EXPECT_EQ(Load(notBoot), 0);
  EXPECT_FALSE(form->Flags & OPT_BOOT_IMAGE);

  // Last 48 bytes start with 0xFF: the block lies 64 KiB before them.
  std::vector<uint8_t> relocated(70000, 0x22);
  // 65584 is 65536 + 48, so the relocated block starts at offset 4416 of the 70000 bytes.
  std::memcpy(relocated.data() + 70000 - 65584, "RELOC   ", 8);
  relocated[70000 - 48] = 0xFF;
  Load(relocated);
  EXPECT_EQ(std::string(form->FwIdent.Model).substr(0, 8), "RELOC   ");

  // Too short to look 64 KiB back: the last 48 bytes stand.
  std::vector<uint8_t> shortFile(65583, 0x22);
  // 65583 is one byte less than the 65584 needed to look back, so the 0xFF itself becomes the
  // first model byte.
  shortFile[65583 - 48] = 0xFF;
  Load(shortFile);
  EXPECT_EQ(static_cast<uint8_t>(form->FwIdent.Model[0]), 0xFF);
}

// 47 bytes is one short of an identity block. The good image loaded first fills the fields, so the
// zeros checked below prove that the refusal wiped them.
TEST_F(Images, FileWithoutIdentityBlockIsRefusedAndKeepsNothingOld) {
  ImageSpec layout;
  ASSERT_EQ(Load(MakeFirmwareImage(layout)), 1);
  form->Flags |= OPT_LIVE;
  std::remove(Path("MOVAREK.TMP").c_str());
  EXPECT_EQ(Load(std::vector<uint8_t>(47, 0x41)), 0);
  EXPECT_EQ(form->FwFileSize, 0);
  EXPECT_EQ(form->CmdCount, 0);
  EXPECT_EQ(form->BlockKB, 0);
  EXPECT_EQ(form->FwIdent.Model[0], 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Open Fail (No Flash File) !!\n"});
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"P2"});
}

// Unlike a refused image, a file that can't be opened leaves the flags as they were and gives
// neither a message nor a log line; only the old size is dropped.
TEST_F(Images, MissingFileChangesNothingButTheSize) {
  form->FwFileSize = 1234;
  form->Flags = OPT_LIVE | OPT_FC_IMAGE;
  EXPECT_EQ(form->LoadFirmwareFile(u"nothing.bin"), 0);
  EXPECT_EQ(form->FwFileSize, 0);
  EXPECT_TRUE(form->Flags & OPT_FC_IMAGE);
  EXPECT_TRUE(TraceLog().empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Images, VersionsAndFileLine) {
  std::memcpy(form->Drives[1].Revision, "1.02", 4);
  std::memcpy(form->FwIdent.Revision, "1.05", 4);
  form->FwFileName = u"C:\\fw\\new_fw.bin";
  // 1023 bytes over 2048 KB is the most that still shows as 2048 K, since the size is rounded
  // down.
  form->FwFileSize = 2097152 + 1023;
  form->ShowDriveVersions(1);
  EXPECT_EQ(form->LabelCurVerInfo->Caption.ToUtf8(), "1.02");
  EXPECT_EQ(form->LabelNewVerInfo->Caption.ToUtf8(), "1.05");
  EXPECT_EQ(form->StaticTextDnFileInfo->Caption.ToUtf8(), "NEW_FW.BIN (2048 K)");
  EXPECT_EQ(form->LabelStatusInfo->Caption.ToUtf8(), "Ready");
  // After the reset the version label holds a single space, not an empty string.
  form->ResetFileDisplay();
  EXPECT_EQ(form->LabelCurVerInfo->Caption.ToUtf8(), " ");
  EXPECT_EQ(form->StaticTextDnFileInfo->Caption.ToUtf8(), "Not Open");
  EXPECT_EQ(form->FwFileSize, 0);
}

}  // namespace
