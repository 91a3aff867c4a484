// The simulated drive and its ASPI library, exercised as the programs use
// them: drivesim runs as a process and is reached through its socket.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wnaspi32.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DriveCommands.h"
#include "ProgramRun.h"
#include "SimDrive.h"
#include "TempDir.h"

namespace {

using drivesim::Direction;
using drivesim::Reply;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Taken from the drive's own header, so the blocks built here follow its default guard;
// GuardByteCanBeChosen is the test that starts a drive with another one.
constexpr uint8_t kGuard = drivesim::kGuardByte;
// Differs from the good status, so Answer cannot report a lost reply as GOOD.
constexpr uint8_t kNoReply = 0xFF;  // status of a Reply that never came

// Builds a 12-byte vendor block: 0xFF, two identifying bytes, a parameter in byte 5 and the guard
// in byte 11. VendorBlock(0x00, 0x04, 1) asks for download mode 1. Passing byte11 explicitly is
// how the tests make a block with a wrong guard.
Bytes VendorBlock(uint8_t id1, uint8_t id2, uint8_t byte5 = 0, uint8_t byte11 = kGuard) {
  return {0xFF, id1, id2, 0, 0, byte5, 0, 0, 0, 0, 0, byte11};
}
// A chunk block has zero where the other vendor blocks carry the guard; the drive rejects a chunk
// that does carry it. Byte 5 holds the position: 0x00 starts a download, 0xFF continues it, and
// the tests end one with 0x01 or 0x03.
Bytes ChunkBlock(uint8_t mode) { return VendorBlock(0x00, 0x01, mode, 0x00); }
// The allocation length sits in byte 4 in both the 12-byte and the 6-byte form, and it limits the
// reply independently of the length given in the request.
Bytes Inquiry12(uint8_t allocation) { return {0x12, 0, 0, 0, allocation, 0, 0, 0, 0, 0, 0, 0}; }
Bytes Inquiry6(uint8_t allocation) { return {0x12, 0, 0, 0, allocation, 0}; }
const Bytes kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const Bytes kEject = {0x1B, 0, 0, 0, 0x02, 0};
const Bytes kReadChecksums = VendorBlock(0x00, 0x03);
const Bytes kGetDownloadMode = VendorBlock(0x00, 0x05);
const Bytes kReadOemCode = VendorBlock(0x00, 0xFF);
const Bytes kPrepareSuffix = VendorBlock(0x02, 0xFC);
Bytes SetDownloadMode(uint8_t value) { return VendorBlock(0x00, 0x04, value); }

// Each byte is seed + 7i modulo 256, so Pattern(3, 1) is 01 08 0F. As 7 is odd, the sequence
// repeats only after 256 bytes, and two different seeds differ at every position, which makes
// swapped, lost or shifted chunks show up in a comparison.
Bytes Pattern(size_t length, uint8_t seed) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Writes bytes in the form the drive's log uses, as in "1B 00 00". The first byte goes without a
// leading space because text is still empty then; the buffer holds a space, two digits and the
// terminator.
std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
    text += hex;
  }
  return text;
}

// Picks sense key, additional code and qualifier out of fixed-format sense data. The mask keeps
// the key and drops the flag bits that share byte 2, so 05, 24 and 00 at offsets 2, 12 and 13 give
// "05/24/00".
std::string SenseText(const Reply& reply) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", reply.sense[2] & 0x0F, reply.sense[12], reply.sense[13]);
  return text;
}

// Gives the half-open range [from, to) as text. Data that ends before `to` gives an empty string,
// so a short reply fails the comparison instead of being read past its end.
std::string Text(const Bytes& data, size_t from, size_t to) {
  return data.size() >= to ? std::string(data.begin() + from, data.begin() + to) : "";
}

// Sends one command over the drive's Unix socket. A missing reply is recorded as a test failure,
// but a Reply with kNoReply is still returned, so the calling test carries on and its own checks
// have something to compare.
Reply Send(const SimDrive& drive, const Bytes& cdb, Direction direction, uint32_t length, Bytes data = {}) {
  auto reply = SendCommand(drive.socketPath(), MakeRequest(cdb, direction, length, std::move(data)));
  if (reply) return *reply;
  ADD_FAILURE() << "no reply to " << Hex(cdb) << ": " << std::strerror(errno);
  Reply none;
  none.scsiStatus = kNoReply;
  return none;
}

// Takes the request length from the data itself, so the two cannot disagree.
Reply SendChunk(const SimDrive& drive, uint8_t mode, const Bytes& data) {
  return Send(drive, ChunkBlock(mode), Direction::Out, static_cast<uint32_t>(data.size()), data);
}

// Reduces a reply to the wording that ends a log line: "GOOD", or "CHECK" with the sense codes.
// Any status other than good takes the second form, kNoReply included.
std::string Answer(const Reply& reply) {
  return reply.scsiStatus == drivesim::kStatusGood ? "GOOD" : "CHECK " + SenseText(reply);
}

// --- the drive process ---------------------------------------------------

struct MalformedCase {
  // Names the case in a failure message; it plays no part in the request.
  const char* what;
  Bytes cdb;
  Direction direction;
  // The direction as the log spells it, needed to build the expected log line.
  const char* directionName;
  uint32_t length;
  // Expected key/code/qualifier: 05/24/00 is an invalid field in a known command, 05/20/00 a
  // command the drive does not know.
  const char* sense;
};

