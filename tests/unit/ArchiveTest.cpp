// The launcher's archive reader: the byte source in its three modes, the
// reader over minizip, and the handle interface, on archives made here.
#include <gtest/gtest.h>
#include <windows.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveHandle.h"
#include "ArchiveSource.h"
#include "ScopedEnv.h"
#include "HostFiles.h"
#include "TempDir.h"
#include "ZipReader.h"

namespace {

// ---- Files and times, seen independently of the code under test ----

uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// ---- A small ZIP writer: every field under the test's control ----

void Put16(std::string& out, uint32_t value) {
  // Low byte first, as ZIP stores its numbers. Bits above the sixteenth are dropped: 0x12345 is
  // written as 45 23.
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  // The low half goes first, so the signature 0x04034b50 comes out as 50 4B 03 04, the letters PK
  // and two small numbers.
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

// Seven bits for the years since 1980, four for the month, five for the day. 15 July 2003 is 23 <<
// 9 | 7 << 5 | 15 = 0x2EEF. A year before 1980 cannot be expressed.
uint16_t DosDate(int year, int month, int day) { return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day); }
// Seconds are stored in steps of two, so an odd one is rounded down. 13:44:30 is 13 << 11 | 44 <<
// 5 | 15 = 0x6D8F.
uint16_t DosTime(int hour, int minute, int second) { return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2)); }

// The same moment as the default dosDate and dosTime of Member, taken as UTC. The tests expect it
// wherever an entry carries no better time, so the three must change together.
const int64_t kDosSeconds = SecondsOfUtc(2003, 7, 15, 13, 44, 30);

std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits ask zlib for a raw deflate stream, without its own header and checksum;
  // that is the form in which a ZIP entry holds its data.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the result can have, so a single call with Z_FINISH
  // completes the stream and needs no loop. The string is cut to the true length afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A block is its tag, the length of its data and the data, so it takes four bytes more than the
// data: 300 bytes make a block of 304.
std::string ExtraBlock(uint16_t tag, const std::string& data) {
  std::string block;
  Put16(block, tag);
  Put16(block, static_cast<uint32_t>(data.size()));
  return block + data;
}

// A "UT" block: the flags, then the times given (as many as the caller says).
std::string UtBlock(uint8_t flags, std::vector<uint32_t> times, int declaredSize = -1) {
  // Bit 1 of the flags announces the write time, bit 2 the access time and bit 4 the creation
  // time. Nothing here ties the flags to the number of times given, so flags 3 with one time makes
  // a block that is cut short.
  std::string data(1, static_cast<char>(flags));
  for (uint32_t t : times) Put32(data, t);
  std::string block;
  Put16(block, 0x5455);
  // A declared size changes just the number in the header; the data stays whole. Flags and one
  // time are 5 bytes, which a declared size of 1 understates.
  Put16(block, declaredSize < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declaredSize));
  return block + data;
}

// A block whose tag is not that of the times. Placed in front of a UT block, it makes the reader
// step over it by its length.
std::string OtherBlock(size_t size) { return ExtraBlock(0xCAFE, std::string(size, '\x5A')); }

// One entry as the test wants it written. BuildZip derives the CRC-32, the sizes and the offset
// from it; the flags at the end then spoil single parts, so that the rest of the archive stays
// well formed.
struct Member {
  std::string name;
  std::string data;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint8_t host = 0;     // 0 MS-DOS, 3 Unix
  // The low byte holds MS-DOS attributes, here the archive bit; a Unix mode goes into the upper 16
  // bits, where UnixFile puts it.
  uint32_t external = 0x20;
  uint16_t dosDate = DosDate(2003, 7, 15);
  uint16_t dosTime = DosTime(13, 44, 30);
  std::string localExtra;
  // Damage, done after the CRC-32 was taken.
  bool alterData = false;
  // Turns the method in the local header to 8 where the central record says 0, and to 0 where it
  // says something else.
  bool localMethodDiffers = false;
  // The local header claims an extra field of 65,535 bytes, while the bytes that follow it are
  // those of localExtra.
  bool localExtraOverstated = false;
};

// How the archive as a whole is laid out and which of its directory data are untrue. The default
// is a plain archive with nothing in front of it and a true count.
struct Layout {
  std::string preamble;               // data that precedes the archive in its file
  bool offsetsFromFileStart = false;  // as "zip -A" leaves them
  // Overwrites the first byte of the second central record's signature, so it has an effect only
  // with two members or more.
  bool breakSecondRecord = false;
  int entriesClaimedBeyond = 0;       // the end record claims more entries than there are
  uint64_t zip64Entries = 0;          // a zip64 end record that claims this many entries
};

// The checksum and the stored bytes come from the caller, because the bytes may have been altered
// after the checksum was taken. Both sizes are still true: altering a byte does not change the
// length.
std::string LocalHeader(const Member& m, uint32_t crc, const std::string& stored) {
  std::string out;
  Put32(out, 0x04034b50);
  Put16(out, 20);
  Put16(out, 0);
  // The central record keeps m.method, so the two headers disagree when the flag is set.
  Put16(out, m.localMethodDiffers ? (m.method == 0 ? 8 : 0) : m.method);
  Put16(out, m.dosTime);
  Put16(out, m.dosDate);
  Put32(out, crc);
  Put32(out, static_cast<uint32_t>(stored.size()));
  Put32(out, static_cast<uint32_t>(m.data.size()));
  Put16(out, static_cast<uint32_t>(m.name.size()));
  Put16(out, m.localExtraOverstated ? 0xFFFF : static_cast<uint32_t>(m.localExtra.size()));
  return out + m.name + m.localExtra;
}

// 46 fixed bytes and then the name. Extra field and comment are absent, so a member named "one"
// takes 49 bytes in the directory; the test of overstated counts relies on this.
std::string CentralRecord(const Member& m, uint32_t crc, uint32_t storedSize, uint32_t offset) {
  std::string out;
  Put32(out, 0x02014b50);
  // The high byte names the system whose attributes the record carries, the low byte the format
  // version, 2.0. A Unix entry gets 0x0314.
  Put16(out, static_cast<uint32_t>(m.host) << 8 | 20);
  Put16(out, 20);
  Put16(out, 0);
  Put16(out, m.method);
  Put16(out, m.dosTime);
  Put16(out, m.dosDate);
  Put32(out, crc);
  Put32(out, storedSize);
  Put32(out, static_cast<uint32_t>(m.data.size()));
  Put16(out, static_cast<uint32_t>(m.name.size()));
  Put16(out, 0);  // extra
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, m.external);
  Put32(out, offset);
  return out + m.name;
}

// The zip64 end record and its locator, for a directory that follows the
// entries' data.
std::string Zip64EndRecords(uint64_t entries, uint64_t directorySize, uint64_t directoryOffset) {
  std::string out;
  Put32(out, 0x06064b50);
  // The record has 56 bytes; the signature and this size field, 12 together, are not counted: 56 -
  // 12 = 44.
  Put64(out, 44);  // the size of the rest of the record
  Put16(out, 45);
  Put16(out, 45);
  Put32(out, 0);
  Put32(out, 0);
  Put64(out, entries);
  Put64(out, entries);
  Put64(out, directorySize);
  Put64(out, directoryOffset);
  Put32(out, 0x07064b50);
  Put32(out, 0);
  // The locator holds the position of the zip64 end record. That record begins where the directory
  // stops, hence offset plus size.
  Put64(out, directoryOffset + directorySize);
  Put32(out, 1);
  return out;
}

std::string BuildZip(const std::vector<Member>& members, const Layout& layout = {}) {
  // Offsets count either from the archive's first byte or from the file's. With a preamble of
  // 5,002 bytes the first entry lies at 0 in the one form and at 5,002 in the other; the bytes of
  // the entries are the same.
  uint32_t shift = layout.offsetsFromFileStart ? static_cast<uint32_t>(layout.preamble.size()) : 0;
  std::string body, directory;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    // Taken from the data before compression and before the damage below, so an altered entry
    // carries the checksum of what it should have held.
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    std::string stored = m.method == 8 ? Deflate(m.data) : m.data;
    // One byte in the middle changes: of 40 stored bytes, byte 20. XOR with a value other than
    // zero gives a different byte for certain. An empty entry has no byte to alter.
    if (m.alterData && !stored.empty()) stored[stored.size() / 2] ^= 0x55;
    // The size of body at this moment is where this entry's local header will begin, so the record
    // has to be built before the entry is appended.
    std::string record = CentralRecord(m, crc, static_cast<uint32_t>(stored.size()), static_cast<uint32_t>(body.size()) + shift);
    if (i == 1 && layout.breakSecondRecord) record[0] = 'X';
    directory += record;
    body += LocalHeader(m, crc, stored) + stored;
  }
  // The zip64 records, if wanted, stand between the directory and the ordinary end record, which
  // must come last because readers search for it from the end.
  std::string end =
      layout.zip64Entries ? Zip64EndRecords(layout.zip64Entries, directory.size(), body.size() + shift) : "";
  uint32_t count = static_cast<uint32_t>(members.size() + layout.entriesClaimedBeyond);
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  // A field filled with ones tells the reader to take the value from the zip64 record. The claimed
  // number of entries then stands there alone, and entriesClaimedBeyond has no effect.
  Put16(end, layout.zip64Entries ? 0xFFFF : count);
  Put16(end, layout.zip64Entries ? 0xFFFF : count);
  Put32(end, layout.zip64Entries ? 0xFFFFFFFF : static_cast<uint32_t>(directory.size()));
  Put32(end, layout.zip64Entries ? 0xFFFFFFFF : static_cast<uint32_t>(body.size()) + shift);
  Put16(end, 0);
  return layout.preamble + body + directory + end;
}

Member Stored(const std::string& name, const std::string& data) {
  Member m;
  m.name = name;
  m.data = data;
  return m;
}

Member Deflated(const std::string& name, const std::string& data) {
  Member m = Stored(name, data);
  m.method = 8;
  return m;
}

// The mode moves to the upper half and the MS-DOS attributes in the low half become 0: 0100644
// gives 0x81A40000.
Member UnixFile(const std::string& name, const std::string& data, unsigned mode) {
  Member m = Stored(name, data);
  m.host = 3;
  m.external = static_cast<uint32_t>(mode) << 16;
  return m;
}

// Steps of 7 through the alphabet: A, H, O, V, C and so on, with all 26 letters before it repeats.
// Pieces of 16 bytes therefore start differently, the second with I, and a piece delivered twice
// or out of turn does not match. The seed shifts the letters, so that entries of the same size
// differ.
std::string Pattern(size_t size, int seed = 0) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return data;
}

#ifndef _WIN32
// ---- Running Info-ZIP's zip, a process this test starts and waits for ----

int RunIn(const std::string& folder, std::vector<std::string> arguments) {
  // Starts a program without a shell, so the arguments need no quoting. The folder is changed in
  // the child alone; the test process stays where it is.
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) == 0) execvp(argv[0], argv.data());
    // Reached when the folder cannot be entered or the program cannot be started. _exit leaves the
    // test's own buffers and exit handlers, which the child inherited, alone.
    _exit(127);
  }
  int status = 0;
  // -1 stands for a child that could not be started or waited for and, on the next line, for one
  // that a signal ended; no exit status is negative.
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// ---- Counting the system's reads, as the kernel counts them ----

