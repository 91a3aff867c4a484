// The Windows file services on Linux: opening, reading, sharing, names,
// folders, the current directory, module paths and file times.
#include <gtest/gtest.h>
#include <windows.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "ScopedEnv.h"
#include "HostFiles.h"
#include "TempDir.h"

namespace {

// One handle with both kinds of access can write and read back, and on a FIFO it holds both ends
// at once.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// The high half is widened before the shift: shifting a 32-bit value by 32 places is undefined.
uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The reverse of Ticks: the first cast keeps the low 32 bits and the shift brings down the high
// ones. 0x8000000000000000 becomes a low part of 0 and a high part of 0x80000000.
FILETIME FileTimeOfTicks(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// File times count steps of 100 ns from 1 January 1601, which lies 11644473600 seconds before
// 1970. The sum is made in signed numbers, so that the negative seconds of a year before 1970 come
// out right before the cast: the start of 1601 gives 0, the start of 1970 gives
// 116444736000000000.
uint64_t TicksOfUtc(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  int64_t seconds = SecondsOfUtc(year, month, day, hour, minute, second) + 11644473600LL;
  return static_cast<uint64_t>(seconds) * 10000000ull + static_cast<uint64_t>(ms) * 10000ull;
}

// Drive C: is a fresh folder (on Windows: names are taken in the fresh
// folder); the current directory is put back after.
class Files : public testing::Test {
 protected:
  Files() : driveC_("MOVAREK_DRIVE_C", temp_.path()), cdroms_("MOVAREK_CDROMS", "") {}
  // This body runs before the members are destroyed, so the process has left the fresh folder by
  // the time temp_ goes. The form with an error code does not throw, which a destructor must not
  // do; the failure is reported to the test instead.
  ~Files() override {
    std::error_code error;
    std::filesystem::current_path(saved_, error);
    if (error) ADD_FAILURE() << "cannot restore the current directory";
  }

  // The name by which the host sees a file; Win gives the name for the Windows calls. Tests act
  // through the one and check through the other, so that a mistake in mapping names cannot hide
  // itself.
  std::string Host(const std::string& name) const { return temp_.path() + "/" + name; }
#ifdef _WIN32
  std::string Win(const std::string& name) const { return temp_.path() + "\\" + name; }
#else
  // Drive C: already stands for the fresh folder here, so the name needs nothing from the fixture
  // and can be static.
  static std::string Win(const std::string& name) { return "C:\\" + name; }
#endif
  // A failed ASSERT leaves only this helper, not the test that called it. A folder that already
  // exists fails as well, since create_directory then returns false.
  static void MakeHostFolder(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }
#ifndef _WIN32
  // A file, a folder with a file inside, and a link to each and to nothing.
  void MakeLinks() const {
    WriteHostFile(Host("file"), "keep");
    MakeHostFolder(Host("folder"));
    WriteHostFile(Host("folder/inside"), "in");
    // symlink does not look at its target, so "dangling" can be made though nothing is called
    // "missing". The targets are full host paths. A failure ends only this helper, which is why
    // the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    for (auto [target, link] : {std::pair{"file", "to-file"}, {"folder", "to-folder"}, {"missing", "dangling"}}) {
      ASSERT_EQ(symlink(Host(target).c_str(), Host(link).c_str()), 0) << link;
    }
  }
#endif

  // A share of 0 lets no other open for data stand beside this one. The caller must close the
  // handle; on failure it gets INVALID_HANDLE_VALUE and finds the reason in GetLastError.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD attributes = 0) {
    return CreateFileA(Win(name).c_str(), access, share, nullptr, disposition, attributes, nullptr);
  }

  // Reading starts at the handle's present position, not at the start of the file. The loop ends
  // at the end of the file, where ReadFile succeeds with 0 bytes, and also at a failure, so a
  // failed read shows only as content that is too short.
  std::string ReadAll(HANDLE file) {
    char buffer[256];
    DWORD got = 0;
    std::string content;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
  }

  // Members are built in the order they are declared and destroyed in reverse. driveC_ takes its
  // value from temp_.path(), so temp_ must stay above it.
  TempDir temp_;
  ScopedEnv driveC_;
  ScopedEnv cdroms_;
  // Taken while the fixture is built, before a test body can change the directory.
  std::filesystem::path saved_ = std::filesystem::current_path();
};

// One open and what must hold after it. The error is compared for successful opens too, because
// Windows reports through it whether a file was already there.
struct DispositionCase {
  DWORD disposition;
  // When set, a file holding "hello" is written before the open.
  bool exists;
  bool opens;
  DWORD error;
  const char* contentAfter;  // nullptr: the file is not there
};

// Each of the five dispositions meets a missing file and an existing one, which makes ten rows.
// CREATE_ALWAYS and OPEN_ALWAYS both succeed on an existing file with ERROR_ALREADY_EXISTS, but
// only the first empties it.
TEST_F(Files, CreateFileFollowsEachDisposition) {
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row has a file name of its own, so what one row leaves behind cannot count as an
    // existing file for the next.
    std::string name = "case" + std::to_string(n++);
    if (c.exists) WriteHostFile(Host(name), "hello");
    HANDLE file = Open(name, kReadWrite, 0, c.disposition);
    // Read at once, before the checks and CloseHandle can change the last error.
    DWORD error = GetLastError();
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << name;
    EXPECT_EQ(error, c.error) << name;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    // A null contentAfter asks that no file was made by a refused open; an empty string asks that
    // the file exists and is empty.
    EXPECT_EQ(HostExists(Host(name)), c.contentAfter != nullptr) << name;
    if (c.contentAfter) {
      EXPECT_EQ(ReadHostFile(Host(name)), c.contentAfter) << name;
    }
  }
}