// Each case breaks one rule on guard, block length, direction or data length, or names an unknown
// command. Limits are tried just beyond the edge: 65537 bytes is one more than a chunk may have.
// All cases go to one drive, so the checks after the loop cover what the whole series left behind.
TEST(DriveSimTest, RejectsMalformedBlocksWithoutOtherEffectAndLogsThem) {
  const MalformedCase cases[] = {
      {"checksums without guard", VendorBlock(0x00, 0x03, 0, 0x00), Direction::In, "in", 8, "05/24/00"},
      {"OEM code with another guard", VendorBlock(0x00, 0xFF, 0, kGuard ^ 0xFF), Direction::In, "in", 8, "05/24/00"},
      {"suffix preparation without guard", VendorBlock(0x02, 0xFC, 0, 0x00), Direction::None, "none", 0, "05/24/00"},
      {"download mode without guard", VendorBlock(0x00, 0x04, 1, 0x00), Direction::None, "none", 0, "05/24/00"},
      {"chunk carrying the guard", VendorBlock(0x00, 0x01, 0, kGuard), Direction::Out, "out", 16, "05/24/00"},
      {"12-byte test unit ready", Bytes(12, 0x00), Direction::None, "none", 0, "05/24/00"},
      {"10-byte inquiry", {0x12, 0, 0, 0, 0x60, 0, 0, 0, 0, 0}, Direction::In, "in", 96, "05/24/00"},
      {"6-byte vendor block", {0xFF, 0x00, 0x03, 0, 0, 0}, Direction::In, "in", 8, "05/24/00"},
      {"download mode read as data", kGetDownloadMode, Direction::Out, "out", 8, "05/24/00"},
      {"no-data command with read direction", SetDownloadMode(1), Direction::In, "in", 0, "05/24/00"},
      {"chunk read back", ChunkBlock(0), Direction::In, "in", 16, "05/24/00"},
      {"test unit ready with data", kTestUnitReady, Direction::In, "in", 8, "05/24/00"},
      {"checksums of 14 bytes", kReadChecksums, Direction::In, "in", 14, "05/24/00"},
      {"chunk over 64 KiB", ChunkBlock(0), Direction::Out, "out", 65537, "05/24/00"},
      {"empty chunk", ChunkBlock(0), Direction::Out, "out", 0, "05/24/00"},
      {"inquiry of 256 bytes", Inquiry6(0xFF), Direction::In, "in", 256, "05/24/00"},
      {"READ (10)", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, Direction::In, "in", 2048, "05/20/00"},
      {"vendor command 00 02", VendorBlock(0x00, 0x02), Direction::In, "in", 8, "05/20/00"},
  };
  TempDir dir;
  SimDrive drive(dir.path(), "e");
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = Send(drive, c.cdb, c.direction, c.length);
    EXPECT_EQ(reply.scsiStatus, drivesim::kStatusCheckCondition);
    EXPECT_EQ(SenseText(reply), c.sense);
    EXPECT_TRUE(reply.data.empty());
  }
  // No chunk in the table was acceptable, so no firmware may have been stored.
  EXPECT_TRUE(drive.Firmware().empty());
  // Two rejected cases asked for download mode 1, so eight zero bytes show that neither was
  // applied. This query is itself logged, which accounts for the extra line in the count below.
  EXPECT_EQ(Send(drive, kGetDownloadMode, Direction::In, 8).data, Bytes(8, 0));

  std::vector<std::string> lines = drive.LogLines();
  // Fatal on a mismatch, because the loop below indexes lines by case number.
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MalformedCase& c = cases[i];
    // For the first case the line reads "FF 00 03 00 00 00 00 00 00 00 00 00 in 8 CHECK 05/24/00".
    EXPECT_EQ(lines[i], Hex(c.cdb) + " " + c.directionName + " " + std::to_string(c.length) + " CHECK " + c.sense);
  }
}

// The four texts are given as they appear in the reply, padded with spaces to 8, 16, 4 and 20
// characters, while the arguments are given unpadded.
struct IdentityCase {
  std::vector<std::string> arguments;
  uint8_t peripheral;
  std::string vendor, product, revision, vendorSpecific;
};

TEST(DriveSimTest, InquiryReportsTheConfiguredIdentity) {
  const IdentityCase cases[] = {
      {{}, 0x05, "QV      ", "DVD-RW DRIVE    ", "1.00", std::string(20, ' ')},
      {{"--vendor", "ACME", "--product", "WRITER 9000", "--revision", "2.05", "--vendor-specific", "SN 42",
        "--peripheral", "85"},
       0x85, "ACME    ", "WRITER 9000     ", "2.05", "SN 42               "},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.vendor);
    TempDir dir;
    SimDrive drive(dir.path(), "e", c.arguments);
    // Allocation 0x60 is 96, the same as the request length, so neither cuts the reply.
    Reply reply = Send(drive, Inquiry12(0x60), Direction::In, 96);
    ASSERT_EQ(reply.data.size(), 96u);
    // The argument "85" is read as hexadecimal, hence 0x85 and not 85.
    EXPECT_EQ(reply.data[0], c.peripheral);
    // The top bit of byte 1 marks a removable medium.
    EXPECT_EQ(reply.data[1], 0x80);
    EXPECT_EQ(reply.data[3], 0x02);
    // The additional length counts the bytes after byte 4: 96 - 5 = 91.
    EXPECT_EQ(reply.data[4], 91);
    EXPECT_EQ(Text(reply.data, 8, 16), c.vendor);
    EXPECT_EQ(Text(reply.data, 16, 32), c.product);
    EXPECT_EQ(Text(reply.data, 32, 36), c.revision);
    EXPECT_EQ(Text(reply.data, 36, 56), c.vendorSpecific);
  }
}