uint64_t ReadCallsSoFar() {
  // Each line holds a name and a number, so reading them in pairs stays in step. Opening and
  // reading this file makes read calls as well, which ReadCounter has to take off again.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  ADD_FAILURE() << "no read count in /proc/self/io";
  return 0;
}

// The read system calls of this process since the counter was made, less
// the counter's own.
class ReadCounter {
 public:
  ReadCounter() {
    // Two counts in a row differ by the reads of one count. Suppose that is 3: the counts are 100,
    // 103 and, for start_, 106. After five reads by the code under test, the next count gives 114,
    // and 114 - 106 - 3 = 5.
    uint64_t first = ReadCallsSoFar();
    own_ = ReadCallsSoFar() - first;
    start_ = ReadCallsSoFar();
  }
  uint64_t Reads() const { return ReadCallsSoFar() - start_ - own_; }

 private:
  uint64_t own_;
  uint64_t start_;
};

// ---- The fixture: drive C: is a fresh folder, the root is a folder in it ----

class Archive : public testing::Test {
 protected:
  // Members are initialised in the order of their declaration: the folder exists before the
  // variable names it, and saved_ has the old current directory before the body changes it. At the
  // end the body restores that directory first, then the variables go back, and the folder is
  // removed last.
  Archive() : driveC_("MOVAREK_DRIVE_C", temp_.path()), cdroms_("MOVAREK_CDROMS", "") {
    std::error_code error;
    std::filesystem::create_directory(Outside("stage"), error);
    // The current directory becomes the root that path extraction works under, so a relative
    // target such as "image.bin" is found at Root("image.bin"). If the folder could not be made,
    // entering it fails too, and one check covers both steps.
    std::filesystem::current_path(Outside("stage"), error);
    if (error) ADD_FAILURE() << "cannot enter the root folder";
  }
  ~Archive() override {
    std::error_code error;
    // Must happen before temp_ is destroyed: Windows does not remove a folder that is a process's
    // current directory.
    std::filesystem::current_path(saved_, error);
    if (error) ADD_FAILURE() << "cannot restore the current directory";
  }

  // Names something beside the root, still within the fresh folder. Tests look here for files that
  // an entry with ".." in its name would have left behind.
  std::string Outside(const std::string& name) const { return temp_.path() + "/" + name; }
  std::string Root(const std::string& name) const { return Outside("stage/" + name); }

  // Beside the root, in Windows form (on Windows, in the fresh folder).
#ifdef _WIN32
  std::string Win(const std::string& name) const { return temp_.path() + "\\" + name; }
#else
  // The host's files and these paths meet through MOVAREK_DRIVE_C, which the constructor points at
  // the fresh folder: "C:\pipe" is the file at Outside("pipe").
  static std::string Win(const std::string& name) { return "C:\\" + name; }
#endif

  // Written beside the root; the path in Windows form.
  std::string SaveArchive(const std::string& name, const std::string& bytes) {
    WriteHostFile(Outside(name), bytes);
    return Win(name);
  }

  // The order of these four fields is the order of set-up and, reversed, of clean-up; see the
  // constructor before moving one.
  TempDir temp_;
  ScopedEnv driveC_;
  ScopedEnv cdroms_;
  std::filesystem::path saved_ = std::filesystem::current_path();
};

// An archive in memory, opened through the handle interface.
class MemoryArchive {
 public:
  // The string moves into the object first and is opened from there, because the source reads the
  // block where it lies. bytes_ must not change its length while the handle is open. If opening
  // fails, handle_ is null and last_archive_result holds the reason.
  explicit MemoryArchive(std::string bytes) : bytes_(std::move(bytes)) {
    handle_ = archive_open(bytes_.data(), static_cast<uint32_t>(bytes_.size()), SOURCE_MEMORY);
  }
  ~MemoryArchive() {
    if (handle_) archive_close(handle_);
  }
  MemoryArchive(const MemoryArchive&) = delete;
  MemoryArchive& operator=(const MemoryArchive&) = delete;

  ArchiveHandle* handle() const { return handle_; }
  std::string& bytes() { return bytes_; }

  // The entry starts as zeros, so fields that the call leaves alone read as 0. Index -1 describes
  // the archive itself, and the index field then holds the number of entries.
  ArchiveEntry Describe(int32_t index, int32_t* code = nullptr) {
    ArchiveEntry entry{};
    int32_t result = archive_get_entry(handle_, index, &entry);
    if (code) *code = result;
    return entry;
  }

 private:
  std::string bytes_;
  ArchiveHandle* handle_;
};

// The whole entry, read in mode 3 pieces of the given size.
int32_t ReadInPieces(ArchiveHandle* handle, int32_t index, uint32_t size, std::vector<std::string>* pieces,
                     uint32_t entrySize) {
  // The call does not say how many bytes it wrote, so the amount is worked out from the entry's
  // size. For 40 bytes in pieces of 16 that is 16, 16 and min(16, 40 - 32) = 8; a fourth call then
  // returns the final code and adds no piece.
  uint32_t taken = 0;
  for (;;) {
    std::vector<char> buffer(size, '\0');
    int32_t code = archive_extract_entry(handle, index, buffer.data(), size, EXTRACT_TO_MEMORY);
    if (code != ARCHIVE_MORE_DATA) return code;
    uint32_t piece = std::min(size, entrySize - taken);
    pieces->emplace_back(buffer.data(), piece);
    taken += piece;
  }
}

// ====================== The byte source ======================

TEST(ArchiveResultCodes, KeepTheirPublishedValues) {
  // The numbers are written out a second time here on purpose: if a constant is changed in its
  // header, this table does not follow, and the test fails.
  const std::pair<int32_t, int32_t> codes[] = {
      {ARCHIVE_OK, 0},
      {ARCHIVE_HANDLE_NOT_DUPLICATED, 0x100},
      {ARCHIVE_CANNOT_OPEN, 0x200},
      {ARCHIVE_COPY_FAILED, 0x400},
      {ARCHIVE_NOT_FOUND, 0x500},
      {ARCHIVE_MORE_DATA, 0x600},
      {ARCHIVE_LOCAL_HEADER_MISMATCH, 0x700},
      {ARCHIVE_EXTRA_FIELD_UNREADABLE, 0x800},
      {ARCHIVE_BAD_ARGUMENT, 0x10000},
      {ARCHIVE_NOT_FOR_UNZIP, 0x80000},
      {ARCHIVE_ALREADY_OPEN, 0x1000000},
      {ARCHIVE_NOT_DISK_FILE, 0x2000000},
      {ARCHIVE_PIECE_FAILED, 0x5000000},
      {SOURCE_SEEK_BAD_WHENCE, 19},
      {SOURCE_SEEK_UNSEEKABLE, 29},
  };
  for (const auto& [code, value] : codes) EXPECT_EQ(code, value);
}

TEST(ArchiveSource, RefusesUnknownModesAndAMissingBlock) {
  const char block[4] = {};
  struct {
    const void* origin;
    uint32_t length;
    int32_t mode;
  } cases[] = {{block, 4, 0}, {block, 4, 4}, {block, 4, -1}, {nullptr, 4, SOURCE_MEMORY}};
  for (const auto& c : cases) {
    // A value that is no result code, so the check below also shows that the refusal was written
    // to result.
    int32_t result = -7;
    EXPECT_EQ(source_open(c.origin, c.length, c.mode, &result), nullptr) << c.mode;
    EXPECT_EQ(result, ARCHIVE_BAD_ARGUMENT) << c.mode;
  }
}

TEST(ArchiveSource, CloseWithoutSourceAndTheErrorTestOfMemory) {
  EXPECT_EQ(source_close(nullptr), -1);
  const uint8_t block[3] = {1, 2, 3};
  int32_t result = -1;
  ArchiveSource* source = source_open(block, sizeof block, SOURCE_MEMORY, &result);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(result, ARCHIVE_OK);
  char buffer[8];
  // A position beyond the 3 bytes is accepted. The read then finds nothing, and the error test
  // still answers 0: the end of a block is not a failure.
  source_seek(source, 40, 0);
  EXPECT_EQ(source_read(buffer, 1, 8, source), 0u);
  EXPECT_EQ(source_error(source), 0);
  EXPECT_EQ(source_close(source), 0);
}

// A read as called, and what it should give. items is the return value, whole items alone; copied
// is the number of bytes that moved, which is larger when the last item is incomplete.
struct MemoryReadCase {
  uint32_t position, size, count;
  uint32_t items, copied;
};

TEST(ArchiveSource, MemoryReadsAreBoundedByTheBlock) {
  const MemoryReadCase cases[] = {
      {6, 2, 3, 2, 4},    // 4 bytes left: two whole items
      {10, 2, 3, 0, 0},   // at the end: nothing
      {8, 3, 1, 0, 2},    // less than one item: copied and consumed, yet 0
      {0, 1, 10, 10, 10},
      {3, 4, 1, 1, 4},
      {50, 1, 1, 0, 0},   // beyond the block
  };
  const std::string block = "0123456789";
  for (const auto& c : cases) {
    int32_t result;
    ArchiveSource* source = source_open(block.data(), 10, SOURCE_MEMORY, &result);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source_seek(source, static_cast<int32_t>(c.position), 0), 0);
    // The filler shows how far the read wrote: the first byte after the expected ones must still
    // be '#'.
    std::string buffer(32, '#');
    EXPECT_EQ(source_read(buffer.data(), c.size, c.count, source), c.items) << c.position;
    // substr throws when it starts beyond the string's end, as it would for position 50 of 10, so
    // nothing copied is compared with an empty string.
    std::string expected = c.copied ? block.substr(c.position, c.copied) : "";
    EXPECT_EQ(buffer.substr(0, c.copied), expected) << c.position;
    EXPECT_EQ(buffer[c.copied], '#') << c.position;
    // The position follows the bytes, not the items: two bytes read at 8 as part of a 3-byte item
    // return 0, yet the source stands at 10.
    EXPECT_EQ(source_tell(source), static_cast<int32_t>(c.position + c.copied)) << c.position;
    source_close(source);
  }
}

TEST(ArchiveSource, MemoryReadAfterAShortOneFindsNothing) {
  const std::string block = "0123456789";
  int32_t result;
  ArchiveSource* source = source_open(block.data(), 10, SOURCE_MEMORY, &result);
  ASSERT_NE(source, nullptr);
  // Four bytes are left, enough for two of the three items asked for. The second read starts at
  // the end and gets 0.
  source_seek(source, 6, 0);
  char buffer[6];
  EXPECT_EQ(source_read(buffer, 2, 3, source), 2u);
  EXPECT_EQ(source_read(buffer, 2, 3, source), 0u);
  source_close(source);
}

// A seek from a known position. result is what the call returns, position what source_tell reports
// afterwards, also when the seek was refused.
struct MemorySeekCase {
  uint32_t from;
  int32_t offset, whence;
  int32_t result, position;
};