// An open that must fail, with the error it must leave. The name is relative to the fresh folder
// and is passed through Win by Open.
struct RefusalCase {
  const char* name;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

TEST_F(Files, CreateFileRefusesWhatWindowsRefuses) {
  MakeHostFolder(Host("folder"));
  WriteHostFile(Host("file"), "x");
  // A missing folder on the way is ERROR_PATH_NOT_FOUND, even where the disposition would create
  // the file. The dispositions run from 1 to 5, so 0 and 6 lie just outside on either side.
  // TRUNCATE_EXISTING needs write access, which the last row does not ask for.
  const RefusalCase cases[] = {
      {"missing\\file", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"missing\\file", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"folder", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"file", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {"file", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
      {"file", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Wine truncates a file opened for reading only.
    if (kUnderWine && c.disposition == TRUNCATE_EXISTING) continue;
    EXPECT_EQ(Open(c.name, c.access, 0, c.disposition), INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
  }
  // The refused opens, the truncating one among them, must not have touched the file.
  EXPECT_EQ(ReadHostFile(Host("file")), "x");
  // These two go straight to CreateFileA, because Open would put the fresh folder in front of the
  // name.
  EXPECT_EQ(CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateFileA("Q:\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // Wine takes a drive that does not exist for a missing file.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(kUnderWine ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, NamesIgnoreLetterCase) {
  WriteHostFile(Host("autorun.bin"), "image");
  HANDLE file = Open("AUTORUN.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(file), "image");
  CloseHandle(file);
  // A third spelling must meet the existing file too. On a host that tells letter case apart, a
  // plain exclusive create would succeed and leave two files whose names differ only in case.
  EXPECT_EQ(Open("Autorun.Bin", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

struct ReadOnlyCase {
  const char* what;
  DWORD access;
  DWORD disposition;
};

// Checked by the layer itself, so that root meets the rule too.
TEST_F(Files, ReadOnlyFileIsNeitherOpenedForWritingNorReplacedNorDeleted) {
  if (WineRunsAsRoot()) GTEST_SKIP() << "Wine run by root: its read-only attribute binds no process of root";
  WriteHostFile(Host("ro"), "keep");
  // The attribute is set through the Windows call, so the test depends on how that call marks a
  // file and on how the opens below read the mark.
  ASSERT_TRUE(SetFileAttributesA(Win("ro").c_str(), FILE_ATTRIBUTE_READONLY));
  // Every row asks for write access to the existing file; the dispositions differ so that neither
  // opening, emptying nor replacing it gets round the attribute.
  const ReadOnlyCase cases[] = {
      {"write existing", GENERIC_WRITE, OPEN_EXISTING},
      {"read-write always", kReadWrite, OPEN_ALWAYS},
      {"replace", GENERIC_WRITE, CREATE_ALWAYS},
      {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open("ro", c.access, 0, c.disposition), INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
  }
  // A POSIX host decides a deletion by the permissions of the folder, not of the file, so the
  // refusal has to come from a check of the attribute.
  EXPECT_FALSE(DeleteFileA(Win("ro").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  WriteHostFile(Host("other"), "other");
  // FALSE allows the copy to replace an existing target, so it is the read-only attribute alone
  // that stops it here.
  EXPECT_FALSE(CopyFileA(Win("other").c_str(), Win("ro").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Checked after all the refused calls: an open that emptied the file before it was refused would
  // show here.
  EXPECT_EQ(ReadHostFile(Host("ro")), "keep");

  // The attribute forbids changes only; reading must still work.
  HANDLE reader = Open("ro", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(reader), "keep");
  CloseHandle(reader);

  // With the attribute cleared the same deletion succeeds, which shows that nothing else held the
  // file back.
  ASSERT_TRUE(SetFileAttributesA(Win("ro").c_str(), 0));
  EXPECT_TRUE(DeleteFileA(Win("ro").c_str()));
  EXPECT_FALSE(HostExists(Host("ro")));
}

// The attribute binds later opens, not the handle that created the file. If the host file were
// made read-only first and then opened for writing, this write could not be done.
TEST_F(Files, FileCreatedReadOnlyStillTakesWritesThroughItsHandle) {
  HANDLE file = Open("new", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(file, "data", 4, &put, nullptr));
  EXPECT_EQ(put, 4u);
  CloseHandle(file);
  // Content and attributes are looked at after the close, when the file has its final state.
  EXPECT_EQ(ReadHostFile(Host("new")), "data");
  EXPECT_TRUE(HostReadOnly(Host("new")));
  EXPECT_EQ(GetFileAttributesA(Win("new").c_str()), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(Files, ReadWriteAndFilePointer) {
  HANDLE file = Open("data", kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);

  // The rows depend on one another, since a move from FILE_CURRENT starts where the last read
  // ended. The first goes to 2 and reads up to 5; -1 from there is 4, read up to 7; -3 from the
  // end at 10 is 7, read up to 10; the last stays at 10 and reads nothing.
  struct {
    LONG distance;
    DWORD method;
    DWORD position;
    const char* next3;
  } moves[] = {
      {2, FILE_BEGIN, 2, "234"}, {-1, FILE_CURRENT, 4, "456"}, {-3, FILE_END, 7, "789"}, {0, FILE_END, 10, ""},
  };
  for (const auto& m : moves) {
    EXPECT_EQ(SetFilePointer(file, m.distance, nullptr, m.method), m.position);
    // A position whose low part is 0xFFFFFFFF looks like INVALID_SET_FILE_POINTER, so callers tell
    // success by the last error. It must therefore be cleared by a call that succeeds.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    char buffer[3];
    EXPECT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));  // at the end: TRUE with nothing
    // The buffer has no closing zero and may hold bytes of an earlier round; only the first done
    // characters count.
    EXPECT_EQ(std::string(buffer, done), m.next3);
  }
  CloseHandle(file);
}

TEST_F(Files, FilePointerRefusesWithoutMoving) {
  HANDLE file = Open("data", kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Starting from 5, a move of -6 would end at -1. It also gives a position other than zero, so
  // that a refusal which resets the pointer is noticed.
  ASSERT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
  // With a high part of -1 and a low part of 0 the distance is -4294967296, negative although the
  // low part alone is not. Method 3 is the first value past FILE_END, which is 2.
  struct {
    LONG distance;
    bool withHigh;
    DWORD method;
    DWORD error;
  } refusals[] = {
      {-6, false, FILE_CURRENT, ERROR_NEGATIVE_SEEK},
      {-1, false, FILE_BEGIN, ERROR_NEGATIVE_SEEK},
      {0, true, FILE_BEGIN, ERROR_NEGATIVE_SEEK},  // the high part -1
      {0, false, 3, ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : refusals) {
    // Set anew in each round, since the call may write the high part of a position through this
    // pointer.
    LONG high = -1;
    EXPECT_EQ(SetFilePointer(file, r.distance, r.withHigh ? &high : nullptr, r.method), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), r.error);
    // Moving by 0 from the current position changes nothing and tells where the pointer stands.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 5u);
  }
  CloseHandle(file);
}

TEST_F(Files, FilePointerAndSizeCarryTheHighPart) {
  HANDLE file = Open("sparse", kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // High part 1 and low part 7 make position 4294967303. The one byte written there gives a size
  // of 4294967304, which GetFileSize returns as low part 8 and high part 1.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 7, &high, FILE_BEGIN), 7u);
  EXPECT_EQ(high, 1);
  DWORD done = 0;
  // Moving past the end does not lengthen a file; it is this write that does. The gap before it
  // need not take up room on a file system that keeps sparse files.
  ASSERT_TRUE(WriteFile(file, "z", 1, &done, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 8u);
  EXPECT_EQ(sizeHigh, 1u);
  // Without a high part the caller could not be told such a position
  // (Wine answers the low part).
  if (!kUnderWine) {
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  high = 0;
  // On the way in, high belongs to the distance, here 0; on the way out it holds the high part of
  // the position. The answer is the place just after the written byte, so the refused move before
  // it has changed nothing.
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 8u);
  EXPECT_EQ(high, 1);
  CloseHandle(file);
}

TEST_F(Files, HandlesReadAndWriteOnlyAsOpened) {
  WriteHostFile(Host("f"), "abc");
  // Both opens share reading and writing, so the two handles can stand side by side and the
  // refusals below come from the access of each, not from sharing.
  HANDLE reader = Open("f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE writer = Open("f", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[3];
  // Started at 7, so that the 0 checked below must have been written by the failed call.
  DWORD done = 7;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(ReadFile(writer, buffer, 3, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  CloseHandle(writer);
  // A closed handle is told apart from one with the wrong access: the error is now
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(reader, buffer, 3, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ReadHostFile(Host("f")), "abc");
}

TEST_F(Files, FileTypeTellsDiskFileFromPipeAndCharacterDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs in the file system and /dev/null are POSIX";
#else
  WriteHostFile(Host("disk"), "d");
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0600), 0);
  // The path is a std::string and not a pointer, because Win returns a temporary that would be
  // gone when the loop runs. /dev/null is given in host form, without Win.
  struct {
    std::string path;
    DWORD access;
    DWORD type;
  } cases[] = {
      {Win("disk"), GENERIC_READ, FILE_TYPE_DISK},
      {Win("fifo"), kReadWrite, FILE_TYPE_PIPE},  // both ends: the open does not wait for a peer
      {"/dev/null", GENERIC_READ, FILE_TYPE_CHAR},
  };
  for (const auto& c : cases) {
    HANDLE file = CreateFileA(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetFileType(file), c.type) << c.path;
    CloseHandle(file);
  }
  // FILE_TYPE_UNKNOWN alone does not say that a call failed, so the last error is checked as well.
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
#endif
}

#ifndef _WIN32
// fopen on a thread of its own: an open that waits fails the test instead
// of hanging it (opening both ends of the FIFO lets the open go).
FILE* OpenStreamWithinSeconds(const std::string& path, const char* mode, const std::string& fifo) {
  // The launch policy matters: a deferred task would run only inside get(), on this thread, and
  // the time limit would not guard it. The path is in Windows form for fopen, while fifo is the
  // host name that open needs below.
  auto opening = std::async(std::launch::async, [&] { return std::fopen(path.c_str(), mode); });
  if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << path << " \"" << mode << "\": the open waits";
    // On Linux, opening a FIFO for both reading and writing does not wait, and it supplies the
    // missing peer whichever end the stuck fopen wants.
    int release = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // get() must come before close(release): the FIFO has to keep its peer until the waiting open
    // has returned.
    FILE* stream = opening.get();
    close(release);
    return stream;
  }
  return opening.get();
}
#endif

TEST_F(Files, StreamOpeningNeverWaitsAndReadsOnlyFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs in the file system are POSIX";
#else
  WriteHostFile(Host("disk"), "d");
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0600), 0);
  MakeHostFolder(Host("folder"));
  // On Linux a plain fopen of a folder for reading succeeds and only the read fails, so the
  // refusal in the last row has to be made when the stream is opened.
  struct {
    const char* name;
    const char* mode;
    bool opens;
  } cases[] = {
      {"disk", "rb", true},
      {"fifo", "rb", false},  // no writer: a blocking open would wait for ever
      {"fifo", "w", false},   // no reader
      {"folder", "rb", false},
  };
  for (const auto& c : cases) {
    FILE* stream = OpenStreamWithinSeconds(Win(c.name), c.mode, Host("fifo"));
    EXPECT_EQ(stream != nullptr, c.opens) << c.name << " " << c.mode;
    // A stream that opened against the expectation is closed as well.
    if (stream) std::fclose(stream);
  }
#endif
}

TEST_F(Files, StreamModesKeepOrReplaceTheContent) {
  // "r+" writes over the start and keeps the rest, so "J" turns "hello" into "Jello". The modes
  // with "a" write at the end, those with "w" empty the file first. "q" is no mode at all and must
  // leave the file as it was.
  struct {
    const char* mode;
    const char* written;
    bool opens;
    const char* contentAfter;
  } cases[] = {
      {"rb", "", true, "hello"},    {"r+", "J", true, "Jello"},  {"w", "", true, ""},
      {"w+", "x", true, "x"},       {"a", "x", true, "hellox"},  {"at+", "x", true, "hellox"},
      {"wx", "", false, "hello"},   {"q", "", false, "hello"},
  };
  for (const auto& c : cases) {
    // msvcrt.dll predates the exclusive mode "x": it replaces the file.
    if (kUnderWine && std::string(c.mode) == "wx") continue;
    // Rewritten for each mode, since the round before may have changed or emptied it.
    WriteHostFile(Host("f"), "hello");
    FILE* stream = std::fopen(Win("f").c_str(), c.mode);
    EXPECT_EQ(stream != nullptr, c.opens) << c.mode;
    if (stream) {
      std::fputs(c.written, stream);
      // Closing writes out what the stream still buffers; the host file is compared only after
      // that.
      std::fclose(stream);
    }
    EXPECT_EQ(ReadHostFile(Host("f")), c.contentAfter) << c.mode;
  }
}

TEST_F(Files, PipeWithoutWritersReadsAsBroken) {
#ifdef _WIN32
  GTEST_SKIP() << "a POSIX pipe opened by its /proc name";
#else
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The only writing end is closed, so a reader finds neither data nor anyone who could send it.
  close(ends[1]);
  // Opening this name gives a new descriptor for the same pipe, so ends[0] can be closed below
  // without ending the reader. It is closed before the assertion, so that a failure does not leave
  // it open.
  std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  close(ends[0]);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  char buffer[4];
  DWORD done = 9;
  // POSIX read reports this state as an ordinary end with 0 bytes. Windows callers expect a
  // failure with ERROR_BROKEN_PIPE, unlike the end of a disk file, where ReadFile returns TRUE.
  EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(done, 0u);
  CloseHandle(reader);
#endif
}

TEST_F(Files, DuplicateSharesThePositionAndOutlivesTheOriginal) {
  WriteHostFile(Host("f"), "0123456789");
  HANDLE original = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(original, INVALID_HANDLE_VALUE);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ASSERT_NE(duplicate, original);
  char buffer[2];
  DWORD done = 0;
  // Both handles stand for one open file with one position. Two bytes read through the original
  // put the duplicate at 2, and moving the duplicate to 6 moves the original too.
  ASSERT_TRUE(ReadFile(original, buffer, 2, &done, nullptr));
  EXPECT_EQ(SetFilePointer(duplicate, 0, nullptr, FILE_CURRENT), 2u);
  EXPECT_EQ(SetFilePointer(duplicate, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(SetFilePointer(original, 0, nullptr, FILE_CURRENT), 6u);
  // The same access: reading, not writing.
  EXPECT_FALSE(WriteFile(duplicate, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(original));
  // The close of the original must leave the file open for the duplicate, which goes on from the
  // shared position 6 in "0123456789".
  EXPECT_EQ(ReadAll(duplicate), "6789");
  EXPECT_TRUE(CloseHandle(duplicate));
  // After the last close the number no longer stands for a file.
  EXPECT_EQ(GetFileType(duplicate), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
}

TEST_F(Files, DuplicateRefusesOtherProcessesAndCanCloseTheSource) {
  WriteHostFile(Host("f"), "x");
  HANDLE original = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(original, INVALID_HANDLE_VALUE);
  HANDLE duplicate = nullptr;
  // A null process handle is not the one from GetCurrentProcess, so the call must fail before it
  // looks at the file.
  EXPECT_FALSE(DuplicateHandle(nullptr, original, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Wine grants a file handle more access than the original had.
  if (!kUnderWine) {
    // Without DUPLICATE_SAME_ACCESS the access asked for counts. The source was opened for reading
    // only, so a duplicate that could write would gain a right the original never had.
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, GENERIC_WRITE, FALSE, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  // Wine gives the duplicate the number of the source it closed.
  if (!kUnderWine || duplicate != original) {
    // The successful call has already closed the source, so closing it again must fail. The
    // duplicate must still read the whole file below.
    EXPECT_FALSE(CloseHandle(original));
  }
  EXPECT_EQ(ReadAll(duplicate), "x");
  EXPECT_TRUE(CloseHandle(duplicate));
}

// Two opens of one file, the first still held when the second is tried. Both sides count: what the
// second wants to do, and what it would let the first go on doing.
struct ShareCase {
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

// The second open succeeds only if its access is covered by the first share mode and the access of
// the first by its own share mode. A writer that shares reading refuses a reader that shares only
// reading, because the writer is already writing; the same reader sharing both gets in.
TEST_F(Files, ShareModesDecideWhetherASecondOpenSucceeds) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  const ShareCase cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},    // the first lets no one write
      {W, SR, R, SR, false},         // the second lets no one write, yet the first writes
      {W, SR, R, SR | SW, true},
      {R, 0, R, SR | SW, false},     // the first lets no one read
      {W, SR | SW, W, SR | SW, true},
      {R | W, SR | SW, R, SR, false},
      {0, 0, R | W, 0, true},        // attributes only: no part in sharing
  };
  WriteHostFile(Host("shared"), "content");
  for (const auto& c : cases) {
    HANDLE first = Open("shared", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("shared", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
    // A refusal must come from the sharing rules, so any other error fails the row.
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(second);
    }
    // Closed before the next row, as a handle still open would take part in that row's decision.
    CloseHandle(first);
  }
}

TEST_F(Files, RefusedReplacementLeavesTheContent) {
  WriteHostFile(Host("busy"), "content");
  HANDLE reader = Open("busy", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS empties an existing file, so sharing must be settled before anything is cut. A
  // host open that truncates at once would lose the content even though the caller is then told of
  // a refusal.
  EXPECT_EQ(Open("busy", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadHostFile(Host("busy")), "content");
  CloseHandle(reader);
  // The same call goes through once the reader is closed, so the refusal was due to the reader and
  // not to the file.
  HANDLE writer = Open("busy", GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

// Another process holds the file open for writing while this one tries.
TEST_F(Files, ShareModesHoldAcrossProcesses) {
#ifdef _WIN32
  GTEST_SKIP() << "the second process is a POSIX fork";
#else
  WriteHostFile(Host("log"), "content");
  // One pipe tells the parent that the child has the file open; the other tells the child that it
  // may end. Nothing is ever written to the second: its closing is the signal.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toChild[1]);  // so that the parent's close is seen as the end
    HANDLE writer = Open("log", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    // A failed open is reported too, so the parent learns of it at once instead of waiting.
    char ready = writer != INVALID_HANDLE_VALUE ? 'y' : 'n', done;
    // The read blocks, and keeps the file held, until the parent closes its end; it then returns
    // 0, which is no error.
    if (write(toParent[1], &ready, 1) != 1 || read(toChild[0], &done, 1) < 0) _exit(2);
    // _exit skips the destructors, so the child does not tear down the fixture and the folder it
    // shares with the parent. The writer is closed by the end of the process, not by CloseHandle,
    // so the hold must go that way too.
    _exit(0);
  }
  char ready = 0;
  // The parent goes on only after this byte, when the child's open is over; without it the open
  // below might come first.
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);
  EXPECT_EQ(ready, 'y');
  // The child allows reading, but this open does not share writing while the child holds write
  // access, so it must be refused.
  EXPECT_EQ(Open("log", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  close(toChild[1]);
  int status = 0;
  // Waiting for the exit makes sure that the child's hold is gone before the file is opened again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HANDLE reader = Open("log", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  for (int fd : {toParent[0], toParent[1], toChild[0]}) close(fd);
#endif
}

// A file that stands for a hold: no one else opens it while it is held,
// and it goes with its last handle.
TEST_F(Files, FileOpenedToBeDeletedOnCloseGoesWithItsLastHandle) {
  const DWORD deleteOnClose = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE;
  // OPEN_ALWAYS makes the file or takes one that is there, so it is the share of 0 that keeps a
  // second holder out, not the existence of the file.
  HANDLE hold = Open("hold", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, deleteOnClose);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(HostExists(Host("hold")));
  // The refused attempt carries the same flag, and must neither remove the file nor weaken the
  // first hold.
  EXPECT_EQ(Open("hold", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, deleteOnClose), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The name must last until this close; it was seen on the host while the handle was open.
  CloseHandle(hold);
  EXPECT_FALSE(HostExists(Host("hold")));

  // A file left by a holder that was killed before it closed is taken over.
  WriteHostFile(Host("hold"), "");
  hold = Open("hold", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, deleteOnClose);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  CloseHandle(hold);
  EXPECT_FALSE(HostExists(Host("hold")));
}

// Never what only a regular file may lose: a FIFO, a device, a link to one.
TEST_F(Files, DeleteOnCloseRemovesOnlyARegularFile) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and device nodes in the file system are POSIX";
#else
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(Host("fifo").c_str(), Host("to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Host("to-null").c_str()), 0);
  // The links are opened through to what they lead to, so the check for a regular file must hold
  // for the target and not just for the name.
  for (const char* name : {"fifo", "to-fifo", "to-null"}) {
    // Both ends of a FIFO: the open does not wait for a peer.
    HANDLE file = Open(name, kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(CloseHandle(file)) << name;
    EXPECT_TRUE(HostExists(Host(name))) << name;
  }
  // Checked again after the links have been closed: removing the target of "to-fifo" would have
  // left the link itself in place.
  EXPECT_TRUE(HostExists(Host("fifo")));
#endif
}

// One open and whether a deletion or a move of the name may go on beside it. The flags are handed
// to Open along with the access and share mode.
struct DeleteShareCase {
  const char* what;
  DWORD access, share, flags;
  bool allowed;
};

// In this process as in any other: an open without FILE_SHARE_DELETE keeps
// the name where it is, until it closes.
TEST_F(Files, DeleteAndMoveNeedEveryOpenToShareDelete) {
  const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  // Only FILE_SHARE_DELETE decides for an open with data access; sharing reading and writing is
  // not enough. An open for attributes alone takes no part in sharing, so its share of 0 stops
  // nothing.
  const DeleteShareCase cases[] = {
      {"a reader sharing read and write", GENERIC_READ, SR | SW, 0, false},
      {"a writer sharing all", GENERIC_WRITE, SR | SW | SD, 0, true},
      {"a reader sharing read and delete", GENERIC_READ, SR | SD, 0, true},
      {"a lock file", kReadWrite, 0, FILE_FLAG_DELETE_ON_CLOSE, false},
      {"attributes only", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    // Each row runs twice, once for a deletion and once for a move, as both take the name away.
    for (bool move : {false, true}) {
      std::string what = std::string(c.what) + (move ? ", move" : ", delete");
      WriteHostFile(Host("f"), "content");
      HANDLE file = Open("f", c.access, c.share, OPEN_EXISTING, c.flags);
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << what;
      BOOL done = move ? MoveFileA(Win("f").c_str(), Win("moved").c_str()) : DeleteFileA(Win("f").c_str());
      EXPECT_EQ(done != FALSE, c.allowed) << what;
      if (!done) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << what;
      }
      CloseHandle(file);
      // After the close, "f" is still there only if the call was refused and the open did not
      // itself remove it. The reader sharing read and write keeps it; the lock file was refused
      // too, but goes with its own handle; in the allowed rows it was deleted or moved.
      bool kept = !c.allowed && !(c.flags & FILE_FLAG_DELETE_ON_CLOSE);
      EXPECT_EQ(HostExists(Host("f")), kept) << what;
      EXPECT_EQ(HostExists(Host("moved")), move && c.allowed) << what;
      std::error_code error;
      // Both names are cleared for the next round, since a leftover "moved" would make the next
      // move fail. Names that are already gone are no error here.
      std::filesystem::remove(Host("f"), error);
      std::filesystem::remove(Host("moved"), error);
    }
  }
}

// A link is a name of its own: it goes or moves while its target is held.
TEST_F(Files, LinkIsDeletedOrMovedAsItselfWhileItsTargetIsHeld) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege on Windows";
#else
  ASSERT_NO_FATAL_FAILURE(MakeLinks());
  // With a share of 0 the target itself could be neither deleted nor moved, so success below shows
  // that the calls act on the link.
  HANDLE hold = Open("file", kReadWrite, 0, OPEN_EXISTING);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileA(Win("to-file").c_str(), Win("moved").c_str()));
  EXPECT_TRUE(DeleteFileA(Win("moved").c_str()));
  EXPECT_FALSE(HostExists(Host("to-file")));
  EXPECT_FALSE(HostExists(Host("moved")));
  // Moving and deleting the link must leave the file behind it as it was.
  EXPECT_EQ(ReadHostFile(Host("file")), "keep");
  CloseHandle(hold);
#endif
}

// An open of a link with FILE_FLAG_OPEN_REPARSE_POINT, by disposition, and the error it must end
// with.
struct ReparseCase {
  const char* name;
  DWORD disposition;
  DWORD error;
};

// Linux cannot hold a link open for data: the open is refused before
// anything is opened (the target is held against every other open here),
// created or truncated.
TEST_F(Files, OpenReparsePointRefusesALinkAtTheLastStepAndTouchesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows opens the link itself, and a link needs a privilege there";
#else
  ASSERT_NO_FATAL_FAILURE(MakeLinks());
  // The hold shares nothing, so an open that followed the link to "file" would end in
  // ERROR_SHARING_VIOLATION instead of the errors listed below.
  HANDLE hold = Open("file", kReadWrite, 0, OPEN_EXISTING);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  // CREATE_NEW fails with ERROR_FILE_EXISTS, because the link already takes the name. The dangling
  // rows use dispositions that would create the file "missing" if the link were followed.
  const ReparseCase cases[] = {
      {"to-file", OPEN_EXISTING, ERROR_CANT_ACCESS_FILE},   {"to-file", OPEN_ALWAYS, ERROR_CANT_ACCESS_FILE},
      {"to-file", CREATE_ALWAYS, ERROR_CANT_ACCESS_FILE},   {"to-file", TRUNCATE_EXISTING, ERROR_CANT_ACCESS_FILE},
      {"to-file", CREATE_NEW, ERROR_FILE_EXISTS},           {"dangling", OPEN_ALWAYS, ERROR_CANT_ACCESS_FILE},
      {"dangling", CREATE_ALWAYS, ERROR_CANT_ACCESS_FILE},  {"to-folder", OPEN_EXISTING, ERROR_CANT_ACCESS_FILE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.name, kReadWrite, 0, c.disposition, FILE_FLAG_OPEN_REPARSE_POINT), INVALID_HANDLE_VALUE)
        << c.name << " " << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
  }
  CloseHandle(hold);
  EXPECT_EQ(ReadHostFile(Host("file")), "keep");
  // Nothing was created through the dangling link.
  EXPECT_FALSE(HostExists(Host("missing")));

  // Only the last step: a link on the way is followed, and without the
  // flag the last one too.
  struct {
    const char* name;
    DWORD flags;
    const char* content;
  } opens[] = {{"to-folder\\inside", FILE_FLAG_OPEN_REPARSE_POINT, "in"}, {"to-file", 0, "keep"}};
  for (const auto& o : opens) {
    HANDLE file = Open(o.name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, o.flags);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << o.name;
    EXPECT_EQ(ReadAll(file), o.content) << o.name;
    CloseHandle(file);
  }
#endif
}

TEST_F(Files, AttributesOfFilesAndFolders) {
  WriteHostFile(Host("file"), "x");
  MakeHostFolder(Host("folder"));
  // An ordinary writable file shows as FILE_ATTRIBUTE_ARCHIVE, not as 0 or FILE_ATTRIBUTE_NORMAL.
  EXPECT_EQ(GetFileAttributesA(Win("file").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(Win("FOLDER").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // A missing last name gives ERROR_FILE_NOT_FOUND and a missing folder before it
  // ERROR_PATH_NOT_FOUND, so a caller can tell which part is wrong.
  EXPECT_EQ(GetFileAttributesA(Win("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(Win("none\\file").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // The archive attribute is left out of this call, yet the answer checked below still has it.
  ASSERT_TRUE(SetFileAttributesA(Win("file").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(HostReadOnly(Host("file")));
  // The Linux layer has nowhere to keep the hidden attribute; Wine keeps it.
  DWORD hidden = kUnderWine ? FILE_ATTRIBUTE_HIDDEN : 0;
  EXPECT_EQ(GetFileAttributesA(Win("file").c_str()), FILE_ATTRIBUTE_READONLY | hidden | FILE_ATTRIBUTE_ARCHIVE);
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it clears read-only and makes the host
  // file writable again.
  ASSERT_TRUE(SetFileAttributesA(Win("file").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(HostReadOnly(Host("file")));
  // A folder keeps its permissions: it stays writable.
  ASSERT_TRUE(SetFileAttributesA(Win("folder").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(HostReadOnly(Host("folder")));
  EXPECT_FALSE(SetFileAttributesA(Win("none").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Windows does not follow the last step here; a link's attributes are its
// own, so a read-only target lends it none.
TEST_F(Files, AttributesReportALinkAsTheLink) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege on Windows";
#else
  ASSERT_NO_FATAL_FAILURE(MakeLinks());
  // Only the target is made read-only. The row for "file" must show that, while the row for
  // "to-file" must not.
  ASSERT_TRUE(SetFileAttributesA(Win("file").c_str(), FILE_ATTRIBUTE_READONLY));
  const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
  // A link to a folder carries the directory attribute beside its own mark; one to a file, or to
  // nothing, carries the archive attribute. In "to-folder\inside" the link is only on the way and
  // is followed, so the plain file is reported.
  struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"to-file", link | FILE_ATTRIBUTE_ARCHIVE},
      {"to-folder", link | FILE_ATTRIBUTE_DIRECTORY},
      {"dangling", link | FILE_ATTRIBUTE_ARCHIVE},
      {"to-folder\\inside", FILE_ATTRIBUTE_ARCHIVE},
      {"file", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {"folder", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileAttributesA(Win(c.name).c_str()), c.attributes) << c.name;
#endif
}

TEST_F(Files, FoldersAreCreatedAndRemovedAsOnWindows) {
  EXPECT_TRUE(CreateDirectoryA(Win("Temp").c_str(), nullptr));
  // The other spelling names the same folder, so it must not become a second one on a host that
  // tells letter case apart.
  EXPECT_FALSE(CreateDirectoryA(Win("TEMP").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // CreateDirectoryA makes one level only: with no folder "a" there is no place for "b".
  EXPECT_FALSE(CreateDirectoryA(Win("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WriteHostFile(Host("Temp/inside"), "x");
  EXPECT_FALSE(RemoveDirectoryA(Win("Temp").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // The name exists but is a file, which is ERROR_DIRECTORY and not a missing path.
  EXPECT_FALSE(RemoveDirectoryA(Win("Temp\\inside").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // Once the file is gone the folder is empty and can be removed; both calls use a spelling other
  // than the one on disk.
  EXPECT_TRUE(DeleteFileA(Win("temp\\inside").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(Win("temp").c_str()));
  EXPECT_FALSE(HostExists(Host("Temp")));
}

TEST_F(Files, DeleteFileRefusesFoldersAndMissingFiles) {
  MakeHostFolder(Host("folder"));
  struct {
    const char* name;
    DWORD error;
  } cases[] = {{"folder", ERROR_ACCESS_DENIED}, {"none", ERROR_FILE_NOT_FOUND}, {"none\\x", ERROR_PATH_NOT_FOUND}};
  for (const auto& c : cases) {
    EXPECT_FALSE(DeleteFileA(Win(c.name).c_str())) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // The folder is empty, so a general host call such as remove() would have taken it away.
  EXPECT_TRUE(HostExists(Host("folder")));
}

TEST_F(Files, CopyFileCarriesContentAttributesAndWriteTime) {
  WriteHostFile(Host("source"), "payload");
  // The two times differ, so that a copy which took the wrong one is noticed below.
  ASSERT_TRUE(SetHostTimes(Host("source"), 1000000000, 1200000000));
  // A read-only source must not get in the way: the copy has to receive its content and write time
  // and still end up read-only.
  ASSERT_TRUE(SetFileAttributesA(Win("source").c_str(), FILE_ATTRIBUTE_READONLY));

  // TRUE makes the copy fail if the target exists; here there is none yet.
  ASSERT_TRUE(CopyFileA(Win("source").c_str(), Win("copy").c_str(), TRUE));
  EXPECT_EQ(ReadHostFile(Host("copy")), "payload");
  EXPECT_TRUE(HostReadOnly(Host("copy")));
  EXPECT_EQ(HostWriteTicks(Host("copy")), TicksOfUnix(1200000000));
}

TEST_F(Files, CopyFileReplacesOnlyWhenAllowed) {
  WriteHostFile(Host("source"), "new");
  WriteHostFile(Host("target"), "old");
  EXPECT_FALSE(CopyFileA(Win("source").c_str(), Win("target").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadHostFile(Host("target")), "old");
  EXPECT_TRUE(CopyFileA(Win("source").c_str(), Win("target").c_str(), FALSE));
  EXPECT_EQ(ReadHostFile(Host("target")), "new");
  // Replacing is allowed here, but the source is missing. The failure must come before the target
  // is opened for writing, or its content would be lost.
  EXPECT_FALSE(CopyFileA(Win("none").c_str(), Win("target").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ReadHostFile(Host("target")), "new");
}

TEST_F(Files, MoveFileNeverReplaces) {
  WriteHostFile(Host("a"), "A");
  WriteHostFile(Host("b"), "B");
  // POSIX rename replaces an existing target without a word, so the check has to be made apart
  // from it.
  EXPECT_FALSE(MoveFileA(Win("a").c_str(), Win("b").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadHostFile(Host("a")), "A");
  EXPECT_EQ(ReadHostFile(Host("b")), "B");
  EXPECT_TRUE(MoveFileA(Win("a").c_str(), Win("c").c_str()));
  EXPECT_FALSE(HostExists(Host("a")));
  EXPECT_EQ(ReadHostFile(Host("c")), "A");
}

TEST_F(Files, CurrentDirectoryInWindowsForm) {
  MakeHostFolder(Host("Stage"));
  ASSERT_TRUE(SetCurrentDirectoryA(Win("stage").c_str()));
  // Windows keeps the name as given; the Linux layer names the folder as
  // it is spelled on disk.
  std::string expected = Win(kUnderWine ? "stage" : "Stage");
  char buffer[MAX_PATH];
  // On success the length comes back without the closing zero; when the buffer is too small, the
  // size needed comes back with it. For "C:\Stage" that is 8 and 9.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);

  // Too small: the size needed, and nothing written.
  char small[4] = {'k', 'e', 'e', 'p'};
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), expected.size() + 1);
  EXPECT_EQ(std::string(small, 4), "keep");
  // A buffer of exactly the name's length lacks room for the closing zero, so it counts as too
  // small.
  EXPECT_EQ(GetCurrentDirectoryA(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);

  // Relative names are taken from it.
  WriteHostFile(Host("Stage/here"), "h");
  // The file was made after the directory was set, and is found by its bare name alone.
  EXPECT_NE(GetFileAttributesA("here"), INVALID_FILE_ATTRIBUTES);

  // Both refusals must leave the current directory alone: "here" in the next call is still looked
  // up in the folder set above and is refused for being a file.
  EXPECT_FALSE(SetCurrentDirectoryA(Win("none").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SetCurrentDirectoryA("here"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(Files, CurrentDirectoryOutsideDriveCIsInHostForm) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no host form: every path is a Windows path";
#else
  // A second folder beside the fixture's own, so no name on drive C: leads to it.
  TempDir outside;
  ASSERT_TRUE(SetCurrentDirectoryA(outside.path().c_str()));
  char buffer[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
  // The temporary path may itself pass through links, while the answer is the resolved folder, so
  // the expectation is resolved too. realpath allocates the result, which is why it is freed here.
  char* host = realpath(outside.path().c_str(), nullptr);
  EXPECT_EQ(std::string(buffer), host);
  free(host);
#endif
}

TEST_F(Files, WindowsDirectoryIsOnDriveC) {
  char buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), kUnderWine ? "C:\\windows" : "C:\\Windows");  // Wine's own spelling
  EXPECT_EQ(length, std::strlen(buffer));
  // Given a buffer of just the length, the call has no room for the zero and must return the size
  // needed, one more.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, length), length + 1);
}

TEST_F(Files, ModuleFileNameNamesAnOpenableFileAndIsCutWithAZero) {
  char full[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
  // More than 4 characters, so with its zero the name cannot fit in the 5 bytes used below and is
  // surely cut.
  ASSERT_GT(length, 4u);
  EXPECT_EQ(length, std::strlen(full));
  // The name is used just as it came, so its form must be one that CreateFileA accepts.
  HANDLE self = CreateFileA(full, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(self, INVALID_HANDLE_VALUE) << full;
  CloseHandle(self);

  char cut[5];
  // Filled with a letter, so that a zero found at the end must have been written by the call.
  std::memset(cut, 'x', sizeof cut);
  // For a name that was cut, the return value is the size of the buffer. The first 4 bytes hold
  // the start of the name and the fifth holds the zero.
  EXPECT_EQ(GetModuleFileNameA(nullptr, cut, sizeof cut), static_cast<DWORD>(sizeof cut));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(cut, 4), std::string(full, 4));
  // Wine cuts without the zero, as Windows XP did.
  if (!kUnderWine) {
    EXPECT_EQ(cut[4], '\0');
  }
}

TEST(FilesModuleFileName, IsInWindowsFormWhenDriveCHoldsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "MOVAREK_DRIVE_C is a setting of the Linux layer";
#else
  ScopedEnv driveC("MOVAREK_DRIVE_C", std::nullopt);  // drive C: is the host's root
  char name[MAX_PATH * 4];
  ASSERT_GT(GetModuleFileNameA(nullptr, name, sizeof name), 3u);
  EXPECT_EQ(std::string(name, 3), "C:\\");
  // A name that only had "C:" put in front would still contain the host's slashes.
  EXPECT_EQ(std::string(name).find('/'), std::string::npos);
  HANDLE self = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(self, INVALID_HANDLE_VALUE) << name;
  CloseHandle(self);
#endif
}

// 1 January 1601 was a Monday (day 1 of the week, Sunday being 0).
int DayOfWeek(uint64_t ticks) { return static_cast<int>((ticks / 864000000000ull + 1) % 7); }

// The fields of a SYSTEMTIME without the day of the week, which the tests work out for themselves.
struct SystemTimeCase {
  WORD year, month, day, hour, minute, second, ms;
};

TEST(FilesTimes, SystemTimeConvertsBothWays) {
  // The rows stand at edges: the first day that can be counted, the last millisecond before 1970,
  // a leap day in a century year, and the seconds 2147483648 and 4294967295 since 1970, where
  // 32-bit counters end. A conversion through a narrow count of seconds would fail on them.
  const SystemTimeCase cases[] = {
      {1601, 1, 1, 0, 0, 0, 0},     {1969, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},
      {2000, 2, 29, 12, 34, 56, 789}, {2038, 1, 19, 3, 14, 8, 0},     {2106, 2, 7, 6, 28, 15, 0},
      {2107, 12, 31, 23, 59, 58, 0}, {9999, 12, 31, 23, 59, 59, 999},
  };
  for (const auto& c : cases) {
    // The third field is the day of the week. It is left at 0, since SystemTimeToFileTime does not
    // use it.
    SYSTEMTIME t{c.year, c.month, 0, c.day, c.hour, c.minute, c.second, c.ms};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&t, &ft)) << c.year;
    EXPECT_EQ(Ticks(ft), TicksOfUtc(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms)) << c.year;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.year);
    EXPECT_EQ(back.wMonth, c.month);
    EXPECT_EQ(back.wDay, c.day);
    EXPECT_EQ(back.wHour, c.hour);
    EXPECT_EQ(back.wMinute, c.minute);
    EXPECT_EQ(back.wSecond, c.second);
    EXPECT_EQ(back.wMilliseconds, c.ms);
    // The way back must fill in the day of the week by itself. A day has 864000000000 ticks: 1
    // January 1970 is day 134774, and (134774 + 1) % 7 is 4, a Thursday.
    EXPECT_EQ(back.wDayOfWeek, DayOfWeek(Ticks(ft))) << c.year;
  }
}

TEST(FilesTimes, InvalidSystemTimesAreRefused) {
  // Each row breaks one rule: a year before 1601, 29 February in a common year, months 13 and 0,
  // 31 April, day 0, hour 24, minute 60, second 60 and millisecond 1000.
  const SystemTimeCase cases[] = {
      {1600, 12, 31, 0, 0, 0, 0}, {2001, 2, 29, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0}, {2000, 0, 1, 0, 0, 0, 0},
      {2000, 4, 31, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0},  {2000, 1, 1, 24, 0, 0, 0}, {2000, 1, 1, 0, 60, 0, 0},
      {2000, 1, 1, 0, 0, 60, 0},  {2000, 1, 1, 0, 0, 0, 1000},
  };
  for (const auto& c : cases) {
    // Wine takes 29 February of any year.
    if (kUnderWine && c.month == 2 && c.day == 29) continue;
    SYSTEMTIME t{c.year, c.month, 0, c.day, c.hour, c.minute, c.second, c.ms};
    FILETIME ft{1, 2};
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The top bit is set, which is past what FileTimeToSystemTime accepts: as a signed number it
  // would be negative.
  FILETIME tooLate = FileTimeOfTicks(0x8000000000000000ull);
  SYSTEMTIME t{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &t));
}

TEST(FilesTimes, DosDateAndTimeAreTakenAsTheyStand) {
  // The refused rows fit into the packed bits but are no real date or time, such as month 0, month
  // 13, hour 24 or minute 60. The year has 7 bits counted from 1980, so 2107 is the last one
  // possible.
  struct {
    int year, month, day, hour, minute, second;
    bool valid;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, true},     {2003, 7, 15, 13, 45, 30, true}, {2107, 12, 31, 23, 59, 58, true},
      {1980, 0, 0, 0, 0, 0, false},    {2000, 13, 1, 0, 0, 0, false},   {2000, 1, 1, 24, 0, 0, false},
      {2000, 1, 1, 0, 60, 0, false},
  };
  for (const auto& c : cases) {
    // Day in bits 0 to 4, month in 5 to 8, years since 1980 above them. 15 July 2003 is 23 << 9 |
    // 7 << 5 | 15, which is 12015.
    WORD date = static_cast<WORD>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
    // Seconds are stored in steps of two, so the valid rows use even ones and lose nothing.
    // 13:45:30 is 13 << 11 | 45 << 5 | 15, which is 28079.
    WORD time = static_cast<WORD>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    FILETIME ft{};
    EXPECT_EQ(DosDateTimeToFileTime(date, time, &ft), c.valid) << c.year << "-" << c.month;
    if (c.valid) {
      // The expected value is made from the same fields as UTC, so a shift by the local time zone
      // would fail here.
      EXPECT_EQ(Ticks(ft), TicksOfUtc(c.year, c.month, c.day, c.hour, c.minute, c.second));
    }
  }
}

TEST_F(Files, SetFileTimeSetsAccessAndWriteTimes) {
  HANDLE file = Open("timed", kReadWrite, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Three different times, so that mixing up the arguments is noticed. The 700 ms check that parts
  // of a second are kept.
  FILETIME access = FileTimeOfTicks(TicksOfUtc(2001, 2, 3, 4, 5, 6, 700));
  FILETIME write = FileTimeOfTicks(TicksOfUtc(1999, 12, 31, 23, 59, 58));
  FILETIME creation = FileTimeOfTicks(TicksOfUtc(1990, 1, 1, 0, 0, 0));
  ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));
  EXPECT_EQ(HostAccessTicks(Host("timed")), TicksOfUtc(2001, 2, 3, 4, 5, 6, 700));
  EXPECT_EQ(HostWriteTicks(Host("timed")), TicksOfUtc(1999, 12, 31, 23, 59, 58));

  // No time, or a zero time, leaves a time as it is.
  FILETIME zero{0, 0}, later = FileTimeOfTicks(TicksOfUtc(2020, 6, 1, 0, 0, 0));
  ASSERT_TRUE(SetFileTime(file, nullptr, &zero, &later));
  FILETIME gotAccess{}, gotWrite{};
  // Read through the same handle: the access time must still be the one from the first call,
  // though the second passed a zero time for it.
  ASSERT_TRUE(GetFileTime(file, nullptr, &gotAccess, &gotWrite));
  EXPECT_EQ(Ticks(gotAccess), Ticks(access));
  EXPECT_EQ(Ticks(gotWrite), Ticks(later));
  CloseHandle(file);

  // Wine sets the times through a handle opened for reading only.
  if (kUnderWine) return;
  // Setting times is a change to the file and needs write access, which this handle lacks.
  HANDLE reader = Open("timed", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(SetFileTime(reader, nullptr, &access, &access));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
}

TEST(FilesFormat, WindowsSizesAndTheLimit) {
  char buffer[2048];
  DWORD big = 4294967295u;
  LONG negative = -5;
  // In Windows sizes "l" means 32 bits, even where the host's long has 64, so 4294967295 must come
  // out whole and -5 must keep its sign. "I64" is the Windows way to ask for 64 bits, which a host
  // printf need not know.
  int length = wsprintfA(buffer, "%ld %s %lu %lx %I64d %03d %%", negative, "ab", big, 255u, 123456789012LL, 7);
  EXPECT_EQ(std::string(buffer), "-5 ab 4294967295 ff 123456789012 007 %");
  EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
  const std::string staged = "C:\\Temp\\movarek.exe";
  // The result counts the characters without the closing zero.
  EXPECT_EQ(wsprintfA(buffer, "%s\\movarek.exe", "C:\\Temp"), static_cast<int>(staged.size()));
  EXPECT_EQ(std::string(buffer), staged);

  // Filled with a letter first, so that a write past the limit would leave a trace.
  std::memset(buffer, 'q', sizeof buffer);
  // The width asks for 1500 characters, but wsprintfA writes at most 1024 bytes with the zero, so
  // 1023 characters remain.
  EXPECT_EQ(wsprintfA(buffer, "%1500s", "x"), kUnderWine ? 1024 : 1023);  // Wine: 1024 for the 1023 it wrote
  EXPECT_EQ(std::strlen(buffer), 1023u);
  // Index 1024 is the first byte past the limit and must be untouched, although the buffer itself
  // is larger.
  EXPECT_EQ(buffer[1024], 'q');
}

}  // namespace