// Three limits meet here: the request length, the allocation and the 96 bytes the drive has.
// Inquiry6(0xFF) read with 255 gives 96, Inquiry6(0x24) read with 96 gives 36, and an allocation
// of zero gives a good reply with no data.
TEST(DriveSimTest, InquiryReplyIsCutToTheShorterOfRequestAndAllocation) {
  struct {
    Bytes cdb;
    uint32_t length;
    size_t expected;
  } const cases[] = {
      {Inquiry12(0x60), 36, 36}, {Inquiry6(0x24), 36, 36}, {Inquiry6(0x24), 96, 36},
      {Inquiry6(0xFF), 255, 96}, {Inquiry6(0x05), 255, 5}, {Inquiry12(0x00), 96, 0},
  };
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--vendor", "ACME"});
  // The uncut reply serves as the reference: each shorter one must be an exact prefix of it, with
  // nothing recalculated for the smaller size.
  Bytes full = Send(drive, Inquiry12(0x60), Direction::In, 96).data;
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.cdb) + " reading " + std::to_string(c.length));
    Reply reply = Send(drive, c.cdb, Direction::In, c.length);
    EXPECT_EQ(reply.scsiStatus, drivesim::kStatusGood);
    EXPECT_EQ(reply.data, Bytes(full.begin(), full.begin() + static_cast<long>(c.expected)));
  }
}

// Valid and invalid codes both end in GOOD and differ only in byte 1, 06 against 05, so the status
// alone does not tell them apart. Only "fail" ends in a check condition, and then no data comes
// with it.
TEST(DriveSimTest, OemCodeReplyFollowsItsKind) {
  struct {
    const char* kind;
    std::string answer;
    Bytes data;
  } const cases[] = {
      {"valid", "GOOD", {0x00, 0x06, 0x00, 0x00, 'A', 'B', 'C', 0x00}},
      {"invalid", "GOOD", {0x00, 0x05, 0x00, 0x00, 'A', 'B', 'C', 0x00}},
      {"fail", "CHECK 05/20/00", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    SimDrive drive(dir.path(), "e", {"--oem", "ABC", "--oem-reply", c.kind});
    Reply reply = Send(drive, kReadOemCode, Direction::In, 8);
    EXPECT_EQ(Answer(reply), c.answer);
    EXPECT_EQ(reply.data, c.data);
  }
}

// Covers a complete download and then a second one begun on the same drive, whose first chunk must
// discard what the earlier one stored.
TEST(DriveSimTest, ChunksAreAssembledInOrderAndAFirstChunkRestarts) {
  TempDir dir;
  SimDrive drive(dir.path(), "e");
  // The middle chunk has exactly 65536 bytes, the largest size accepted; the three together make
  // 69608.
  const Bytes first = Pattern(1000, 1), middle = Pattern(65536, 2), last = Pattern(3072, 3);
  EXPECT_EQ(Answer(SendChunk(drive, 0x00, first)), "GOOD");
  EXPECT_EQ(Answer(SendChunk(drive, 0xFF, middle)), "GOOD");
  EXPECT_EQ(Answer(SendChunk(drive, 0x03, last)), "GOOD");
  EXPECT_EQ(drive.Firmware(), Concat({first, middle, last}));

  const Bytes again = Pattern(500, 4), more = Pattern(700, 5);
  // Mode 0x00 starts over, so the result has 500 + 700 = 1200 bytes. No closing chunk follows: the
  // firmware can be read while a download is still open.
  SendChunk(drive, 0x00, again);
  SendChunk(drive, 0xFF, more);
  EXPECT_EQ(drive.Firmware(), Concat({again, more}));

  std::vector<std::string> lines = drive.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "FF 00 01 00 00 00 00 00 00 00 00 00 out 1000 GOOD");
  // The third chunk's mode 03 shows up in byte 5 of the logged block; the chunk's data is not
  // logged, only its length.
  EXPECT_EQ(lines[2], "FF 00 01 00 00 03 00 00 00 00 00 00 out 3072 GOOD");
}

// One command and the answer expected for it; the order of steps matters, because the drive counts
// matching commands.
struct Step {
  Bytes cdb;
  Direction direction;
  uint32_t length;
  const char* answer;
};

// The hexadecimal text is a prefix of the block. With "@n" only the n-th matching command fails,
// without it every match does. In the third case the download mode query between the checksum
// reads does not count as a match, so reads 1 and 3 fail while 2 and 4 succeed. In the last case
// FF00 matches FF 00 05 but neither FF 02 FC nor the inquiry.
TEST(DriveSimTest, FailHitsOnlyTheMatchingCommands) {
  // 04/44/00 is a hardware error with an internal target failure, distinct from the codes the
  // drive gives for malformed or unknown commands.
  const char* kHardware = "CHECK 04/44/00";
  struct {
    std::vector<std::string> arguments;
    std::vector<Step> steps;
  } const cases[] = {
      {{"--fail", "FF02FC@1"},
       {{kPrepareSuffix, Direction::None, 0, kHardware}, {kPrepareSuffix, Direction::None, 0, "GOOD"}}},
      {{"--fail", "1B", "--disc"},
       {{kEject, Direction::None, 0, kHardware},
        {kEject, Direction::None, 0, kHardware},
        {kTestUnitReady, Direction::None, 0, "GOOD"}}},
      {{"--fail", "FF0003@1", "--fail", "FF0003@3"},
       {{kReadChecksums, Direction::In, 8, kHardware},
        {kGetDownloadMode, Direction::In, 8, "GOOD"},
        {kReadChecksums, Direction::In, 8, "GOOD"},
        {kReadChecksums, Direction::In, 8, kHardware},
        {kReadChecksums, Direction::In, 8, "GOOD"}}},
      {{"--fail", "FF00"},
       {{kGetDownloadMode, Direction::In, 8, kHardware},
        {kPrepareSuffix, Direction::None, 0, "GOOD"},
        {Inquiry6(0x24), Direction::In, 36, "GOOD"}}},
  };
  for (const auto& c : cases) {
    // Element 1 is the pattern after the first option, which tells the cases apart.
    SCOPED_TRACE(c.arguments[1]);
    TempDir dir;
    SimDrive drive(dir.path(), "e", c.arguments);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      EXPECT_EQ(Answer(Send(drive, step.cdb, step.direction, step.length)), step.answer);
    }
  }
}