TEST(ArchiveSource, MemorySeeksAreNotBounded) {
  // From the end, -22 in a block of 100 gives 78. Position 200 lies outside the block and is
  // accepted all the same. Whence 3 does not exist: it gives its error code and leaves the source
  // at 5.
  const MemorySeekCase cases[] = {
      {0, 10, 0, 0, 10},  {10, 5, 1, 0, 15}, {50, -22, 2, 0, 78}, {0, 200, 0, 0, 200},
      {40, -40, 1, 0, 0}, {5, 0, 3, SOURCE_SEEK_BAD_WHENCE, 5},
  };
  const std::string block(100, 'b');
  for (const auto& c : cases) {
    int32_t result;
    ArchiveSource* source = source_open(block.data(), 100, SOURCE_MEMORY, &result);
    ASSERT_NE(source, nullptr);
    source_seek(source, static_cast<int32_t>(c.from), 0);
    EXPECT_EQ(source_seek(source, c.offset, c.whence), c.result) << c.offset << "/" << c.whence;
    EXPECT_EQ(source_tell(source), c.position) << c.offset << "/" << c.whence;
    source_close(source);
  }
}

TEST_F(Archive, SourceOnAPathThatDoesNotExistOrIsBeingWritten) {
  int32_t result = 0;
  EXPECT_EQ(source_open(Win("none.zip").c_str(), 0, SOURCE_PATH, &result), nullptr);
  EXPECT_EQ(result, ARCHIVE_CANNOT_OPEN);

  std::string path = SaveArchive("busy.zip", "data");
  // The writer lets others read, so the refusal comes from the source's side: it does not accept a
  // file that someone has open for writing. Once the writer is closed, the same path opens.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  result = 0;
  EXPECT_EQ(source_open(path.c_str(), 0, SOURCE_PATH, &result), nullptr);
  EXPECT_EQ(result, ARCHIVE_CANNOT_OPEN);
  CloseHandle(writer);
  ArchiveSource* source = source_open(path.c_str(), 0, SOURCE_PATH, &result);
  EXPECT_NE(source, nullptr);
  EXPECT_EQ(result, ARCHIVE_OK);
  source_close(source);
}

// A duplicate shares the caller's position: the start offset is where the
// caller stood.
TEST_F(Archive, SourceOnACallersHandleStartsWhereTheHandleStood) {
  std::string content = Pattern(300);
  std::string path = SaveArchive("image.bin", content);
  HANDLE caller = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(caller, INVALID_HANDLE_VALUE);
  // The handle is moved before the source is made, because the position at that moment becomes the
  // source's zero.
  ASSERT_EQ(SetFilePointer(caller, 100, nullptr, FILE_BEGIN), 100u);
  int32_t result = -1;
  ArchiveSource* source = source_open(caller, 0, SOURCE_HANDLE, &result);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(result, ARCHIVE_OK);
  EXPECT_EQ(source->start, 100u);

  // From 100 to 120, then back to the source's zero, which is the file's 100. The caller's pointer
  // reports the same 100, since both handles move one shared position.
  EXPECT_EQ(source_seek(source, 20, 1), 0);
  EXPECT_EQ(source_seek(source, 0, 0), 0);
  EXPECT_EQ(SetFilePointer(caller, 0, nullptr, FILE_CURRENT), 100u);
  EXPECT_EQ(source_tell(source), 0);
  char four[4];
  EXPECT_EQ(source_read(four, 4, 1, source), 1u);
  EXPECT_EQ(std::string(four, 4), content.substr(100, 4));

  EXPECT_EQ(source_seek(source, -10, 2), 0);  // from the file's own end
  // The file has 300 bytes, so ten before its end is 290 for the caller and 290 - 100 = 190 for
  // the source.
  EXPECT_EQ(SetFilePointer(caller, 0, nullptr, FILE_CURRENT), 290u);
  EXPECT_EQ(source_tell(source), 190);
  // A refused seek must leave the position as it was, hence the second look at source_tell.
  EXPECT_EQ(source_seek(source, 0, 7), SOURCE_SEEK_BAD_WHENCE);
  EXPECT_EQ(source_tell(source), 190);
  EXPECT_EQ(source_error(source), 0);

  // The source closes its duplicate alone. The caller's handle goes on from 290, the position the
  // source left, and reads the last ten bytes.
  EXPECT_EQ(source_close(source), 0);
  char rest[10];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(caller, rest, sizeof rest, &got, nullptr));  // the caller's handle is still open
  EXPECT_EQ(std::string(rest, got), content.substr(290));
  CloseHandle(caller);
}

// What the source reads ahead of the core must not show: a file reads,
// seeks and tells as the same bytes in memory do.
TEST_F(Archive, SourceOnAFileReadsAndSeeksAsTheSameBytesInMemory) {
  const std::string content = Pattern(20000, 7);
  std::string path = SaveArchive("bytes.bin", content);
  int32_t result = -1;
  // The memory source serves as the model; its own behaviour is fixed by the tests above. Each
  // step is done on both, and the answers are compared.
  ArchiveSource* memory = source_open(content.data(), static_cast<uint32_t>(content.size()), SOURCE_MEMORY, &result);
  ArchiveSource* file = source_open(path.c_str(), 0, SOURCE_PATH, &result);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(file, nullptr);
  // The steps build on each other, since whence 1 starts where the step before ended. They read
  // across 4096 (20 bytes from 4090), take more than that at once (9,000 and 4,097 bytes), go back
  // by a few bytes, and reach the end: at 19,990 ten bytes are left, which is two whole items of 4
  // and two bytes over.
  const struct {
    int32_t offset, whence;
    uint32_t size, count;
  } steps[] = {
      {0, 0, 1, 10},     {5, 1, 1, 1},         {-12, 1, 2, 3},  {4090, 0, 1, 20},  {0, 1, 1, 1},
      {-100, 2, 1, 200}, {100, 0, 1, 9000},    {-3, 1, 1, 70},  {19990, 0, 4, 5},  {0, 0, 1, 1},
      {20000, 0, 1, 1},  {-20000, 2, 1, 4097}, {8000, 1, 3, 2}, {-1, 2, 1, 1},
  };
  for (const auto& s : steps) {
    std::string at = std::to_string(s.offset) + "/" + std::to_string(s.whence);
    EXPECT_EQ(source_seek(file, s.offset, s.whence), source_seek(memory, s.offset, s.whence)) << at;
    EXPECT_EQ(source_tell(file), source_tell(memory)) << at;
    // Both buffers start with the same filler, so comparing them whole also catches bytes written
    // beyond what was read.
    std::string fromFile(s.size * s.count, '#'), fromMemory(s.size * s.count, '#');
    EXPECT_EQ(source_read(fromFile.data(), s.size, s.count, file),
              source_read(fromMemory.data(), s.size, s.count, memory)) << at;
    EXPECT_EQ(fromFile, fromMemory) << at;
    EXPECT_EQ(source_tell(file), source_tell(memory)) << at;
  }
  EXPECT_EQ(source_error(file), 0);
  source_close(memory);
  source_close(file);
}

TEST_F(Archive, SourceOnAPipeCannotSeek) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs in the file system are POSIX";
#else
  ASSERT_EQ(mkfifo(Outside("pipe").c_str(), 0600), 0);
  HANDLE pipe = CreateFileA("C:\\pipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  int32_t result = -1;
  ArchiveSource* source = source_open(pipe, 0, SOURCE_HANDLE, &result);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->seekable, 0);
  EXPECT_EQ(source_tell(source), 0);
  // Whence 5 gets the same answer as the valid ones: on a source without seeking, that is checked
  // before whence is.
  for (int32_t whence : {0, 1, 2, 5}) EXPECT_EQ(source_seek(source, 0, whence), SOURCE_SEEK_UNSEEKABLE) << whence;
  source_close(source);
  CloseHandle(pipe);
#endif
}

TEST_F(Archive, SourceErrorStaysSetAfterTheFirstFailedRead) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs in the file system are POSIX";
#else
  ASSERT_EQ(mkfifo(Outside("pipe").c_str(), 0600), 0);
  int32_t result = -1;
  ArchiveSource* source = source_open("C:\\pipe", 0, SOURCE_PATH, &result);
  ASSERT_NE(source, nullptr);
  char buffer[8];
  EXPECT_EQ(source_read(buffer, 1, 8, source), 0u);  // no writer: the read fails
  EXPECT_EQ(source_error(source), 1);
  // With a writer and three bytes in the pipe the next read succeeds. The error test must still
  // answer 1, because a success does not clear an earlier failure.
  HANDLE writer = CreateFileA("C:\\pipe", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &put, nullptr));
  EXPECT_EQ(source_read(buffer, 1, 3, source), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(source_error(source), 1);
  CloseHandle(writer);
  source_close(source);
#endif
}

// ====================== Describing entries ======================

TEST(ArchiveAttributes, FromExternalAttributes) {
  // The low byte is kept and 0x80 added. Read-only, 0x01, is added when the Unix mode in the upper
  // half lacks owner-write. An MS-DOS entry has no mode there, so 0x20 becomes 0x20 + 0x80 + 0x01
  // = 0xA1. A folder type in the mode adds 0x10: 040755 gives 0x90.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x20, 0xA1},                   // MS-DOS file with the archive bit: read-only
      {0x00, 0x81},
      {0x10, 0x91},                   // MS-DOS folder
      {0100644u << 16, 0x80},         // Unix file with owner-write
      {0100444u << 16, 0x81},         // without it
      {040755u << 16, 0x90},          // Unix folder
      {(040755u << 16) | 0x10, 0x90}, // as Info-ZIP writes a folder
      {(0100644u << 16) | 0x01, 0x81},
      {(0100644u << 16) | 0x02, 0x82},
      {(0100644u << 16) | 0x04, 0x84},
      {(0100644u << 16) | 0x27, 0xA7},
  };
  for (const auto& [external, attributes] : cases) {
    EXPECT_EQ(windows_attributes(external), attributes) << std::hex << external;
  }
}

