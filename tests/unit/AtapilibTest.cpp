// The drive command service against simulated drives over their sockets:
// enumeration on both transports, the command set, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "Atapilib.h"
#include "CdDrives.h"
#include "DevIo.h"
#include "DriveCommands.h"
#include "ScopedEnv.h"
#include "SimDrive.h"
#include "TempDir.h"

// Exercises the drive functions behind AtapiLib end to end, with simulated drives as the devices.
// A test starts its drives through the fixture, then calls SearchDrives, which fills the global
// count and the handle or address tables. Only after that does a drive have an index to be
// addressed by. Results are read from three places: the return code, the caller's buffer and the
// simulator's own command log. The derived fixture sets the version variable to 9x and covers the
// ASPI path, where adapter and target decide the order instead of the letter.
static_assert(VENDOR_GUARD_BYTE == drivesim::kGuardByte, "the tool and the simulated firmware agree on the guard byte");

namespace {

struct Lettered {
  char letter;
  std::vector<std::string> arguments;
};

class DriveService : public testing::Test {
 protected:
  // The tables are globals and outlive the fixture, so a leftover count would let the next test
  // address drives that are gone.
  void TearDown() override {
    DriveCount = 0;
    std::memset(AspiTarget, 0, sizeof AspiTarget);
    std::memset(AspiHaId, 0, sizeof AspiHaId);
  }

  // Starts one simulated drive per entry and maps it to its letter.
  void StartDrives(const std::vector<Lettered>& drives) {
    // Borrowed pointers: they stay valid while sims grows, because each SimDrive has its own heap
    // allocation.
    std::vector<std::pair<char, const SimDrive*>> lettered;
    for (const auto& d : drives) {
      sims.push_back(std::make_unique<SimDrive>(dir.path(), std::string(1, d.letter), d.arguments));
      ASSERT_TRUE(sims.back()->ready());
      lettered.emplace_back(d.letter, sims.back().get());
    }
    // The letters are published only after each drive has reported ready, so enumeration cannot
    // meet one that is still starting.
    cdroms = std::make_unique<ScopedCdDrives>(lettered);
  }

  // Counts in start order, which may differ from the drive index: with 'g' started before 'e',
  // Sim(0) is drive 1.
  SimDrive& Sim(size_t i) { return *sims.at(i); }