// The failure drops only its own chunk. The download stays open, so the third chunk is appended to
// the first, giving 100 + 300 = 400 bytes.
TEST(DriveSimTest, FailedChunkIsNotWritten) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--fail", "FF0001@2"});
  const Bytes one = Pattern(100, 1), two = Pattern(200, 2), three = Pattern(300, 3);
  EXPECT_EQ(Answer(SendChunk(drive, 0x00, one)), "GOOD");
  EXPECT_EQ(Answer(SendChunk(drive, 0xFF, two)), "CHECK 04/44/00");
  EXPECT_EQ(Answer(SendChunk(drive, 0x01, three)), "GOOD");
  EXPECT_EQ(drive.Firmware(), Concat({one, three}));
}

// The first query is answered normally; the second matches "@2" and ends the process without a
// reply.
TEST(DriveSimTest, VanishClosesTheConnectionWithoutReplyAndEnds) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--vanish", "FF0005@2"});
  EXPECT_EQ(Answer(Send(drive, kGetDownloadMode, Direction::In, 8)), "GOOD");

  Clock::time_point start = Clock::now();
  // Cleared so that a value left by an earlier call cannot be taken for the result of this one.
  errno = 0;
  auto reply = SendCommand(drive.socketPath(), MakeRequest(kGetDownloadMode, Direction::In, 8), 5000);
  EXPECT_FALSE(reply.has_value());
  // A closed connection has to be told apart from a drive that is merely silent. The limit of 4
  // seconds below, under the 5-second deadline, checks the same by the clock.
  EXPECT_NE(errno, ETIMEDOUT);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));

  // Waits for the process to end before trying to connect; otherwise the attempt could still find
  // it running.
  EXPECT_EQ(drive.WaitForExit(), 0);
  EXPECT_EQ(drivesim::ConnectToDrive(drive.socketPath()), -1);
  std::vector<std::string> lines = drive.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Hex(kGetDownloadMode) + " in 8 VANISH");
}

// The same delay of 400 ms is tried against a deadline of 100 ms, which must expire, and one of
// 5000 ms, which must not. That the second succeeds also shows that a caller giving up does not
// bring the drive down.
TEST(DriveSimTest, SlowDriveOutlastsAShortDeadline) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--slow", "400", "--disc"});
  errno = 0;
  auto late = SendCommand(drive.socketPath(), MakeRequest(kTestUnitReady, Direction::None, 0), 100);
  EXPECT_FALSE(late.has_value());
  EXPECT_EQ(errno, ETIMEDOUT);

  Clock::time_point start = Clock::now();
  auto patient = SendCommand(drive.socketPath(), MakeRequest(kTestUnitReady, Direction::None, 0), 5000);
  ASSERT_TRUE(patient.has_value());
  EXPECT_EQ(Answer(*patient), "GOOD");
  // The lower bound proves that the delay was really applied; a drive ignoring the option would
  // pass the checks before it.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
}

// 02/3A/00 means not ready, medium not present. An ejected drive must give the same answer as one
// started without a disc.
TEST(DriveSimTest, EjectUnloadsTheDisc) {
  TempDir dir;
  SimDrive loaded(dir.path(), "d", {"--disc"});
  EXPECT_EQ(Answer(Send(loaded, kTestUnitReady, Direction::None, 0)), "GOOD");
  EXPECT_EQ(Answer(Send(loaded, kEject, Direction::None, 0)), "GOOD");
  EXPECT_EQ(Answer(Send(loaded, kTestUnitReady, Direction::None, 0)), "CHECK 02/3A/00");

  // Another name gives this drive its own socket, as the first one is still running in the same
  // directory.
  SimDrive empty(dir.path(), "e");
  EXPECT_EQ(Answer(Send(empty, kTestUnitReady, Direction::None, 0)), "CHECK 02/3A/00");
}

TEST(DriveSimTest, DownloadModeAndChecksumsComeFromTheConfiguration) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--download-mode", "0102", "--checksums", "1234,000A,FFFF"});
  // Each checksum takes two bytes, high byte first, and the unused end of the reply is zero:
  // 1234,000A,FFFF becomes 12 34 00 0A FF FF 00 00. The parentheses around Bytes{...} keep the
  // macro from splitting its argument at the commas.
  EXPECT_EQ(Send(drive, kReadChecksums, Direction::In, 8).data, (Bytes{0x12, 0x34, 0x00, 0x0A, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Send(drive, kGetDownloadMode, Direction::In, 8).data, (Bytes{0x01, 0x02, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Answer(Send(drive, SetDownloadMode(1), Direction::None, 0)), "GOOD");
  // Setting mode 1 replaces both configured bytes: 01 02 becomes 00 01.
  EXPECT_EQ(Send(drive, kGetDownloadMode, Direction::In, 8).data, (Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0}));
}

// The chosen guard, read as hexadecimal, takes the place of the default rather than being accepted
// beside it, so a block with the default guard is now malformed.
TEST(DriveSimTest, GuardByteCanBeChosen) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--guard", "77"});
  EXPECT_EQ(Answer(Send(drive, VendorBlock(0x00, 0x03, 0, 0x77), Direction::In, 8)), "GOOD");
  EXPECT_EQ(Answer(Send(drive, kReadChecksums, Direction::In, 8)), "CHECK 05/24/00");
}

// The idle connection is opened first but stays silent while the busy one is served. A drive that
// handled one connection to its end before the next would leave the first exchange waiting until
// its deadline.
TEST(DriveSimTest, ServesSeveralConnectionsAtOnce) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--disc"});
  int idle = drivesim::ConnectToDrive(drive.socketPath());
  int busy = drivesim::ConnectToDrive(drive.socketPath());
  ASSERT_GE(idle, 0);
  ASSERT_GE(busy, 0);
  Reply reply;
  EXPECT_TRUE(drivesim::Exchange(busy, MakeRequest(kTestUnitReady, Direction::None, 0), reply, 5000));
  EXPECT_TRUE(drivesim::Exchange(idle, MakeRequest(kTestUnitReady, Direction::None, 0), reply, 5000));
  // Goes back to the first connection used, which must still work after another has been served in
  // between.
  EXPECT_TRUE(drivesim::Exchange(busy, MakeRequest(kTestUnitReady, Direction::None, 0), reply, 5000));
  close(idle);
  close(busy);
  EXPECT_EQ(drive.LogLines().size(), 3u);
}