TEST(ArchiveUnixTime, ConvertsSignedSeconds) {
  // Both ends of the signed range and the seconds around zero: -1 is one second before 1970 and
  // must not turn into a date in 2106.
  for (int32_t t : {0, 1, -1, 1000000000, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(Ticks(unix_time_to_file_time(t)), TicksOfUnix(t)) << t;
  }
}

TEST(ArchiveDescribe, SummaryAndIndexesOutOfRange) {
  MemoryArchive archive(BuildZip({Stored("a.bin", "aaaa"), Deflated("b.exe", Pattern(500))}));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t code = -1;
  ArchiveEntry summary = archive.Describe(-1, &code);
  EXPECT_EQ(code, ARCHIVE_OK);
  EXPECT_EQ(summary.index, 2);
  EXPECT_STREQ(summary.name, "");
  EXPECT_EQ(summary.attributes, 0u);
  // The three times are joined with OR, so the result is zero only if each of them is; the two
  // sizes are checked the same way.
  EXPECT_EQ(Ticks(summary.access_time) | Ticks(summary.creation_time) | Ticks(summary.write_time), 0u);
  EXPECT_EQ(summary.compressed_size | summary.uncompressed_size, 0u);
  // One below the summary's index, one past the last entry, and one far beyond. -1 is the one
  // negative index that has a meaning.
  for (int32_t index : {-2, 2, 100}) {
    archive.Describe(index, &code);
    EXPECT_EQ(code, ARCHIVE_BAD_ARGUMENT) << index;
    EXPECT_EQ(last_archive_result, ARCHIVE_BAD_ARGUMENT);
  }
  EXPECT_EQ(archive_get_entry(archive.handle(), 0, nullptr), ARCHIVE_BAD_ARGUMENT);
}

TEST(ArchiveDescribe, NamesSizesAndAttributesOfEachEntry) {
  std::string big = Pattern(5000);
  MemoryArchive archive(BuildZip({Stored("first.bin", "12345"), Deflated("dir/second.exe", big),
                                  UnixFile("third", "xyz", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);
  struct {
    int32_t index;
    const char* name;
    uint32_t attributes, uncompressed;
  } cases[] = {{2, "third", 0x80, 3}, {0, "first.bin", 0xA1, 5}, {1, "dir/second.exe", 0xA1, 5000}};  // backwards too
  // The order 2, 0, 1 makes the reader go back in the directory as well as forward. The two MS-DOS
  // entries have the default attributes 0x20, which are reported as 0xA1.
  for (const auto& c : cases) {
    int32_t code = -1;
    ArchiveEntry entry = archive.Describe(c.index, &code);
    ASSERT_EQ(code, ARCHIVE_OK) << c.name;
    EXPECT_EQ(entry.index, c.index);
    EXPECT_STREQ(entry.name, c.name);
    EXPECT_EQ(entry.attributes, c.attributes) << c.name;
    EXPECT_EQ(entry.uncompressed_size, c.uncompressed);
  }
  ArchiveEntry deflated = archive.Describe(1);
  // The writer above compressed the same data with the same settings, so the sizes must agree to
  // the byte.
  EXPECT_EQ(deflated.compressed_size, Deflate(big).size());
}

// One local extra field and the three times it should lead to, in FILETIME ticks. what names the
// case in failure messages.
struct TimesCase {
  const char* what;
  std::string localExtra;
  uint64_t write, access, creation;
};

TEST(ArchiveDescribe, TimesFromTheDosDateAndTheUtBlock) {
  // Three different times, each also different from the DOS date, so that a value that lands in
  // the wrong field shows.
  const uint32_t T1 = 1000000000, T2 = 1100000000, T3 = 1200000000;
  const uint64_t dos = TicksOfUnix(kDosSeconds), t1 = TicksOfUnix(T1), t2 = TicksOfUnix(T2), t3 = TicksOfUnix(T3);
  // Each time starts as the DOS date and is replaced if its flag is set and its four bytes lie
  // within the extra field. Flags 3 with one time gives the write time, then meets the field's
  // end, and the access time stays the DOS date. The field's end is what counts: a block that
  // declares 1 byte but holds 5 still gives its time. Reading stops at the first UT block. Times
  // are unsigned, so 0x80000000 falls in 2038 and not in 1901.
  const TimesCase cases[] = {
      {"no extra field", "", dos, dos, dos},
      {"write and access", UtBlock(3, {T1, T2}), t1, t2, dos},
      {"after a 300-byte block", OtherBlock(300) + UtBlock(3, {T1, T2}), t1, t2, dos},
      {"all three", UtBlock(7, {T1, T2, T3}), t1, t2, t3},
      {"write only", UtBlock(1, {T1}), t1, dos, dos},
      {"access only", UtBlock(2, {T2}), dos, t2, dos},
      {"access cut off by the field's end", UtBlock(3, {T1}), t1, dos, dos},
      {"the first UT block counts", UtBlock(1, {T1}) + UtBlock(1, {T2}), t1, dos, dos},
      {"top bit set: after 2038", UtBlock(1, {0x80000000u}), TicksOfUnix(0x80000000LL), dos, dos},
      {"a field of 4 bytes", UtBlock(0, {}, 0).substr(0, 4), dos, dos, dos},
      {"a block running past the field", ExtraBlock(0xCAFE, std::string(10, 'z')).substr(0, 8), dos, dos, dos},
      {"fewer than 5 bytes after a block", OtherBlock(3) + UtBlock(1, {T1}).substr(0, 4), dos, dos, dos},
      {"a time past the block's size but in the field", UtBlock(1, {T1}, 1), t1, dos, dos},
  };
  for (const auto& c : cases) {
    Member m = Stored("timed", "data");
    // Times are looked up in the local header's extra field; the central records written here have
    // none.
    m.localExtra = c.localExtra;
    MemoryArchive archive(BuildZip({m}));
    ASSERT_NE(archive.handle(), nullptr) << c.what;
    int32_t code = -1;
    ArchiveEntry entry = archive.Describe(0, &code);
    ASSERT_EQ(code, ARCHIVE_OK) << c.what;
    EXPECT_EQ(Ticks(entry.write_time), c.write) << c.what;
    EXPECT_EQ(Ticks(entry.access_time), c.access) << c.what;
    EXPECT_EQ(Ticks(entry.creation_time), c.creation) << c.what;
  }
}

TEST(ArchiveDescribe, AnInvalidDosDateLeavesZeroTimes) {
  Member m = Stored("undated", "x");
  // Month 0 and day 0 are no date. The entry is described with success all the same, and its times
  // stay at zero.
  m.dosDate = 0;
  m.dosTime = 0;
  MemoryArchive archive(BuildZip({m}));
  ArchiveEntry entry = archive.Describe(0);
  EXPECT_EQ(last_archive_result, ARCHIVE_OK);
  EXPECT_EQ(Ticks(entry.write_time), 0u);
}

TEST(ArchiveDescribe, NameLongerThanTheFieldIsRefused) {
  // The name field has room for 259 characters and the terminator. A name of 260 is refused, not
  // cut, since a cut name would be a different one.
  MemoryArchive archive(BuildZip({Stored(std::string(260, 'n'), "x"), Stored(std::string(259, 'm'), "y")}));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t code = -1;
  archive.Describe(0, &code);
  EXPECT_EQ(code, ARCHIVE_PATH_TOO_LONG);
  ArchiveEntry fits = archive.Describe(1, &code);
  EXPECT_EQ(code, ARCHIVE_OK);
  EXPECT_EQ(std::string(fits.name), std::string(259, 'm'));
}

TEST_F(Archive, LocalHeaderThatDisagreesAndAnUnreadableExtraField) {
  // The first entry says stored in the directory and deflated in its local header. The next claims
  // 65,535 bytes of extra field in an archive of a few hundred.
  Member mismatch = Stored("mismatch", "data");
  mismatch.localMethodDiffers = true;
  Member overstated = Stored("overstated", "data");
  overstated.localExtraOverstated = true;
  MemoryArchive archive(BuildZip({Stored("good", "g"), mismatch, overstated}));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t code = -1;
  archive.Describe(1, &code);
  EXPECT_EQ(code, ARCHIVE_LOCAL_HEADER_MISMATCH);
  archive.Describe(2, &code);
  EXPECT_EQ(code, ARCHIVE_EXTRA_FIELD_UNREADABLE);
  ArchiveEntry entry{};
  // The name is matched in the directory, where it is intact. The disagreement comes up when the
  // entry found is described.
  EXPECT_EQ(archive_find_entry(archive.handle(), "mismatch", 0, nullptr, &entry), ARCHIVE_LOCAL_HEADER_MISMATCH);
  char buffer[16];
  EXPECT_EQ(archive_extract_entry(archive.handle(), 1, const_cast<char*>("mismatch"), 0, EXTRACT_TO_PATH),
            ARCHIVE_LOCAL_HEADER_MISMATCH);
  EXPECT_FALSE(HostExists(Root("mismatch")));
  // Extraction into memory reports the same damage under its own general code, unlike the path
  // mode just above.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 1, buffer, sizeof buffer, EXTRACT_TO_MEMORY), ARCHIVE_PIECE_FAILED);
  // The failures belong to their entries: the undamaged one can still be described afterwards.
  archive.Describe(0, &code);
  EXPECT_EQ(code, ARCHIVE_OK);
}

TEST(ArchiveDescribe, DamagedCentralDirectoryEndsTheWalk) {
  Layout broken;
  broken.breakSecondRecord = true;
  MemoryArchive archive(BuildZip({Stored("one", "1"), Stored("two", "2"), Stored("three", "3")}, broken));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t code = -1;
  EXPECT_STREQ(archive.Describe(0, &code).name, "one");
  // Records have no fixed length and are found one after the other, so with the second unreadable
  // the third, itself intact, cannot be reached either.
  for (int32_t index : {1, 2}) {
    archive.Describe(index, &code);
    EXPECT_EQ(code, ARCHIVE_DIRECTORY_DAMAGED) << index;
  }
  char buffer[4];
  EXPECT_EQ(archive_extract_entry(archive.handle(), 2, buffer, sizeof buffer, EXTRACT_TO_MEMORY), ARCHIVE_DIRECTORY_DAMAGED);
  EXPECT_STREQ(archive.Describe(0, &code).name, "one");  // from the start again
  EXPECT_EQ(code, ARCHIVE_OK);
}

// Past the damage every index answers at once: no read of the directory.
TEST_F(Archive, AFailedWalkIsRememberedNotRepeated) {
  std::vector<Member> members;
  // Many entries lie behind the damage, so a walk repeated for each index would show clearly in
  // the number of reads.
  for (int i = 0; i < 60; ++i) members.push_back(Stored("entry" + std::to_string(i), "x"));
  Layout broken;
  broken.breakSecondRecord = true;
  std::string path = SaveArchive("broken.zip", BuildZip(members, broken));
  ArchiveHandle* handle = archive_open(path.c_str(), 0, SOURCE_PATH);
  ASSERT_NE(handle, nullptr);
  ArchiveEntry entry{};
  EXPECT_EQ(archive_get_entry(handle, 0, &entry), ARCHIVE_OK);
  EXPECT_EQ(archive_get_entry(handle, 1, &entry), ARCHIVE_DIRECTORY_DAMAGED);

  // Started after index 1 has failed, so the walk that met the damage is not counted. From here on
  // the remembered failure has to answer.
  ReadCounter counter;
  for (int32_t index = 2; index < 60; ++index) {
    EXPECT_EQ(archive_get_entry(handle, index, &entry), ARCHIVE_DIRECTORY_DAMAGED) << index;
  }
  char buffer[4];
  EXPECT_EQ(archive_extract_entry(handle, 59, buffer, sizeof buffer, EXTRACT_TO_MEMORY), ARCHIVE_DIRECTORY_DAMAGED);
  EXPECT_EQ(archive_extract_entry(handle, 30, const_cast<char*>("entry30"), 0, EXTRACT_TO_PATH),
            ARCHIVE_DIRECTORY_DAMAGED);
  EXPECT_EQ(counter.Reads(), 0u) << "the directory was walked again";

  EXPECT_EQ(archive_get_entry(handle, 0, &entry), ARCHIVE_OK) << "what lies before the damage still reads";
  archive_close(handle);
}

// Each central record takes 46 bytes at least: a count that its directory
// cannot hold is damage, found on opening.
TEST(ArchiveOpen, AnEndRecordClaimingMoreEntriesThanItsDirectoryHoldsIsDamaged) {
  // Two records of 46 bytes and names of 3 bytes: 2 * 49 = 98. Three entries would need 3 * 46 =
  // 138 at least, so a claim of one more is already impossible.
  const std::vector<Member> members = {Stored("one", "1"), Stored("two", "2")};  // a directory of 98 bytes
  const struct {
    const char* what;
    int beyond;
    uint64_t zip64;
    int32_t code;
  } cases[] = {
      {"the true count", 0, 0, ARCHIVE_OK},
      {"the true count in a zip64 record", 0, 2, ARCHIVE_OK},
      {"one more, 138 bytes", 1, 0, ARCHIVE_DIRECTORY_DAMAGED},
      {"1,024", 1022, 0, ARCHIVE_DIRECTORY_DAMAGED},
      {"3,000,000 in a zip64 record", 0, 3000000, ARCHIVE_DIRECTORY_DAMAGED},
      {"2^32 + 2 in a zip64 record, 2 in 32 bits", 0, (1ull << 32) + 2, ARCHIVE_DIRECTORY_DAMAGED},
  };
  for (const auto& c : cases) {
    Layout layout;
    layout.entriesClaimedBeyond = c.beyond;
    layout.zip64Entries = c.zip64;
    MemoryArchive archive(BuildZip(members, layout));
    // Looked at before Describe is called, which sets the same variable.
    EXPECT_EQ(last_archive_result, c.code) << c.what;
    ASSERT_EQ(archive.handle() != nullptr, c.code == ARCHIVE_OK) << c.what;
    if (archive.handle()) {
      EXPECT_EQ(archive.Describe(-1).index, 2) << c.what;
      EXPECT_STREQ(archive.Describe(1).name, "two") << c.what;
    }
  }
}

// Sources shorter than an end record, with its signature cut short: the
// core may take them, but they can hold no directory.
TEST(ArchiveOpen, ASourceShorterThanAnEndRecordHoldsNoEntries) {
  // An end record has 22 bytes, and these have 17, 20 and 4. The lengths are given because the
  // strings contain zeros, and one literal is split so that the B after \x80 is not read as
  // another hexadecimal digit.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an end record cut after its counts of 2", std::string("\0\0\0\0\0PK\5\6\0\0\0\0\2\0\2\0", 17)},
      {"a signature at the very end", std::string("\0\0\0\0\x1b\0\0\0\0\0:w\x80" "BINPK\5\6", 20)},
      {"a signature alone", std::string("PK\5\6", 4)},
  };
  for (const auto& c : cases) {
    MemoryArchive archive(c.bytes);
    // Either answer will do, a refusal or an archive without entries. What must not happen is that
    // the count of 2 in the first case is believed.
    if (archive.handle()) {
      EXPECT_EQ(archive.Describe(-1).index, 0) << c.what;
    } else {
      EXPECT_NE(last_archive_result, ARCHIVE_OK) << c.what;
    }
  }
}

// The core reads the directory's fields byte by byte: each must not be a
// system read of its own.
TEST_F(Archive, ListingThousandsOfEntriesTakesAFewReadsEach) {
#ifdef _WIN32
  GTEST_SKIP() << "reads are counted by the Linux kernel (/proc/self/io)";
#endif
  const int32_t entries = 3000;
  std::vector<Member> members;
  for (int32_t i = 0; i < entries; ++i) {
    // Name and contents depend on the number, so an entry returned for the wrong index fails the
    // comparison below.
    members.push_back(Stored("member" + std::to_string(i) + ".bin", Pattern(40, static_cast<int>(i))));
  }
  std::string path = SaveArchive("many.zip", BuildZip(members));
  ArchiveHandle* handle = archive_open(path.c_str(), 0, SOURCE_PATH);
  ASSERT_NE(handle, nullptr);

  // Opening is over by now, so the count covers the descriptions alone.
  ReadCounter counter;
  int32_t listed = 0;
  for (int32_t i = 0; i < entries; ++i) {
    ArchiveEntry entry{};
    if (archive_get_entry(handle, i, &entry) == ARCHIVE_OK && entry.name == members[static_cast<size_t>(i)].name &&
        entry.uncompressed_size == 40) {
      // Counted, not asserted one by one: a general failure gives one message instead of 3,000.
      ++listed;
    }
  }
  uint64_t reads = counter.Reads();

  EXPECT_EQ(listed, entries);
  // 9,000 reads for 3,000 entries. A record has 17 fixed fields, so a system read for each field
  // would pass this bound several times over.
  EXPECT_LT(reads, 3u * entries);
  archive_close(handle);
}

// Describing the same index again spares the core: a local header damaged
// meanwhile (the block is the caller's) goes unseen until another index.
TEST(ArchiveDescribe, TheSameIndexComesFromTheCache) {
  MemoryArchive archive(BuildZip({Stored("one", "1"), Stored("two", "2")}));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t code = -1;
  ASSERT_STREQ(archive.Describe(0, &code).name, "one");
  // The handle reads this very string, so the change reaches the open archive. The first entry's
  // local header starts at byte 0, as nothing precedes it.
  archive.bytes()[0] = 'X';  // the first local header's signature
  EXPECT_STREQ(archive.Describe(0, &code).name, "one");
  EXPECT_EQ(code, ARCHIVE_OK);
  // The cache holds one entry. Describing index 1 displaces index 0, so the next call has to read
  // the damaged header and fails.
  EXPECT_STREQ(archive.Describe(1, &code).name, "two");
  archive.Describe(0, &code);
  EXPECT_EQ(code, ARCHIVE_LOCAL_HEADER_MISMATCH);
}

// ====================== Finding entries ======================

TEST(ArchiveFind, IgnoringTheCaseOfAsciiLettersOnly) {
  MemoryArchive archive(BuildZip({Stored("Image.BIN", "i"), Stored("MOVAREK.exe", "m"), Stored("caf\xE9", "c"),
                                  Stored("movarek.EXE", "second")}));
  ASSERT_NE(archive.handle(), nullptr);
  // The second and the last member differ in case alone: ignoring case, the earlier one wins;
  // otherwise the exact spelling decides. The bytes 0xC9 and 0xE9 are one letter in upper and
  // lower case in Latin-1, yet must not match.
  struct {
    const char* name;
    uint8_t ignoreCase;
    int32_t code, index;
  } cases[] = {
      {"Image.BIN", 0, ARCHIVE_OK, 0},
      {"image.bin", 1, ARCHIVE_OK, 0},
      {"image.bin", 0, ARCHIVE_NOT_FOUND, -1},
      {"movarek.exe", 1, ARCHIVE_OK, 1},  // the first in archive order
      {"movarek.EXE", 0, ARCHIVE_OK, 3},
      {"CAF\xC9", 1, ARCHIVE_NOT_FOUND, -1},  // no folding beyond ASCII
      {"CAF\xE9", 1, ARCHIVE_OK, 2},
      {"none", 1, ARCHIVE_NOT_FOUND, -1},
  };
  for (const auto& c : cases) {
    int32_t index = 99;
    ArchiveEntry entry;
    // Filled with a value that no result has, so a field that the call forgets to set is noticed.
    std::memset(&entry, 0x6B, sizeof entry);
    EXPECT_EQ(archive_find_entry(archive.handle(), c.name, c.ignoreCase, &index, &entry), c.code) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(entry.index, c.index) << c.name;
    // Not finding a name must clear the whole structure and put -1 in index, so nothing of an
    // earlier entry is left in it.
    if (c.code == ARCHIVE_NOT_FOUND) {
      ArchiveEntry zeroed{};
      zeroed.index = -1;
      EXPECT_EQ(std::memcmp(&entry, &zeroed, sizeof entry), 0) << c.name;
    } else {
      // "second" has six bytes and the other contents one, so the size confirms which of the two
      // similar names was taken.
      EXPECT_EQ(entry.uncompressed_size, c.index == 3 ? 6u : 1u);
    }
  }
  // Index and entry are optional results: with neither, the call just tells whether the name
  // exists. The name itself is required.
  EXPECT_EQ(archive_find_entry(archive.handle(), "MOVAREK.exe", 0, nullptr, nullptr), ARCHIVE_OK);
  EXPECT_EQ(archive_find_entry(archive.handle(), nullptr, 0, nullptr, nullptr), ARCHIVE_BAD_ARGUMENT);
}

TEST(ArchiveFind, NamesOf256CharactersOrMoreAreNeverFound) {
  // The two sides of the limit. The longer name is in the archive and asked for exactly, and still
  // is not found.
  std::string fits(255, 'f'), over(256, 'o');
  MemoryArchive archive(BuildZip({Stored(fits, "1"), Stored(over, "2")}));
  ASSERT_NE(archive.handle(), nullptr);
  int32_t index = -5;
  EXPECT_EQ(archive_find_entry(archive.handle(), fits.c_str(), 0, &index, nullptr), ARCHIVE_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(archive_find_entry(archive.handle(), over.c_str(), 0, &index, nullptr), ARCHIVE_NOT_FOUND);
  EXPECT_EQ(archive_find_entry(archive.handle(), over.c_str(), 1, &index, nullptr), ARCHIVE_NOT_FOUND);
  EXPECT_EQ(index, -1);
  // A description has room for 259 characters, more than the search accepts, so the entry remains
  // reachable by its number.
  EXPECT_STREQ(archive.Describe(1).name, over.c_str());  // still described by its index
}

// ====================== Extracting into memory ======================

TEST(ArchiveExtractToMemory, FortyBytesInPiecesOfSixteen) {
  std::string data = Pattern(40);
  // Both methods must deliver the same pieces. The member in front makes sure that the right entry
  // is opened, not just the first.
  for (const Member& m : {Stored("stored", data), Deflated("deflated", data)}) {
    MemoryArchive archive(BuildZip({Stored("before", "b"), m}));
    ASSERT_NE(archive.handle(), nullptr);
    std::vector<std::string> pieces;
    EXPECT_EQ(ReadInPieces(archive.handle(), 1, 16, &pieces, 40), ARCHIVE_OK) << m.name;
    ASSERT_EQ(pieces.size(), 3u) << m.name;
    EXPECT_EQ(pieces[0], data.substr(0, 16));
    EXPECT_EQ(pieces[1], data.substr(16, 16));
    EXPECT_EQ(pieces[2], data.substr(32, 8));
  }
}

TEST(ArchiveExtractToMemory, ADescriptionBetweenPiecesStartsTheEntryAgain) {
  std::string data = Pattern(40);
  MemoryArchive archive(BuildZip({Stored("data", data)}));
  ASSERT_NE(archive.handle(), nullptr);
  char buffer[16];
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  // The second call carries on at byte 16, which shows that the entry stayed open between calls.
  // Describe closes it, so the call after that is back at byte 0.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(std::string(buffer, 16), data.substr(16, 16));
  archive.Describe(0);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(std::string(buffer, 16), data.substr(0, 16));
}

TEST(ArchiveExtractToMemory, AFailedFindLeavesTheEntryOpenAFoundOneClosesIt) {
  std::string data = Pattern(40);
  MemoryArchive archive(BuildZip({Stored("data", data), Stored("other", "o")}));
  ASSERT_NE(archive.handle(), nullptr);
  char buffer[16];
  ASSERT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  // The search failed, so the entry being read is left alone and the next piece starts at byte 16.
  // The successful search for "other" moves the reader, and the entry starts again at 0.
  EXPECT_EQ(archive_find_entry(archive.handle(), "none", 1, nullptr, nullptr), ARCHIVE_NOT_FOUND);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(std::string(buffer, 16), data.substr(16, 16));
  EXPECT_EQ(archive_find_entry(archive.handle(), "other", 1, nullptr, nullptr), ARCHIVE_OK);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(std::string(buffer, 16), data.substr(0, 16));
}

// The core compares the CRC-32 only when the data was read to its end.
TEST(ArchiveExtractToMemory, AlteredDataFailsOnlyWhenReadToItsEnd) {
  Member altered = Stored("altered", Pattern(40));
  altered.alterData = true;
  MemoryArchive archive(BuildZip({altered}));
  ASSERT_NE(archive.handle(), nullptr);
  char buffer[16];
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  // Only 16 of the 40 bytes were read, so the checksum cannot be judged, and closing the entry
  // must not report it.
  EXPECT_EQ(archive.Describe(0).index, 0);  // closes the unfinished entry: no complaint
  EXPECT_EQ(last_archive_result, ARCHIVE_OK);
  std::vector<std::string> pieces;
  // The three pieces come out as usual, the altered byte 20 among them. The call after the last
  // byte finds the wrong checksum. Data handed out earlier has therefore not been checked yet.
  EXPECT_EQ(ReadInPieces(archive.handle(), 0, 16, &pieces, 40), ARCHIVE_PIECE_FAILED);
  EXPECT_EQ(pieces.size(), 3u);
  // Closed after the failure: the next call starts again.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
}

// An index and a mode of which at least one is invalid.
struct BadExtractCase {
  int32_t index;
  int32_t mode;
};

// The core would hand out a bzip2 member as its compressed bytes, unchecked:
// no method but stored and deflated comes out, in any mode.
TEST_F(Archive, MethodsOtherThanStoredAndDeflatedDoNotComeOut) {
  for (uint16_t method : {9, 12, 14, 99}) {
    SCOPED_TRACE(method);
    Member other = Stored("other", "raw bytes of another method");
    // Both headers name this method, and the data goes in as it is, since BuildZip compresses for
    // method 8 alone. The archive agrees with itself; what is refused is the method.
    other.method = method;
    MemoryArchive archive(BuildZip({Stored("good", "g"), other}));
    ASSERT_NE(archive.handle(), nullptr);
    int32_t code = -1;
    archive.Describe(1, &code);
    // An unsupported method gets the same code as disagreeing headers. Callers cannot tell the two
    // apart by the result.
    EXPECT_EQ(code, ARCHIVE_LOCAL_HEADER_MISMATCH);
    EXPECT_EQ(archive_extract_entry(archive.handle(), 1, const_cast<char*>("other"), 0, EXTRACT_TO_PATH),
              ARCHIVE_LOCAL_HEADER_MISMATCH);
    EXPECT_FALSE(HostExists(Root("other")));
    char buffer[64];
    EXPECT_EQ(archive_extract_entry(archive.handle(), 1, buffer, sizeof buffer, EXTRACT_TO_MEMORY),
              ARCHIVE_PIECE_FAILED);
    archive.Describe(0, &code);
    EXPECT_EQ(code, ARCHIVE_OK);
  }
}

TEST_F(Archive, ExtractionRefusesBadArguments) {
  MemoryArchive archive(BuildZip({Stored("a", Pattern(40)), Stored("b", "b")}));
  ASSERT_NE(archive.handle(), nullptr);
  char buffer[16];
  // Index -1, which is valid for a description, and 2, one past the last, in each of the three
  // modes; then a valid index with the modes on either side of the range.
  const BadExtractCase cases[] = {{-1, 1}, {2, 1}, {-1, 2}, {2, 2}, {-1, 3}, {2, 3}, {0, 0}, {0, 4}};
  for (const auto& c : cases) {
    void* target = c.mode == EXTRACT_TO_PATH ? static_cast<void*>(const_cast<char*>("out")) : buffer;
    // Even an invalid handle gives the code for a bad argument here, so the index is checked
    // before the target. With a valid index, the same handle gives ARCHIVE_CANNOT_OPEN.
    if (c.mode == EXTRACT_TO_HANDLE) target = INVALID_HANDLE_VALUE;
    EXPECT_EQ(archive_extract_entry(archive.handle(), c.index, target, sizeof buffer, c.mode), ARCHIVE_BAD_ARGUMENT)
        << c.index << "/" << c.mode;
  }
  EXPECT_FALSE(HostExists(Root("out")));
  // With no room in the buffer the reading could not advance, so a size of 0 is an error and not
  // an empty piece.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 0, EXTRACT_TO_MEMORY), ARCHIVE_BAD_ARGUMENT);
  // A refused mode changes nothing: an entry open for pieces goes on.
  ASSERT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, 4), ARCHIVE_BAD_ARGUMENT);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, buffer, 16, EXTRACT_TO_MEMORY), ARCHIVE_MORE_DATA);
  EXPECT_EQ(std::string(buffer, 16), Pattern(40).substr(16, 16));
}