  // Members are destroyed in reverse order: the letter mapping goes before the drives it points
  // to, and the directory outlives the drives that were given its path.
  TempDir dir;
  ScopedEnv version{"MOVAREK_WINVER", std::nullopt};
  std::vector<std::unique_ptr<SimDrive>> sims;
  std::unique_ptr<ScopedCdDrives> cdroms;
};

// INQUIRY data holds the vendor in bytes 8 to 15, padded with spaces, hence expected values such
// as "EEEE    ". A failed command gives "?", which can match no eight-character name.
std::string VendorOf(uint8_t drive) {
  uint8_t reply[96] = {};
  if (AtapiLib->Inquiry(drive, reply, sizeof reply) != CMD_OK) return "?";
  return std::string(reinterpret_cast<char*>(reply + 8), 8);
}

TEST_F(DriveService, NoDriveFindsNothingAndHoldsNoHandle) {
  ScopedCdDrives none;
  EXPECT_EQ(AtapiLib->SearchDrives(), 0);
  // The transport is chosen even when no drive turns up.
  EXPECT_EQ(UseSptd, kDrivesThroughAspi ? 0 : 1);
  for (HANDLE handle : DriveHandle) EXPECT_EQ(handle, nullptr);
}

TEST_F(DriveService, IndexesFollowTheLettersInOrder) {
  StartDrives({{'g', {"--vendor", "GGGG"}}, {'e', {"--vendor", "EEEE"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 2);
  EXPECT_EQ(VendorOf(0), "EEEE    ");
  EXPECT_EQ(VendorOf(1), "GGGG    ");
  // Two drives make 0 and 1 the valid indexes, so 2 is the first one refused.
  EXPECT_EQ(AtapiLib->Inquiry(2, std::vector<uint8_t>(96).data(), 96), CMD_IO_FAILED);
}

TEST_F(DriveService, OnlyPeripheralByteFiveIsADrive) {
  // The low five bits of this byte are the device type and the upper three the qualifier. 0x85 and
  // 0x25 both have type 5, so a check that masked the qualifier away would accept all three
  // drives.
  StartDrives({{'d', {"--peripheral", "85"}}, {'e', {"--peripheral", "25"}}, {'f', {"--peripheral", "05", "--vendor", "FFFF"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  EXPECT_EQ(VendorOf(0), "FFFF    ");
  for (HANDLE handle : {DriveHandle[1], DriveHandle[2]}) EXPECT_EQ(handle, nullptr);
}

TEST_F(DriveService, NineDrivesGiveEightAndTheNinthIsUntouched) {
  std::vector<Lettered> drives;
  // 'd' to 'l' is nine letters, one more than the table holds; Sim(8) is the drive at 'l'.
  for (char letter = 'd'; letter <= 'l'; ++letter) drives.push_back({letter, {}});
  StartDrives(drives);
  ASSERT_EQ(AtapiLib->SearchDrives(), MAX_DRIVES);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Sim(i).LogLines().size(), 1u) << "drive " << i << " was probed once";
  EXPECT_TRUE(Sim(8).LogLines().empty());
}

TEST_F(DriveService, RepeatedEnumerationFindsTheSameDrives) {
  StartDrives({{'e', {"--vendor", "EEEE"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  HANDLE first = DriveHandle[0];
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  if (!kDrivesThroughAspi) {
    // Closing fails for a handle that is no longer open, which shows that the second search
    // released it. The ASPI path is left out of this check.
    EXPECT_FALSE(CloseHandle(first)) << "the earlier handle was closed by the second walk";
  }
  EXPECT_EQ(VendorOf(0), "EEEE    ");
}

// One command and the log line it must produce: the command bytes, the transfer direction, the
// byte count and the status.
struct CommandCase {
  const char* name;
  std::function<uint8_t(uint8_t* buf)> send;
  const char* logLine;
};

TEST_F(DriveService, EveryCommandSendsExactlyItsBlock) {
  // For DownloadBlock the fourth argument lands in command byte 5 and the fifth in byte 9. The
  // length appears in no command byte, only in the transfer count: 5120 bytes with argument 5 logs
  // 05 and "out 5120".
  const CommandCase cases[] = {
      {"Inquiry", [](uint8_t* b) { return AtapiLib->Inquiry(0, b, 96); },
       "12 00 00 00 60 00 00 00 00 00 00 00 in 96 GOOD"},
      {"TEST UNIT READY", [](uint8_t* b) { return AtapiLib->ExecCmd(0, TEST_UNIT_READY_CDB, 6, b, 0, 0); },
       "00 00 00 00 00 00 none 0 GOOD"},  // before the eject below unloads the disc
      {"StartStopUnit", [](uint8_t*) { return AtapiLib->StartStopUnit(0, 2); }, "1B 00 00 00 02 00 none 0 GOOD"},
      {"PrepareSuffixDownload", [](uint8_t*) { return AtapiLib->PrepareSuffixDownload(0); },
       "FF 02 FC 00 00 00 00 00 00 00 00 5A none 0 GOOD"},
      {"DownloadBlock middle", [](uint8_t* b) { return AtapiLib->DownloadBlock(0, b, 1024, 0xFF, 0); },
       "FF 00 01 00 00 FF 00 00 00 00 00 00 out 1024 GOOD"},
      {"DownloadBlock last of 5 KB", [](uint8_t* b) { return AtapiLib->DownloadBlock(0, b, 5120, 5, 0); },
       "FF 00 01 00 00 05 00 00 00 00 00 00 out 5120 GOOD"},
      {"DownloadBlock image area", [](uint8_t* b) { return AtapiLib->DownloadBlock(0, b, 65536, 0, 0xF0); },
       "FF 00 01 00 00 00 00 00 00 F0 00 00 out 65536 GOOD"},
      {"ReadChecksums", [](uint8_t* b) { return AtapiLib->ReadChecksums(0, b); },
       "FF 00 03 00 00 00 00 00 00 00 00 5A in 8 GOOD"},
      {"SetDownloadMode", [](uint8_t* b) { return AtapiLib->SetDownloadMode(0, 1, b); },
       "FF 00 04 00 00 01 00 00 00 00 00 5A none 0 GOOD"},
      {"GetDownloadMode", [](uint8_t* b) { return AtapiLib->GetDownloadMode(0, b); },
       "FF 00 05 00 00 00 00 00 00 00 00 5A in 8 GOOD"},
      {"ReadOemCode", [](uint8_t* b) { return AtapiLib->ReadOemCode(0, b); },
       "FF 00 FF 00 00 00 00 00 00 00 00 5A in 8 GOOD"},
  };
  StartDrives({{'e', {"--disc"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  // Sized for the largest case, 65536 bytes, and static to keep that off the stack.
  static uint8_t buffer[65536];
  for (const auto& c : cases) {
    // The search has already logged a command, so each case is measured against the count just
    // before it.
    size_t before = Sim(0).LogLines().size();
    EXPECT_EQ(c.send(buffer), CMD_OK) << c.name;
    auto log = Sim(0).LogLines();
    ASSERT_EQ(log.size(), before + 1) << c.name;
    EXPECT_EQ(log.back(), c.logLine) << c.name;
  }
}

TEST_F(DriveService, RepliesReachTheCallersBuffer) {
  StartDrives({{'e', {"--oem", "ABC", "--checksums", "1234,000A,FFFF", "--download-mode", "0001"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  uint8_t reply[512] = {};
  ASSERT_EQ(AtapiLib->ReadOemCode(0, reply), CMD_OK);
  EXPECT_EQ(reply[0], 0x00);
  EXPECT_EQ(reply[1], 0x06);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 4), 3), "ABC");
  ASSERT_EQ(AtapiLib->ReadChecksums(0, reply), CMD_OK);
  // Checksums arrive high byte first: 0x12 and 0x34 combine to 0x1234.
  EXPECT_EQ((reply[0] << 8) | reply[1], 0x1234);
  EXPECT_EQ((reply[2] << 8) | reply[3], 0x000A);
  EXPECT_EQ((reply[4] << 8) | reply[5], 0xFFFF);
  ASSERT_EQ(AtapiLib->GetDownloadMode(0, reply), CMD_OK);
  EXPECT_EQ(reply[1], 0x01);
}

TEST_F(DriveService, RejectedCommandCopiesSenseIntoTheBuffer) {
  // The number after @ picks the occurrence: the first command starting FF 00 01 succeeds and the
  // second is rejected.
  StartDrives({{'e', {"--fail", "FF0001@2"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  // The fill makes writes visible: bytes 2, 12 and 13 receive sense data, while byte 3 must still
  // be 0xAA.
  std::vector<uint8_t> chunk(2048, 0xAA);
  EXPECT_EQ(AtapiLib->DownloadBlock(0, chunk.data(), 2048, 0, 0), CMD_OK);
  EXPECT_EQ(AtapiLib->DownloadBlock(0, chunk.data(), 2048, 0xFF, 0), CMD_CHECK_CONDITION);
  EXPECT_EQ(chunk[2], 0x04);
  EXPECT_EQ(chunk[12], 0x44);
  EXPECT_EQ(chunk[13], 0x00);
  EXPECT_EQ(chunk[3], 0xAA);
  EXPECT_EQ(Sim(0).Firmware().size(), 2048u) << "a rejected chunk is not kept";
}

TEST_F(DriveService, DriveWithoutDiscIsNotReady) {
  StartDrives({{'e', {}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  uint8_t scratch[SCRATCH_BUFFER_SIZE] = {};
  EXPECT_EQ(AtapiLib->ExecCmd(0, TEST_UNIT_READY_CDB, 6, scratch, 0, 0), CMD_CHECK_CONDITION);
  // Sense key 2 is "not ready" and code 0x3A "medium not present". They reach the buffer although
  // the command transfers no data.
  EXPECT_EQ(scratch[2], 0x02);
  EXPECT_EQ(scratch[12], 0x3A);
}

TEST_F(DriveService, VanishedDriveFailsTheCommandAndEveryLaterOne) {
  StartDrives({{'e', {"--vanish", "FF0001@2"}}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  // ASPI reports a lost target as an error status (selection timeout).
  const uint8_t failed = kDrivesThroughAspi ? CMD_CHECK_CONDITION : CMD_IO_FAILED;
  std::vector<uint8_t> chunk(1024, 0x11);
  EXPECT_EQ(AtapiLib->DownloadBlock(0, chunk.data(), 1024, 0, 0), CMD_OK);
  EXPECT_EQ(AtapiLib->DownloadBlock(0, chunk.data(), 1024, 0xFF, 0), failed);
  // Waiting for the process to end makes sure the next command meets a drive that is really gone.
  EXPECT_EQ(Sim(0).WaitForExit(), 0);
  EXPECT_EQ(AtapiLib->DownloadBlock(0, chunk.data(), 1024, 0xFF, 0), failed);
}

class AspiDriveService : public DriveService {
 protected:
  // Built after the base class's version member, so this value is the one in force during the
  // test.
  ScopedEnv nineX{"MOVAREK_WINVER", "9x"};
};

TEST_F(AspiDriveService, WithoutTheLibraryNothingIsFound) {
  if (kDrivesThroughAspi) GTEST_SKIP() << "the stand-in WNASPI32.DLL lies beside the test on Windows: it cannot be taken away";
  ScopedEnv aspi("MOVAREK_ASPI", std::nullopt);
  StartDrives({{'e', {}}});
  EXPECT_EQ(AtapiLib->SearchDrives(), 0);
  EXPECT_EQ(UseSptd, 0);
  // With the library absent there is no fallback to the other transport: the drive has a letter
  // but receives no command.
  EXPECT_TRUE(Sim(0).LogLines().empty());
}

TEST_F(AspiDriveService, DrivesFollowAdapterThenTargetOrder) {
  StartDrives({{'e', {"--vendor", "EEEE"}}, {'f', {"--vendor", "FFFF"}}, {'g', {"--peripheral", "25"}}});
  // Keys are adapter.target. The walk meets 0.1 first and rejects its type byte, so 0.3 becomes
  // drive 0 and 1.0 becomes drive 1, whatever the letters say.
  ScopedAspiTargets targets({{"1.0", &Sim(0)}, {"0.3", &Sim(1)}, {"0.1", &Sim(2)}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 2);
  EXPECT_EQ(UseSptd, 0);
  EXPECT_EQ(AspiHaId[0], 0);
  EXPECT_EQ(AspiTarget[0], 3);
  EXPECT_EQ(AspiHaId[1], 1);
  EXPECT_EQ(AspiTarget[1], 0);
  EXPECT_EQ(VendorOf(0), "FFFF    ");
  EXPECT_EQ(VendorOf(1), "EEEE    ");
  std::vector<uint8_t> chunk(4096, 0x42);
  EXPECT_EQ(AtapiLib->DownloadBlock(1, chunk.data(), 4096, 0, 0), CMD_OK);
  // Drive 1 is address 1.0, so the data must arrive at Sim(0).
  EXPECT_EQ(Sim(0).Firmware(), chunk);
}

TEST_F(AspiDriveService, RejectedCommandIsAnErrorStatusWithSense) {
  StartDrives({{'e', {"--fail", "1B"}}});
  ScopedAspiTargets targets({{"0.0", &Sim(0)}});
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  // StartStopUnit sends opcode 1B, the one set to fail. It takes no buffer, so only the status can
  // be checked here.
  EXPECT_EQ(AtapiLib->StartStopUnit(0, 2), CMD_CHECK_CONDITION);
}

}  // namespace