TEST(DriveSimTest, ReplacesAStaleSocketAndRemovesItsOwnOnTermination) {
  TempDir dir;
  std::string path = dir.path() + "/e.sock";
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; with the structure zeroed above, the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // leaves the socket file behind, like a drive that was killed
  }
  {
    // Binding to a path that already exists fails, so the drive can only start here if it first
    // removes the file left above.
    SimDrive drive(dir.path(), "e", {"--disc"});
    EXPECT_EQ(Answer(Send(drive, kTestUnitReady, Direction::None, 0)), "GOOD");
  }
  // Checked once the SimDrive has gone out of scope, since its end is what terminates the process.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- TCP on the loopback --------------------------------------------------

bool SameReply(const Reply& a, const Reply& b) {
  // Compares the whole sense buffer, not just the first senseLength bytes, so differences beyond
  // the stated length count too.
  return a.scsiStatus == b.scsiStatus && a.senseLength == b.senseLength &&
         std::equal(a.sense, a.sense + drivesim::kSenseLength, b.sense) && a.data == b.data;
}

// Sends every request twice to the same drive, first over its socket and then over TCP, and
// expects equal replies. The cases leave no state that would change the second answer: the chunk
// has mode 0 and so replaces its twin, leaving 40000 bytes and not 80000.
TEST(DriveSimTcpTest, AnswersOverTcpAsOverTheSocket) {
  const struct {
    const char* what;
    drivesim::Request request;
  } cases[] = {
      {"inquiry", MakeRequest(Inquiry12(0x60), Direction::In, 96)},
      {"test unit ready", MakeRequest(kTestUnitReady, Direction::None, 0)},
      {"failing checksums", MakeRequest(kReadChecksums, Direction::In, 8)},
      {"malformed block", MakeRequest(VendorBlock(0x00, 0xFF, 0, 0x00), Direction::In, 8)},
      {"unknown command", MakeRequest({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, Direction::In, 2048)},
      {"first chunk", MakeRequest(ChunkBlock(0), Direction::Out, 40000, Pattern(40000, 6))},
  };
  TempDir dir;
  // Port 0 leaves the choice of a free port to the system, and tcpPort() tells which it was. The
  // failure has no "@n", so it hits both copies of the checksum request.
  SimDrive drive(dir.path(), "e", {"--tcp", "0", "--vendor", "ACME", "--disc", "--fail", "FF0003"});
  ASSERT_NE(drive.tcpPort(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto overSocket = SendCommand(drive.socketPath(), c.request);
    auto overTcp = SendCommandOverTcp(drive.tcpPort(), c.request);
    ASSERT_TRUE(overSocket.has_value());
    ASSERT_TRUE(overTcp.has_value());
    EXPECT_TRUE(SameReply(*overSocket, *overTcp)) << Answer(*overSocket) << " / " << Answer(*overTcp);
  }
  EXPECT_EQ(drive.Firmware(), Pattern(40000, 6));
  std::vector<std::string> lines = drive.LogLines();
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  // Entries come in pairs, socket then TCP, and the log must not show which way a command arrived.
  for (size_t i = 0; i < lines.size(); i += 2) EXPECT_EQ(lines[i], lines[i + 1]);
}

// 127.0.0.2 is the loopback device too: only a listener bound to 127.0.0.1
// alone refuses it.
TEST(DriveSimTcpTest, ListensOn127001Only) {
  TempDir dir;
  SimDrive drive(dir.path(), "e", {"--tcp", "0", "--disc"});
  ASSERT_NE(drive.tcpPort(), 0);
  auto reply = SendCommandOverTcp(drive.tcpPort(), MakeRequest(kTestUnitReady, Direction::None, 0));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(Answer(*reply), "GOOD");

  const struct {
    int family;
    const char* address;
  } others[] = {{AF_INET, "127.0.0.2"}, {AF_INET6, "::1"}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.address);
    // Large enough for an IPv4 or an IPv6 address; length records how much of it is used.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (other.family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      in->sin_family = AF_INET;
      in->sin_port = htons(drive.tcpPort());
      inet_pton(AF_INET, other.address, &in->sin_addr);
      length = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(drive.tcpPort());
      inet_pton(AF_INET6, other.address, &in6->sin6_addr);
      length = sizeof *in6;
    }
    int fd = socket(other.family, SOCK_STREAM, 0);
    // A system without IPv6 may not give a socket at all; that counts as not connected, so the
    // test holds there too.
    EXPECT_NE(fd >= 0 ? connect(fd, reinterpret_cast<sockaddr*>(&address), length) : -1, 0);
    if (fd >= 0) close(fd);
  }
}