// ====================== Extracting into files ======================

TEST_F(Archive, DosEntryBecomesAReadOnlyFileWithItsTimes) {
  Member dos = Stored("image.bin", "firmware");
  MemoryArchive archive(BuildZip({dos}));
  ASSERT_NE(archive.handle(), nullptr);
  EXPECT_EQ(archive.Describe(0).attributes, 0xA1u);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("image.bin"), 0, EXTRACT_TO_PATH), ARCHIVE_OK);
  EXPECT_EQ(ReadHostFile(Root("image.bin")), "firmware");
  // 0xA1 is 0x80 + 0x20 + 0x01. The 0x80 means "normal", which Windows reports only when no other
  // attribute is set, so read-only and archive remain.
  EXPECT_EQ(GetFileAttributesA("image.bin"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(HostWriteTicks(Root("image.bin")), TicksOfUnix(kDosSeconds));
  // Read-only now: a second extraction cannot replace it.
  if (WineRunsAsRoot()) GTEST_SKIP() << "Wine run by root: its read-only attribute binds no process of root";
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("image.bin"), 0, EXTRACT_TO_PATH),
            ARCHIVE_CANNOT_OPEN);
}

TEST_F(Archive, UtTimesAfterA300ByteBlockReachTheExtractedFile) {
  Member m = UnixFile("tool.exe", Pattern(3000), 0100755);
  // Changed after UnixFile has filled in the rest; BuildZip looks at method when it writes the
  // data, so it compresses this entry.
  m.method = 8;
  m.localExtra = OtherBlock(300) + UtBlock(3, {1234567890u, 1300000000u});
  MemoryArchive archive(BuildZip({m}));
  ASSERT_NE(archive.handle(), nullptr);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("tool.exe"), 0, EXTRACT_TO_PATH), ARCHIVE_OK);
  // Before any read, which would move the access time.
  EXPECT_EQ(HostAccessTicks(Root("tool.exe")), TicksOfUnix(1300000000));
  EXPECT_EQ(HostWriteTicks(Root("tool.exe")), TicksOfUnix(1234567890));
  EXPECT_EQ(ReadHostFile(Root("tool.exe")), Pattern(3000));
  // Mode 0755 includes owner-write, so the file is not read-only, unlike the one from an MS-DOS
  // entry.
  EXPECT_EQ(GetFileAttributesA("tool.exe"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(Archive, TargetWithTwoFolderLevelsCreatesBoth) {
  MemoryArchive archive(BuildZip({UnixFile("x", "deep", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);
  // Both kinds of slash separate folders. The file's place comes from the target; the entry's own
  // name, "x", plays no part for an ordinary file.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("outer\\inner/file.bin"), 0, EXTRACT_TO_PATH),
            ARCHIVE_OK);
  EXPECT_TRUE(HostIsFolder(Root("outer")));
  EXPECT_TRUE(HostIsFolder(Root("outer/inner")));
  EXPECT_EQ(ReadHostFile(Root("outer/inner/file.bin")), "deep");
}

// The target comes from the archive: nothing may land outside the root.
TEST_F(Archive, TargetsThatCouldLeaveTheRootAreRefused) {
  MemoryArchive archive(BuildZip({UnixFile("x", "escape", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);
  std::string absolute = Outside("absolute");
  // Ways out of the root: parent steps with either slash, a path from the top, a drive letter with
  // or without a slash, and a colon, which on Windows can name a stream. Windows also drops dots
  // and spaces at the end of a name, so parts such as "..." and ". ." are refused as well.
  const std::string targets[] = {"../x", "..\\x", "a/../../x", "a/..", "..",   absolute, "\\x",
                                 "C:x",  "C:\\x", "c:/x",      "x:y",  "a/.../x", "a/. ./x"};
  for (const auto& target : targets) {
    EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>(target.c_str()), 0, EXTRACT_TO_PATH),
              ARCHIVE_CANNOT_OPEN)
        << target;
  }
  EXPECT_FALSE(HostExists(Outside("x")));
  EXPECT_FALSE(HostExists(absolute));
  // Shows that the whole target is examined before the first folder is made; otherwise "a/../../x"
  // would leave "a" behind.
  EXPECT_FALSE(HostExists(Root("a")));
  EXPECT_FALSE(HostExists(Root("x")));
}

TEST_F(Archive, FolderEntriesMakeFoldersOnlyUnderTheRoot) {
  Member folder = UnixFile("maps/levels/", "", 040755);
  Member escaping = UnixFile("../escaped/", "", 040755);
  MemoryArchive archive(BuildZip({folder, escaping}));
  ASSERT_NE(archive.handle(), nullptr);
  // For a folder entry the target is ignored and the entry's own name is used. This is why that
  // name has to pass the same checks, as the next entry shows.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("unused"), 0, EXTRACT_TO_PATH), ARCHIVE_OK);
  EXPECT_TRUE(HostIsFolder(Root("maps/levels")));
  EXPECT_FALSE(HostExists(Root("unused")));
  EXPECT_EQ(archive_extract_entry(archive.handle(), 1, const_cast<char*>("unused"), 0, EXTRACT_TO_PATH), ARCHIVE_CANNOT_OPEN);
  EXPECT_FALSE(HostExists(Outside("escaped")));

  HANDLE file = CreateFileA("sink", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A folder has no data, so extraction to a handle succeeds and writes nothing.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, file, 0, EXTRACT_TO_HANDLE), ARCHIVE_OK);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
}

TEST_F(Archive, AlteredStoredEntryIsWrittenWholeWithItsTimesAndFails) {
  Member altered = Stored("altered.bin", Pattern(1000));
  altered.alterData = true;
  altered.localExtra = UtBlock(1, {1111111111u});
  // The checksum is known to be wrong only after the last byte, when the file is already written.
  // The file is kept, with its times set, and the result alone tells of the damage.
  std::string bytes = BuildZip({altered});
  MemoryArchive archive(bytes);
  ASSERT_NE(archive.handle(), nullptr);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("altered.bin"), 0, EXTRACT_TO_PATH),
            ARCHIVE_COPY_FAILED);
  std::string written = ReadHostFile(Root("altered.bin"));
  // Size first, then content: the file is complete but has a different byte at 500.
  ASSERT_EQ(written.size(), 1000u);
  EXPECT_NE(written, Pattern(1000));
  EXPECT_EQ(HostWriteTicks(Root("altered.bin")), TicksOfUnix(1111111111));

  HANDLE file = CreateFileA("by-handle", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, file, 0, EXTRACT_TO_HANDLE), ARCHIVE_COPY_FAILED);
  CloseHandle(file);
  EXPECT_EQ(ReadHostFile(Root("by-handle")), written);
}

TEST_F(Archive, IntoACallersHandleAfterWhatItHolds) {
  std::string data = Pattern(20000);  // more than one copy buffer
  MemoryArchive archive(BuildZip({Deflated("big", data)}));
  ASSERT_NE(archive.handle(), nullptr);
  HANDLE file = CreateFileA("target", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  // Leaves the handle at position 4. Extraction writes from there and does not go back to the
  // start, so the four bytes survive.
  ASSERT_TRUE(WriteFile(file, "head", 4, &put, nullptr));
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, file, 0, EXTRACT_TO_HANDLE), ARCHIVE_OK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 4u + 20000u);  // left open, after the data
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(Root("target")), "head" + data);
  EXPECT_EQ(HostWriteTicks(Root("target")), TicksOfUnix(kDosSeconds));

  // The index is valid this time, so the bad handle itself is what is reported.
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, INVALID_HANDLE_VALUE, 0, EXTRACT_TO_HANDLE), ARCHIVE_CANNOT_OPEN);
}