// An occupied port ends the drive with status 1, a port that is no valid number with status 2,
// each with a message naming what was wrong.
TEST(DriveSimTcpTest, APortThatCannotBeHadEndsTheDrive) {
  TempDir dir;
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picks a free one, and getsockname below reads it
  // back. The socket stays open until the end of the test to keep the port occupied.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string port = std::to_string(ntohs(address.sin_port));

  const struct {
    std::string port;
    int status;
    std::string message;
  } cases[] = {
      {port, 1, "127.0.0.1:" + port + ": Address already in use"},
      {"65536", 2, "--tcp: '65536' is not a port from 0 to 65535"},
      {"http", 2, "--tcp: 'http' is not a port from 0 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    ProgramResult run = RunProgram(DRIVESIM_PATH, {"--socket", dir.path() + "/e.sock", "--tcp", c.port}, dir.path(),
                                   {}, 10);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  close(taken);
}

// On Linux a drive always has its socket; TCP alone is not enough.
TEST(DriveSimTcpTest, WithoutASocketTheDriveDoesNotStart) {
  TempDir dir;
  // The output must not contain "ready" either: the drive has to stop before it announces itself.
  ProgramResult run = RunProgram(DRIVESIM_PATH, {"--tcp", "0"}, dir.path(), {}, 10);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find("drivesim: --socket is required"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("ready"), std::string::npos) << run.output;
}

// --- the ASPI library ----------------------------------------------------

BYTE StatusOf(SRB_ExecSCSICmd& srb) {
  // The request is completed on another thread while the caller polls, so the status byte is read
  // atomically. Acquire order keeps later reads of the other fields and of the buffer from moving
  // ahead of this one.
  return std::atomic_ref<BYTE>(srb.SRB_Status).load(std::memory_order_acquire);
}

// Polls for at most 10 seconds. If the request is still pending then, SS_PENDING is returned, so a
// stuck request fails the caller's comparison instead of hanging the test.
BYTE WaitWhilePending(SRB_ExecSCSICmd& srb) {
  Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (StatusOf(srb) == SS_PENDING && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return StatusOf(srb);
}

// Fills a zeroed request, which leaves the logical unit at 0. Only the buffer's address is stored,
// so the buffer must outlive the request; once sent, the request itself must also stay in place
// until it is finished.
SRB_ExecSCSICmd MakeSrb(BYTE adapter, BYTE target, const Bytes& cdb, BYTE* buffer, DWORD length, BYTE flags) {
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = adapter;
  srb.SRB_Flags = flags;
  srb.SRB_Target = target;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = static_cast<BYTE>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
  return srb;
}

// Loads the library once for the suite, which then keeps its state from one test to the next,
// while the directory and the target mapping are new for each test.
class DriveSimAspiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* library = dlopen(DRIVESIM_ASPI_PATH, RTLD_NOW);
    // Leaves the pointers null; SetUp then fails each test with the library's path.
    if (library == nullptr) return;
    send_ = reinterpret_cast<SendASPI32CommandFn>(dlsym(library, "SendASPI32Command"));
    supportInfo_ = reinterpret_cast<GetASPI32SupportInfoFn>(dlsym(library, "GetASPI32SupportInfo"));
  }
  void SetUp() override {
    ASSERT_NE(send_, nullptr) << DRIVESIM_ASPI_PATH;
    ASSERT_NE(supportInfo_, nullptr) << DRIVESIM_ASPI_PATH;
  }
  // The environment belongs to the process, so a mapping left set would reach the next test.
  void TearDown() override { unsetenv("DRIVESIM_ASPI_TARGETS"); }

  // The library is already loaded when this runs, so the tests depend on its following a change of
  // the variable between calls.
  void MapTargets(const std::string& setting) { setenv("DRIVESIM_ASPI_TARGETS", setting.c_str(), 1); }
  // Names the path a drive of this name uses, for tests that map a target before its drive exists
  // or without starting one.
  std::string Socket(const std::string& name) const { return dir_.path() + "/" + name + ".sock"; }

  // Runs a request to its end, as a caller that polls.
  BYTE Execute(SRB_ExecSCSICmd& srb) {
    DWORD returned = send_(&srb);
    // A return value other than SS_PENDING means the request is already over, so its status can be
    // taken without waiting.
    return returned == SS_PENDING ? WaitWhilePending(srb) : StatusOf(srb);
  }

  static inline SendASPI32CommandFn send_ = nullptr;
  static inline GetASPI32SupportInfoFn supportInfo_ = nullptr;
  TempDir dir_;
};

// The result has the adapter count in its low byte and the status in the next. The count is the
// highest adapter number plus one: mapping adapters 0 and 2 gives 3 although 1 has none. A faulty
// entry causes a warning but does not spoil the others, so "a.1=..." followed by adapter 1 still
// gives 2. A trailing comma is accepted silently.
TEST_F(DriveSimAspiTest, SupportInfoCountsAdaptersUpToTheHighestMapped) {
  struct {
    std::string setting;
    DWORD info;
    bool warns;
  } const cases[] = {
      {"", SS_NO_ADAPTERS << 8, false},
      {"0.1=/x/e.sock", SS_COMP << 8 | 1, false},
      {"0.1=/x/e.sock,2.0=/x/f.sock,", SS_COMP << 8 | 3, false},
      {"e.sock", SS_NO_ADAPTERS << 8, true},
      {"0.1=", SS_NO_ADAPTERS << 8, true},
      {"a.1=/x/e.sock,1.0=/x/f.sock", SS_COMP << 8 | 2, true},
      {"0.1=/x/e.sock,0.1=/x/f.sock", SS_COMP << 8 | 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    MapTargets(c.setting);
    // Capturing starts anew for each mapping, so a warning is credited to the case that caused it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(supportInfo_(), c.info);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.find("DRIVESIM_ASPI_TARGETS") != std::string::npos, c.warns) << warning;
  }
}

TEST_F(DriveSimAspiTest, InquiryIsPendingUntilTheDriveAnswers) {
  // The delay of 200 ms keeps the request open long enough for the pending status to be seen after
  // the send returns.
  SimDrive drive(dir_.path(), "e", {"--vendor", "ACME", "--slow", "200"});
  MapTargets("0.1=" + drive.socketPath());
  Bytes buffer(96, 0);
  SRB_ExecSCSICmd srb = MakeSrb(0, 1, Inquiry12(0x60), buffer.data(), 96, SRB_DIR_IN);
  EXPECT_EQ(send_(&srb), static_cast<DWORD>(SS_PENDING));
  EXPECT_EQ(StatusOf(srb), SS_PENDING);
  EXPECT_EQ(WaitWhilePending(srb), SS_COMP);
  EXPECT_EQ(srb.SRB_TargStat, drivesim::kStatusGood);
  EXPECT_EQ(srb.SRB_HaStat, HASTAT_OK);
  EXPECT_EQ(Text(buffer, 8, 16), "ACME    ");
  // Comparing the whole log also shows that the polled request reached the drive exactly once.
  EXPECT_EQ(drive.LogLines(), std::vector<std::string>{Hex(Inquiry12(0x60)) + " in 96 GOOD"});
}

TEST_F(DriveSimAspiTest, CheckConditionEndsInErrorWithItsSense) {
  SimDrive drive(dir_.path(), "e");
  MapTargets("0.1=" + drive.socketPath());
  Bytes scratch(512, 0);
  // Length 0 with a read flag and a real buffer stands for a command without data. The drive
  // rejects such a command if told to read, so the library has to pass it on as having no
  // direction; 02/3A/00 rather than 05/24/00 shows that it does.
  SRB_ExecSCSICmd srb = MakeSrb(0, 1, kTestUnitReady, scratch.data(), 0, SRB_DIR_IN);
  EXPECT_EQ(Execute(srb), SS_ERR);
  EXPECT_EQ(srb.SRB_TargStat, drivesim::kStatusCheckCondition);
  EXPECT_EQ(srb.SenseArea[2], 0x02);
  EXPECT_EQ(srb.SenseArea[12], 0x3A);
  EXPECT_EQ(srb.SenseArea[13], 0x00);
}

// No drive runs here, so the refusals rest on the mapping alone and come back from the send
// itself, without a pending phase. Adapters 0 and 1 exist: an unmapped target or a logical unit
// other than 0 on them is SS_NO_DEVICE, while adapter 2 lies beyond the highest mapped one and is
// SS_INVALID_HA.
TEST_F(DriveSimAspiTest, AddressesWithoutADriveAreRefusedAtOnce) {
  struct {
    BYTE adapter, target, lun;
    BYTE status;
  } const cases[] = {
      {0, 3, 0, SS_NO_DEVICE},
      {1, 1, 0, SS_NO_DEVICE},
      {0, 1, 1, SS_NO_DEVICE},
      {2, 1, 0, SS_INVALID_HA},
  };
  MapTargets("0.1=" + Socket("e") + ",1.0=" + Socket("f"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.adapter) + "." + std::to_string(c.target) + "." + std::to_string(c.lun));
    Bytes buffer(36, 0);
    SRB_ExecSCSICmd srb = MakeSrb(c.adapter, c.target, Inquiry6(0x24), buffer.data(), 36, SRB_DIR_IN);
    srb.SRB_Lun = c.lun;
    EXPECT_EQ(send_(&srb), c.status);
    EXPECT_EQ(srb.SRB_Status, c.status);
  }
}

TEST_F(DriveSimAspiTest, WritesAndNoDataCommandsReachTheDrive) {
  SimDrive drive(dir_.path(), "f");
  MapTargets("1.0=" + drive.socketPath());
  Bytes chunk = Pattern(4096, 9);
  SRB_ExecSCSICmd write = MakeSrb(1, 0, ChunkBlock(0), chunk.data(), 4096, SRB_DIR_OUT);
  EXPECT_EQ(Execute(write), SS_COMP);
  EXPECT_EQ(drive.Firmware(), chunk);

  Bytes scratch(512, 0);
  SRB_ExecSCSICmd set = MakeSrb(1, 0, SetDownloadMode(1), scratch.data(), 0, SRB_DIR_IN);
  EXPECT_EQ(Execute(set), SS_COMP);
  // Reads the mode back through the drive's own socket, so the check does not depend on the
  // library under test.
  EXPECT_EQ(Send(drive, kGetDownloadMode, Direction::In, 8).data, (Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0}));
}

// The address is mapped but nothing listens at its path. Unlike an unmapped address, this is
// reported as a request that ended in error, with the host adapter status telling the cause.
TEST_F(DriveSimAspiTest, UnreachableDriveIsASelectionTimeout) {
  MapTargets("0.1=" + Socket("absent"));
  Bytes buffer(36, 0);
  SRB_ExecSCSICmd srb = MakeSrb(0, 1, Inquiry6(0x24), buffer.data(), 36, SRB_DIR_IN);
  EXPECT_EQ(Execute(srb), SS_ERR);
  EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
}

TEST_F(DriveSimAspiTest, AbortedRequestIsLeftAlone) {
  SimDrive drive(dir_.path(), "e", {"--slow", "1000"});
  MapTargets("0.1=" + drive.socketPath());
  // The fill 0xEE, like 0xCC in the target status below, is a marker: any late write by the
  // library would change it.
  Bytes buffer(96, 0xEE);
  SRB_ExecSCSICmd srb = MakeSrb(0, 1, Inquiry12(0x60), buffer.data(), 96, SRB_DIR_IN);
  srb.SRB_TargStat = 0xCC;
  ASSERT_EQ(send_(&srb), static_cast<DWORD>(SS_PENDING));

  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &srb;
  // The abort goes through the same entry point and is complete on return, with the aborted
  // request already marked.
  EXPECT_EQ(send_(&abort), static_cast<DWORD>(SS_COMP));
  EXPECT_EQ(abort.SRB_Status, SS_COMP);
  EXPECT_EQ(StatusOf(srb), SS_ABORTED);

  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // past the drive's answer
  EXPECT_EQ(StatusOf(srb), SS_ABORTED);
  EXPECT_EQ(srb.SRB_TargStat, 0xCC);
  EXPECT_EQ(buffer, Bytes(96, 0xEE));
}