TEST_F(Archive, ReadOnlyTargetIsNotReplaced) {
  if (WineRunsAsRoot()) GTEST_SKIP() << "Wine run by root: its read-only attribute binds no process of root";
  WriteHostFile(Root("kept"), "old");
  ASSERT_TRUE(SetFileAttributesA("kept", FILE_ATTRIBUTE_READONLY));
  MemoryArchive archive(BuildZip({UnixFile("kept", "new", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("kept"), 0, EXTRACT_TO_PATH), ARCHIVE_CANNOT_OPEN);
  EXPECT_EQ(ReadHostFile(Root("kept")), "old");
}

// A link under the target's name is replaced by the entry; its target, a
// file outside the root, keeps its bytes.
TEST_F(Archive, LinkUnderTheTargetNameIsReplacedNotWrittenThrough) {
  WriteHostFile(Outside("elsewhere"), "outside");
  std::error_code error;
  std::filesystem::create_symlink(Outside("elsewhere"), Root("FW.BIN"), error);
  // Creating a link may need a right that the user lacks, on Windows above all; the test is then
  // skipped, not failed.
  if (error) GTEST_SKIP() << "this system makes no link here: " << error.message();
  MemoryArchive archive(BuildZip({UnixFile("FW.BIN", "image", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);

  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("FW.BIN"), 0, EXTRACT_TO_PATH), ARCHIVE_OK);

  EXPECT_EQ(ReadHostFile(Outside("elsewhere")), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(Root("FW.BIN")));
  EXPECT_EQ(ReadHostFile(Root("FW.BIN")), "image");
}

// A folder under the root that is a link leads outside it: a member there,
// or a folder member through it, is refused before anything is written,
// made or removed.
TEST_F(Archive, NothingIsWrittenThroughAFolderThatIsALink) {
  std::filesystem::create_directory(Outside("elsewhere"));
  WriteHostFile(Outside("elsewhere/FW.BIN"), "the user's own");
  std::error_code error;
  std::filesystem::create_directory_symlink(Outside("elsewhere"), Root("sub"), error);
  if (error) GTEST_SKIP() << "this system makes no link here: " << error.message();
  WriteHostFile(Root("plain"), "a file, no folder");
  // A file reached through the link with either slash, a file in a folder that would have to be
  // made behind it, a folder entry, and a path that uses an ordinary file as a folder.
  const struct {
    const char* name;
    unsigned mode;
  } cases[] = {
      {"sub/FW.BIN", 0100644}, {"sub\\FW.BIN", 0100644}, {"sub/deeper/FW.BIN", 0100644},
      {"sub/made/", 040755},   {"plain/FW.BIN", 0100644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The member carries the same name as the target, because a folder entry goes by its own name
    // and the others by the target.
    MemoryArchive archive(BuildZip({UnixFile(c.name, "from the archive", c.mode)}));
    ASSERT_NE(archive.handle(), nullptr);

    EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>(c.name), 0, EXTRACT_TO_PATH),
              ARCHIVE_CANNOT_OPEN);

    EXPECT_EQ(ReadHostFile(Outside("elsewhere/FW.BIN")), "the user's own");
    EXPECT_FALSE(HostExists(Outside("elsewhere/deeper")));
    EXPECT_FALSE(HostExists(Outside("elsewhere/made")));
    EXPECT_EQ(ReadHostFile(Root("plain")), "a file, no folder");
  }
  // The counterpart: the same kind of path through a folder that is not a link works, so the
  // refusals above are not just a refusal of subfolders.
  MemoryArchive archive(BuildZip({UnixFile("made/FW.BIN", "from the archive", 0100644)}));
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, const_cast<char*>("made/FW.BIN"), 0, EXTRACT_TO_PATH),
            ARCHIVE_OK)
      << "a folder of the root's own";
  EXPECT_EQ(ReadHostFile(Root("made/FW.BIN")), "from the archive");
}

TEST_F(Archive, TargetPathLongerThanTheBufferIsRefused) {
  MemoryArchive archive(BuildZip({UnixFile("x", "x", 0100644)}));
  ASSERT_NE(archive.handle(), nullptr);
  // 100 + 1 + 160 = 261 characters, more than MAX_PATH, which is 260, even without the root in
  // front. The folder part alone would fit, so its absence below shows that the length is checked
  // first.
  std::string target = std::string(100, 'd') + "/" + std::string(160, 'f');
  EXPECT_EQ(archive_extract_entry(archive.handle(), 0, target.data(), 0, EXTRACT_TO_PATH), ARCHIVE_PATH_TOO_LONG);
  EXPECT_FALSE(HostExists(Root(std::string(100, 'd'))));
}

TEST_F(Archive, FoldersAreMadeParentsFirstAndOnlyUnderTheRoot) {
  // Ends in a slash, because Root appends the empty name to "stage/".
  std::string root = Root("");
  make_directory_path(root.c_str(), "one/two\\three");
  EXPECT_TRUE(HostIsFolder(Root("one/two/three")));
  make_directory_path(root.c_str(), "trailing/");
  EXPECT_TRUE(HostIsFolder(Root("trailing")));
  // None of these four has a result to check, so the test looks for what they must not create. An
  // empty or null path is simply ignored.
  make_directory_path(root.c_str(), "../up");
  make_directory_path(root.c_str(), "");
  make_directory_path(root.c_str(), nullptr);
  // Root and name together come to exactly MAX_PATH characters, which leaves no room for the
  // terminator: one character too many.
  make_directory_path(root.c_str(), std::string(MAX_PATH - root.size(), 'l').c_str());
  EXPECT_FALSE(HostExists(Outside("up")));
  EXPECT_FALSE(HostExists(Root(std::string(MAX_PATH - root.size(), 'l'))));
}

// ====================== Archives that follow other data ======================

void ExpectReadsAsStandalone(ArchiveHandle* handle, const std::vector<Member>& members) {
  // Compares an open archive with the members it was built from: their number, and then name and
  // full contents of each. The method is not compared, so a plain Stored member can describe a
  // compressed entry.
  ASSERT_NE(handle, nullptr);
  ArchiveEntry summary{};
  ASSERT_EQ(archive_get_entry(handle, -1, &summary), ARCHIVE_OK);
  ASSERT_EQ(summary.index, static_cast<int32_t>(members.size()));
  for (int32_t i = 0; i < summary.index; ++i) {
    ArchiveEntry entry{};
    ASSERT_EQ(archive_get_entry(handle, i, &entry), ARCHIVE_OK) << i;
    EXPECT_EQ(entry.name, members[static_cast<size_t>(i)].name);
    std::vector<std::string> pieces;
    // Collected in pieces of 4,096 bytes: an entry of 7,000 takes two, of 4,096 and 2,904.
    EXPECT_EQ(ReadInPieces(handle, i, 4096, &pieces, entry.uncompressed_size), ARCHIVE_OK);
    std::string whole;
    for (const auto& piece : pieces) whole += piece;
    EXPECT_EQ(whole, members[static_cast<size_t>(i)].data) << entry.name;
  }
}

TEST_F(Archive, AppendedArchivesReadAsIfTheyStoodAlone) {
  Member image = Deflated("image.bin", Pattern(7000, 3));
  image.localExtra = OtherBlock(300) + UtBlock(3, {1500000000u, 1500000100u});
  Member tool = UnixFile("MOVAREK.exe", Pattern(2500, 5), 0100755);
  tool.localExtra = UtBlock(1, {1600000000u});
  std::vector<Member> members = {image, tool};
  std::string program = "MZ" + Pattern(5000, 9);
  // Offsets that count from the archive's start, then from the file's. The reader has to work out
  // which it was given, since both files begin with the same 5,002 bytes of program.
  for (bool fromFileStart : {false, true}) {
    Layout layout;
    layout.preamble = program;
    layout.offsetsFromFileStart = fromFileStart;
    std::string path = SaveArchive(fromFileStart ? "adjusted.exe" : "appended.exe", BuildZip(members, layout));
    ArchiveHandle* handle = archive_open(path.c_str(), 0, SOURCE_PATH);
    ExpectReadsAsStandalone(handle, members);
    ArchiveEntry entry{};
    ASSERT_EQ(archive_get_entry(handle, 0, &entry), ARCHIVE_OK);
    // These times stand in the local header's extra field, so they come out right only if the
    // reader adds the program's length properly when it goes there.
    EXPECT_EQ(Ticks(entry.write_time), TicksOfUnix(1500000000)) << fromFileStart;
    EXPECT_EQ(Ticks(entry.access_time), TicksOfUnix(1500000100)) << fromFileStart;
    ASSERT_EQ(archive_get_entry(handle, 1, &entry), ARCHIVE_OK);
    EXPECT_EQ(Ticks(entry.write_time), TicksOfUnix(1600000000)) << fromFileStart;
    EXPECT_EQ(archive_extract_entry(handle, 1, entry.name, 0, EXTRACT_TO_PATH), ARCHIVE_OK);
    EXPECT_EQ(HostWriteTicks(Root("MOVAREK.exe")), TicksOfUnix(1600000000));
    // Removed so that the second round has to create the file anew and cannot pass on the first
    // round's result.
    DeleteFileA("MOVAREK.exe");
    EXPECT_EQ(archive_close(handle), ARCHIVE_OK);
  }
}