// The library keeps a connection to each drive between requests: a drive that
// hung up, ended or was started again must not leave its target unreachable.
TEST_F(DriveSimAspiTest, ADriveStartedAgainIsReachedAgain) {
  MapTargets("0.1=" + Socket("e"));
  Bytes buffer(36, 0);
  // Runs one inquiry and gives "status/host adapter status", so that each stage below can be
  // checked in a single comparison.
  auto inquire = [&] {
    SRB_ExecSCSICmd srb = MakeSrb(0, 1, Inquiry6(0x24), buffer.data(), 36, SRB_DIR_IN);
    BYTE status = Execute(srb);
    return std::to_string(status) + "/" + std::to_string(srb.SRB_HaStat);
  };
  const std::string done = std::to_string(SS_COMP) + "/" + std::to_string(HASTAT_OK);
  const std::string lost = std::to_string(SS_ERR) + "/" + std::to_string(HASTAT_SEL_TO);
  {
    // The opcode 12 matches the inquiries, and the second one makes the drive hang up without a
    // reply.
    SimDrive vanishing(dir_.path(), "e", {"--vanish", "12@2"});
    EXPECT_EQ(inquire(), done);
    EXPECT_EQ(inquire(), lost);
    // The next drive uses the same socket path, so this one must be gone first.
    EXPECT_EQ(vanishing.WaitForExit(), 0);
  }
  {
    SimDrive stopped(dir_.path(), "e");
    // Must succeed although the library's last connection broke; when this drive is then stopped,
    // the connection just used goes dead as well.
    EXPECT_EQ(inquire(), done);
  }
  SimDrive restarted(dir_.path(), "e", {"--vendor", "ACME"});
  EXPECT_EQ(inquire(), done);
  // The vendor name proves that the data came from the new drive, as the buffer still held an
  // earlier reply.
  EXPECT_EQ(Text(buffer, 8, 16), "ACME    ");
}


// A process that exits while a request is under way: the library's state
// ends with it, and the request's worker must not use that state after.
SRB_ExecSCSICmd exitingRequest;
// Static storage without a destructor: the worker fills it while the process is exiting, and no
// step of the exit takes it away.
BYTE exitingBuffer[36];

// The iterator's own descriptor for the directory is counted too, but equally in both counts, so
// it cancels out when they are compared.
size_t OpenDescriptors() {
  auto descriptors = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(descriptors), end(descriptors)));
}
size_t descriptorsBeforeTheRequest = 0;

// The rest of an exit takes freed memory and writes it: a worker that still
// used the ended state would find garbage there.
void ReuseFreedMemory() {
  // Takes 31 sizes, 16 blocks each, to cover the small allocations a finished state may have given
  // back. The blocks are kept on purpose: freeing them would undo the overwriting.
  for (size_t size = 16; size <= 256; size += 8) {
    for (int i = 0; i < 16; ++i) std::memset(std::malloc(size), 0xA5, size);
  }
}

// Runs after the library's static state has ended: waits for the request,
// lets its worker take its last steps, and finds the one connection the
// worker keeps for the drive's next request, no other.
void AwaitTheRequestAtExit() {
  // Comes before the wait, so that the worker finishes its request with the freed memory already
  // overwritten.
  ReuseFreedMemory();
  Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  while (StatusOf(exitingRequest) == SS_PENDING && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Each failure has its own exit status: 2 for a request that did not complete, 3 for a wrong
  // number of descriptors, 4 and 5 for trouble before the exit began. They show in the death
  // test's message.
  if (StatusOf(exitingRequest) != SS_COMP) _exit(2);
  // The status is set before the worker is entirely done, so it gets time to put its connection
  // away before descriptors are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Ends the process at once with the verdict, skipping whatever exit steps remain.
  _exit(OpenDescriptors() == descriptorsBeforeTheRequest + 1 ? 0 : 3);
}

// Runs in the death test's child process. The order is essential: count descriptors, register the
// handler, load the library, send, then exit while the drive is still holding its answer back.
[[noreturn]] void StartARequestAndExit(const std::string& libraryCopy) {
  descriptorsBeforeTheRequest = OpenDescriptors();
  // Registered before the library's own state exists, so it runs after that state has ended.
  std::atexit(AwaitTheRequestAtExit);
  void* library = dlopen(libraryCopy.c_str(), RTLD_NOW);
  if (library == nullptr) _exit(4);
  auto send = reinterpret_cast<SendASPI32CommandFn>(dlsym(library, "SendASPI32Command"));
  exitingRequest = MakeSrb(0, 1, Inquiry6(0x24), exitingBuffer, sizeof exitingBuffer, SRB_DIR_IN);
  if (send(&exitingRequest) != SS_PENDING) _exit(5);
  // Unlike _exit, this runs the library's static destructors and then the registered handler,
  // which gives the final exit status.
  std::exit(0);
}

TEST_F(DriveSimAspiTest, RequestUnderWayWhenTheProcessExitsEndsCleanly) {
  // 300 ms keeps the request open when the exit starts, yet well inside the 5 seconds the handler
  // waits.
  SimDrive drive(dir_.path(), "e", {"--slow", "300"});
  MapTargets("0.1=" + drive.socketPath());
  // A copy is a library of its own: loaded in the child, its state begins there.
  std::string copy = dir_.path() + "/aspi-copy.so";
  // The suite has already loaded the original, and loading the same file again would only return
  // that instance, whose state is older than the child's exit handler.
  std::filesystem::copy_file(DRIVESIM_ASPI_PATH, copy);
  // The child inherits the environment, so the mapping set above leads it to the drive that this
  // process keeps running.
  EXPECT_EXIT(StartARequestAndExit(copy), testing::ExitedWithCode(0), "");
}

}  // namespace