// The same through Info-ZIP: appended as it is, and after "zip -A".
TEST_F(Archive, InfoZipArchivesFollowingAProgramRead) {
#ifdef _WIN32
  GTEST_SKIP() << "Info-ZIP's zip is a program of the Linux host";
#else
  mkdir(Outside("src").c_str(), 0755);
  WriteHostFile(Outside("src/fw.bin"), Pattern(9000, 1));
  WriteHostFile(Outside("src/MOVAREK.exe"), Pattern(4000, 2));
  // An odd second: the DOS time (2-second steps) cannot stand in for it.
  ASSERT_TRUE(SetHostTimes(Outside("src/fw.bin"), 1400000001, 1400000001));
  // Without owner-write, so that Info-ZIP records a mode that must come back as read-only.
  ASSERT_EQ(chmod(Outside("src/fw.bin").c_str(), 0444), 0);
  // One file is compressed and the next merely stored, so the archive holds both methods.
  ASSERT_EQ(RunIn(Outside("src"), {"zip", "-q", "-9", "../plain.zip", "fw.bin"}), 0);
  ASSERT_EQ(RunIn(Outside("src"), {"zip", "-q", "-0", "../plain.zip", "MOVAREK.exe"}), 0);
  std::string program = "MZ" + Pattern(6000, 4);
  std::vector<Member> members = {Stored("fw.bin", Pattern(9000, 1)), Stored("MOVAREK.exe", Pattern(4000, 2))};
  WriteHostFile(Outside("appended.exe"), program + ReadHostFile(Outside("plain.zip")));
  WriteHostFile(Outside("adjusted.exe"), program + ReadHostFile(Outside("plain.zip")));
  ASSERT_EQ(RunIn(Outside(""), {"zip", "-q", "-A", "adjusted.exe"}), 0);
  // "zip -A" has to have changed the offsets; if the two files were equal, the loop would test one
  // layout twice.
  ASSERT_NE(ReadHostFile(Outside("adjusted.exe")), ReadHostFile(Outside("appended.exe")));
  for (const char* name : {"C:\\appended.exe", "C:\\adjusted.exe"}) {
    ArchiveHandle* handle = archive_open(name, 0, SOURCE_PATH);
    ExpectReadsAsStandalone(handle, members);
    ArchiveEntry entry{};
    int32_t index = -1;
    // Asked for in capitals: the search ignores case, while entry.name returns the spelling in the
    // archive, which then serves as the target.
    ASSERT_EQ(archive_find_entry(handle, "FW.BIN", 1, &index, &entry), ARCHIVE_OK) << name;
    EXPECT_EQ(index, 0);
    EXPECT_EQ(entry.attributes, 0x81u);  // made on Unix without owner-write
    EXPECT_EQ(Ticks(entry.write_time), TicksOfUnix(1400000001)) << name;
    EXPECT_EQ(archive_extract_entry(handle, index, entry.name, 0, EXTRACT_TO_PATH), ARCHIVE_OK);
    EXPECT_EQ(ReadHostFile(Root("fw.bin")), Pattern(9000, 1));
    EXPECT_EQ(HostWriteTicks(Root("fw.bin")), TicksOfUnix(1400000001));
    // The extracted file is read-only, and Windows rules refuse to delete such a file. The
    // attribute goes first, so the next round finds no file in its way.
    SetFileAttributesA("fw.bin", 0);
    DeleteFileA("fw.bin");
    archive_close(handle);
  }
#endif
}

// ====================== Opening, and the handle interface ======================

TEST_F(Archive, OpenFailsOnWhatIsNoArchive) {
  EXPECT_EQ(archive_open(Win("none.zip").c_str(), 0, SOURCE_PATH), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_CANNOT_OPEN);
  // 2,000 letters hold no signature, so the file opens as a source but not as an archive; the code
  // differs from that of a missing file.
  std::string text = SaveArchive("text.zip", std::string(2000, 't'));
  EXPECT_EQ(archive_open(text.c_str(), 0, SOURCE_PATH), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_NOT_AN_ARCHIVE);
  // The core closed the source: nothing holds the file against writers.
  HANDLE writer = CreateFileA(text.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  // Nothing to search at all: this must end in the same refusal as the text, not in a read error.
  std::string empty = SaveArchive("empty.zip", "");
  EXPECT_EQ(archive_open(empty.c_str(), 0, SOURCE_PATH), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_NOT_AN_ARCHIVE);
  EXPECT_EQ(archive_open(text.c_str(), 0, 4), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_BAD_ARGUMENT);
}

TEST_F(Archive, OpenOnACallersHandle) {
  // The offsets inside count from the archive, not from "lead", so the archive reads properly only
  // if the source takes the handle's position as its zero.
  std::string path = SaveArchive("a.zip", "lead" + BuildZip({Stored("x", "content")}));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);  // the archive starts here
  ArchiveHandle* handle = archive_open(file, 0, SOURCE_HANDLE);
  ExpectReadsAsStandalone(handle, {Stored("x", "content")});
  archive_close(handle);
  // Closing the archive must leave this handle open; the type of a closed one would be unknown.
  EXPECT_NE(GetFileType(file), static_cast<DWORD>(FILE_TYPE_UNKNOWN));  // still the caller's
  CloseHandle(file);

  // The core's reads fail on a handle without read access: told apart
  // from the end of the data by the error test.
  HANDLE writeOnly = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  EXPECT_EQ(archive_open(writeOnly, 0, SOURCE_HANDLE), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_NOT_AN_ARCHIVE);
  CloseHandle(writeOnly);

  // An invalid handle and a pipe give the same code: neither is a file on a disk.
  EXPECT_EQ(archive_open(INVALID_HANDLE_VALUE, 0, SOURCE_HANDLE), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_NOT_DISK_FILE);
#ifndef _WIN32  // FIFOs in the file system are POSIX
  ASSERT_EQ(mkfifo(Outside("pipe").c_str(), 0600), 0);
  HANDLE pipe = CreateFileA("C:\\pipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(archive_open(pipe, 0, SOURCE_HANDLE), nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_NOT_DISK_FILE);
  CloseHandle(pipe);
#endif
}

TEST(ArchiveReader, ASecondOpenIsRefused) {
  std::string bytes = BuildZip({Stored("x", "1")});
  ZipReader reader;
  ASSERT_EQ(reader.open(bytes.data(), static_cast<uint32_t>(bytes.size()), SOURCE_MEMORY), ARCHIVE_OK);
  // The refusal must not disturb the archive already open, which the description after it
  // confirms.
  EXPECT_EQ(reader.open(bytes.data(), static_cast<uint32_t>(bytes.size()), SOURCE_MEMORY), ARCHIVE_ALREADY_OPEN);
  ArchiveEntry entry{};
  EXPECT_EQ(reader.get_entry(0, &entry), ARCHIVE_OK);
  EXPECT_EQ(reader.close(), ARCHIVE_OK);
  // A closed reader answers as one that was never opened, and it can be opened again.
  EXPECT_EQ(reader.get_entry(0, &entry), ARCHIVE_BAD_ARGUMENT);
  EXPECT_EQ(reader.open(bytes.data(), static_cast<uint32_t>(bytes.size()), SOURCE_MEMORY), ARCHIVE_OK);
}

TEST(ArchiveHandle, RefusesNoHandleAndAForeignMode) {
  std::string bytes = BuildZip({Stored("x", "1")});
  ArchiveHandle* real = archive_open(bytes.data(), static_cast<uint32_t>(bytes.size()), SOURCE_MEMORY);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(last_archive_result, ARCHIVE_OK);
  // A handle of another kind around the same reader. It must be turned away by its kind alone: if
  // the close below reached the reader, the checks on real after the loop would fail.
  ArchiveHandle foreign{2, real->reader};
  ArchiveEntry entry{};
  char buffer[4];
  for (ArchiveHandle* handle : {static_cast<ArchiveHandle*>(nullptr), &foreign}) {
    int32_t expected = handle ? ARCHIVE_NOT_FOR_UNZIP : ARCHIVE_BAD_ARGUMENT;
    // The calls in the braces run in order, so archive_close comes last and is the one whose
    // result last_archive_result holds afterwards.
    const int32_t codes[] = {
        archive_get_entry(handle, 0, &entry),
        archive_find_entry(handle, "x", 0, nullptr, nullptr),
        archive_extract_entry(handle, 0, buffer, sizeof buffer, EXTRACT_TO_MEMORY),
        archive_close(handle),
    };
    for (int32_t code : codes) EXPECT_EQ(code, expected);
    EXPECT_EQ(last_archive_result, expected);
  }
  EXPECT_EQ(archive_get_entry(real, 0, &entry), ARCHIVE_OK);
  EXPECT_EQ(last_archive_result, ARCHIVE_OK);
  EXPECT_EQ(archive_close(real), ARCHIVE_OK);
}

// As the launcher walks its archive: describe, find again, extract under
// the entry's own name; names that lead out of the root write nothing.
TEST_F(Archive, LauncherWalkWritesNothingOutsideTheRoot) {
  std::string absolute = Outside("planted");
  // Three names that lead out of the root, by parent steps with either slash and by an absolute
  // path, around one that stays inside. The good one is third, so the walk has to go on after a
  // refusal.
  MemoryArchive archive(BuildZip({Stored("../x", "up"), Stored(absolute, "abs"), Stored("autorun.bin", "image"),
                                  Stored("..\\y", "up2")}));
  ASSERT_NE(archive.handle(), nullptr);
  std::vector<int32_t> results;
  for (int32_t i = 0; i < archive.Describe(-1).index; ++i) {
    ArchiveEntry entry = archive.Describe(i);
    int32_t found = -1;
    ArchiveEntry again{};
    // The search succeeds for the harmful names too: describing and finding do not judge a name.
    // It is refused where it becomes a target.
    ASSERT_EQ(archive_find_entry(archive.handle(), entry.name, 1, &found, &again), ARCHIVE_OK);
    results.push_back(archive_extract_entry(archive.handle(), found, again.name, 0, EXTRACT_TO_PATH));
  }
  // One code for each entry, in archive order; the refusals do not stop the entry between them
  // from being written.
  EXPECT_EQ(results, (std::vector<int32_t>{ARCHIVE_CANNOT_OPEN, ARCHIVE_CANNOT_OPEN, ARCHIVE_OK, ARCHIVE_CANNOT_OPEN}));
  EXPECT_EQ(ReadHostFile(Root("autorun.bin")), "image");
  EXPECT_FALSE(HostExists(Outside("x")));
  EXPECT_FALSE(HostExists(Outside("y")));
  EXPECT_FALSE(HostExists(absolute));
}

}  // namespace
