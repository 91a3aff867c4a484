// The Linux side of the Windows API: settings, path mapping, drive types,
// versions, libraries, the kernel's media polling of a drive and the SG_IO
// translation of a pass-through request.
#include <gtest/gtest.h>
#include <ntddscsi.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "Device.h"
#include "HostFiles.h"
#include "Kernel.h"
#include "ProgramRun.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

using winapi::CdromEntry;

// One setting text, the letter and target pairs it must yield in order, and how many problem texts
// the parser must add.
struct CdromListCase {
  const char* value;
  std::vector<std::pair<char, std::string>> drives;
  size_t problems;
};

// The rows fix the parser's rules: letters are stored in lower case, an empty entry between commas
// is skipped without complaint, c is refused as a letter, and a target must be an absolute path. A
// repeated letter keeps its first target, so "d=/a,d=/b,e=/c" yields d=/a and e=/c with one
// problem, and parsing goes on after the bad entry.
TEST(CdromSetting, ParsesEntriesAndRejectsMalformedOnes) {
  const CdromListCase cases[] = {
      {"d=/dev/sr0,e=/run/sim/e.sock", {{'d', "/dev/sr0"}, {'e', "/run/sim/e.sock"}}, 0},
      {"", {}, 0},
      {"E=/x.sock", {{'e', "/x.sock"}}, 0},
      {"d=/a,,e=/b", {{'d', "/a"}, {'e', "/b"}}, 0},
      {"d/dev/sr0", {}, 1},
      {"de=/dev/sr0", {}, 1},
      {"1=/dev/sr0", {}, 1},
      {"c=/dev/sr0", {}, 1},
      {"d=relative/path", {}, 1},
      {"d=", {}, 1},
      {"d=/a,d=/b,e=/c", {{'d', "/a"}, {'e', "/c"}}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    auto drives = winapi::ParseCdromList(c.value, problems);
    std::vector<std::pair<char, std::string>> got;
    // Pairs compare with ==, so the whole list, order included, is checked in one expectation.
    for (const auto& d : drives) got.emplace_back(d.letter, d.target);
    EXPECT_EQ(got, c.drives) << c.value;
    EXPECT_EQ(problems.size(), c.problems) << c.value;
  }
}

TEST(CdromSetting, MalformedEntryIsReportedOnceWithTheSettingName) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "q:/dev/sr0,e=/tmp/e.sock");
  // The capture spans both lookups, so a report repeated by the second call would show up as a
  // doubled line and fail the exact comparison.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetDriveTypeA("e:"), static_cast<UINT>(DRIVE_CDROM));
  EXPECT_EQ(GetDriveTypeA("q:"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "MOVAREK_CDROMS: entry \"q:/dev/sr0\" has no '=' (expected letter=path); ignored\n");
}

// Case and a trailing backslash do not matter, but other text after the colon does: "e:x" is no
// root even though e is configured. A null root counts as a fixed drive, while an empty one is no
// root at all.
TEST(DriveType, FollowsTheCdromSetting) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "e=/tmp/e.sock,G=/dev/sr1");
  struct {
    const char* root;
    UINT type;
  } cases[] = {
      {"e:", DRIVE_CDROM},  {"E:\\", DRIVE_CDROM},      {"g:", DRIVE_CDROM},        {"c:", DRIVE_FIXED},
      {nullptr, DRIVE_FIXED}, {"d:", DRIVE_NO_ROOT_DIR}, {"e:x", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR},
  };
  // Streaming a null char pointer is undefined, hence the substitute text for the nullptr row.
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "(null)");
}

TEST(DriveType, EmptySettingMeansNoDrives) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "");
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const char root[3] = {letter, ':', 0};
    // Only the CD-ROM type is ruled out, because c: still reports a type of its own, DRIVE_FIXED.
    EXPECT_NE(GetDriveTypeA(root), static_cast<UINT>(DRIVE_CDROM)) << root;
  }
}

// Host names are made in mixed case so that a lookup in any other case has to search the folders
// to succeed.
class PathMapping : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((drive.path() + "/Qv").c_str(), 0755);
    mkdir((drive.path() + "/Qv/Bin").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the single byte is on disk
    // before a test reads it back.
    std::ofstream(drive.path() + "/Qv/Bin/AutoRun.Bin") << "x";
  }
  TempDir drive;
  // Members are initialised in the order declared, and this one reads drive, so it has to stay
  // below it.
  ScopedEnv driveC{"MOVAREK_DRIVE_C", drive.path()};
};

// Each part that exists takes the spelling found on the host; from the first missing part on, the
// caller's spelling stays, as in "logs/ryxExitCode.txt". "C:qv" has no backslash and still starts
// at the drive's root. An unmapped drive gives an empty path rather than an error.
TEST_F(PathMapping, DriveCIsTheConfiguredFolderAndCaseIsIgnored) {
  const std::string root = drive.path();
  struct {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\qv\\bin\\autorun.bin", root + "/Qv/Bin/AutoRun.Bin"},
      {"c:\\QV\\BIN", root + "/Qv/Bin"},
      {"C:\\qv\\bin\\logs\\ryxExitCode.txt", root + "/Qv/Bin/logs/ryxExitCode.txt"},
      {"C:\\", root + "/"},
      {"C:qv", root + "/Qv"},
      {"d:\\anything", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winapi::MapPath(c.windows), c.host) << c.windows;
}

TEST_F(PathMapping, HostPathsPassThroughAndMapBack) {
  // Case is corrected in a host path too, not only in one that starts with a drive letter.
  EXPECT_EQ(winapi::MapPath(drive.path() + "/qv/BIN/autorun.bin"), drive.path() + "/Qv/Bin/AutoRun.Bin");
  EXPECT_EQ(winapi::ToWindowsPath(drive.path() + "/Qv/Bin"), "C:\\Qv\\Bin");
  EXPECT_EQ(winapi::ToWindowsPath(drive.path()), "C:\\");
  EXPECT_EQ(winapi::ToWindowsPath("/usr/local/bin/fwpack"), "/usr/local/bin/fwpack");
  // A shared prefix is not enough: with a drive folder /tmp/a, the path /tmp/ax/y lies beside it
  // and must come back unchanged. The match has to end at a slash or at the end of the path.
  EXPECT_EQ(winapi::ToWindowsPath(drive.path() + "x/y"), drive.path() + "x/y");
}

TEST_F(PathMapping, RelativePathsResolveAgainstTheWorkingDirectoryIgnoringCase) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((drive.path() + "/Qv/Bin").c_str()), 0);
  // The result stays relative; only the spelling changes.
  EXPECT_EQ(winapi::MapPath("AUTORUN.BIN"), "AutoRun.Bin");
  EXPECT_EQ(winapi::MapPath("missing.bin"), "missing.bin");
  // The working directory belongs to the whole process, so later tests would run in this test's
  // folder if it were not put back.
  ASSERT_EQ(chdir(old), 0);
}

TEST(DriveCSetting, MalformedValueStopsTheProcessWithTheFailureStatus) {
  struct {
    const char* value;
    const char* line;  // as a pattern
  } cases[] = {
      {"relative/folder", "^MOVAREK_DRIVE_C: \"relative/folder\" is not an absolute path; stopped\n$"},
      {"", "^MOVAREK_DRIVE_C: \"\" is not an absolute path; stopped\n$"},
      {"/no/such/folder/anywhere", "^MOVAREK_DRIVE_C: \"/no/such/folder/anywhere\" is not a folder; stopped\n$"},
  };
  for (const auto& c : cases) {
    ScopedEnv driveC("MOVAREK_DRIVE_C", c.value);
    // EXPECT_EXIT runs the call in a child process, so the stop does not end the test program. An
    // exit status keeps only its low eight bits, so 259 arrives as 3. The pattern is matched
    // against the child's stderr, and its ^ and $ leave no room for further output.
    EXPECT_EXIT(winapi::MapPath("C:\\tmp"), testing::ExitedWithCode(259 & 0xFF), c.line) << c.value;
  }
}

TEST(Version, ReportsNtUnlessTheNineXFamilyIsAsked) {
  struct {
    std::optional<std::string> setting;
    DWORD platform;
  } cases[] = {{std::nullopt, VER_PLATFORM_WIN32_NT}, {"nt", VER_PLATFORM_WIN32_NT}, {"9x", VER_PLATFORM_WIN32_WINDOWS}};
  for (const auto& c : cases) {
    ScopedEnv version("MOVAREK_WINVER", c.setting);
    OSVERSIONINFOA info{};
    // The size must be set before the call; the next test shows that a wrong one is refused.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platform);
  }
  // Five 4-byte fields and a 128-character text make 20 + 128 = 148. A DWORD taken as a 64-bit
  // long would break this layout.
  static_assert(sizeof(OSVERSIONINFOA) == 148);
}

TEST(Version, RefusesAWrongStructureSize) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Each block limits one setting to its own scope. The library's name is matched without regard to
// case, and the setting answers for that name only: OTHER.DLL is not found even while a usable
// path is configured.
TEST(Library, AspiIsAbsentUnlessConfigured) {
  {
    ScopedEnv aspi("MOVAREK_ASPI", std::nullopt);
    EXPECT_EQ(LoadLibraryA("WNASPI32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  {
    ScopedEnv aspi("MOVAREK_ASPI", "libdrivesim_aspi.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibraryA("wnaspi32.dll"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MOVAREK_ASPI: \"libdrivesim_aspi.so\" is not an absolute path; ignored\n");
  }
  {
    ScopedEnv aspi("MOVAREK_ASPI", DRIVESIM_ASPI_PATH);
    EXPECT_EQ(LoadLibraryA("OTHER.DLL"), nullptr);
    HMODULE library = LoadLibraryA("wnaspi32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "SendASPI32Command"), nullptr);
    EXPECT_EQ(GetProcAddress(library, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
  }
}

TEST(Handles, UnknownHandlesAreRefused) {
  int local = 0;
  // The address of a local is neither null nor INVALID_HANDLE_VALUE, so this checks that a
  // plausible pointer is refused as well as the special values.
  EXPECT_FALSE(CloseHandle(&local));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, IOCTL_SCSI_PASS_THROUGH_DIRECT, nullptr, 0, nullptr, 0, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Two different failures: f has no entry in the setting, which gives ERROR_FILE_NOT_FOUND, while e
// has one but its socket cannot be reached. For e only the invalid handle is checked, not the
// error code.
TEST(Devices, UnmappedLetterCannotBeOpened) {
  ScopedEnv cdroms("MOVAREK_CDROMS", "e=/tmp/none.sock");
  HANDLE handle = CreateFileA("\\\\.\\f:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  handle = CreateFileA("\\\\.\\e:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << "nothing listens on the socket";
}

// A drive at d: whose node is a plain file and whose kernel polling
// setting lives in a sysfs tree of the test's own.
class MediaPolling : public testing::Test {
 protected:
  void SetUp() override {
    // mkdir makes one level at a time, so parents must come before their children in this list.
    for (const char* folder : {"/dev", "/sys", "/sys/block", "/sys/block/sr0"}) mkdir((root.path() + folder).c_str(), 0755);
    WriteHostFile(root.path() + "/dev/sr0", "");
    winapi::UseSysfsRoot(root.path() + "/sys");
  }
  // The sysfs root set in SetUp outlives the fixture object, so later tests would look into a
  // removed folder without this.
  void TearDown() override { winapi::UseSysfsRoot("/sys"); }

  std::string Polling() const { return ReadHostFile(control); }
  void SetPolling(const std::string& value) const { WriteHostFile(control, value); }

  // As the tool does it: a handle for attributes only, and the control call.
  static bool SwitchPolling(HANDLE handle, DWORD off) {
    DWORD returned;
    return DeviceIoControl(handle, IOCTL_STORAGE_MCN_CONTROL, &off, sizeof off, nullptr, 0, &returned, nullptr);
  }
  // The caller must close the handle returned, because the polling stays off for as long as that
  // handle holds it. A failed open and a failed switch both give INVALID_HANDLE_VALUE.
  static HANDLE SwitchOff() {
    HANDLE handle = CreateFileA("\\\\.\\d:", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    return handle != INVALID_HANDLE_VALUE && SwitchPolling(handle, 1) ? handle : INVALID_HANDLE_VALUE;
  }

  // The two members below are built from this path, so root has to be declared first.
  TempDir root;
  std::string control = root.path() + "/sys/block/sr0/events_poll_msecs";
  ScopedEnv cdroms{"MOVAREK_CDROMS", "d=" + root.path() + "/dev/sr0"};
};

// The original text must be saved by the first switch only: the second handle finds "0" there, and
// saving that would lose the setting. Two starting values show that the saved text comes back,
// newline included, and not a fixed default.
TEST_F(MediaPolling, ComesBackWhenTheLastHandleThatSwitchedItOffLetsGo) {
  for (const char* before : {"-1\n", "2000\n"}) {
    SetPolling(before);
    HANDLE first = SwitchOff();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Polling(), "0");
    HANDLE second = SwitchOff();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Holds count per handle, not per call. If calls were counted, the single close of this handle
    // below would leave the setting at "0".
    EXPECT_TRUE(SwitchPolling(second, 1)) << "again on the same handle";
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(Polling(), "0") << "the second handle still holds it off";
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(Polling(), before);

    HANDLE third = SwitchOff();
    EXPECT_EQ(Polling(), "0");
    EXPECT_TRUE(SwitchPolling(third, 0));
    EXPECT_EQ(Polling(), before) << "switched on by its handle";
    // This handle has already given up its hold, so closing it must not change the setting again.
    EXPECT_TRUE(CloseHandle(third));
    EXPECT_EQ(Polling(), before);
  }
}

TEST_F(MediaPolling, AnUnreadableSettingIsLeftAlone) {
  // SetUp does not create this file, so the removal just makes sure that it is absent. Opening the
  // drive still works; switching fails, and neither that nor the close may create the file.
  std::remove(control.c_str());
  HANDLE handle = CreateFileA("\\\\.\\d:", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SwitchPolling(handle, 1));
  EXPECT_FALSE(HostExists(control));
  CloseHandle(handle);
  EXPECT_FALSE(HostExists(control));
}

// How a child process ends, once it has switched the polling off.
enum class End { ExitProcess, ReturnFromMain, Signal };

// The signal counts only for End::Signal and is 0 in the other rows.
struct ProcessEndCase {
  const char* name;
  End end;
  int signal;
};

// Polling first bounds the wait, so a stuck child cannot hang the test. If the other end closes
// without writing, poll reports the descriptor ready but read returns 0, and the result is false.
bool ReadByteWithin(int fd, char* byte, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, timeoutMs) == 1 && read(fd, byte, 1) == 1;
}

// Two pipes keep the steps in order: the child reports that the polling is off, the parent checks
// for "0", and only then does the parent let the child end or kill it.
TEST_F(MediaPolling, ComesBackWhenTheProcessEnds) {
  const ProcessEndCase cases[] = {
      {"ExitProcess", End::ExitProcess, 0},
      {"return from main", End::ReturnFromMain, 0},
      {"SIGTERM", End::Signal, SIGTERM},
      {"SIGINT", End::Signal, SIGINT},
      {"SIGHUP", End::Signal, SIGHUP},
  };
  for (const auto& c : cases) {
    SetPolling("-1\n");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char done = SwitchOff() != INVALID_HANDLE_VALUE ? 'y' : 'n';
      // _exit skips the exit handlers, and its codes 2 and 3 tell a broken pipe step from the
      // expected status 0.
      if (write(toParent[1], &done, 1) != 1) _exit(2);
      char go;
      if (read(toChild[0], &go, 1) != 1) _exit(3);  // a signal ends it first
      if (c.end == End::ExitProcess) ExitProcess(0);
      // std::exit runs exit handlers and destroys statics but not this test's locals or its
      // fixture, so the drive handle is never closed explicitly and the temporary folder stays for
      // the parent to check.
      std::exit(0);  // what a return from main does
    }
    // With the parent's copy of the write end closed, a child that dies early gives end of file at
    // once instead of a ten-second wait.
    close(toParent[1]);
    close(toChild[0]);
    char done = 0;
    EXPECT_TRUE(ReadByteWithin(toParent[0], &done, 10000) && done == 'y') << c.name;
    EXPECT_EQ(Polling(), "0") << c.name;
    if (c.end == End::Signal) {
      kill(child, c.signal);
    } else {
      EXPECT_EQ(write(toChild[1], "g", 1), 1);
    }
    // The setting is read only after the child has been waited for; reading it earlier would race
    // with the restoring.
    int status = WaitForChild(child, 10000);
    close(toParent[0]);
    close(toChild[1]);
    if (c.end == End::Signal) {
      // Restoring the polling must not hide how the process ended: the parent still has to see
      // death by that very signal, not an ordinary exit.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    }
    EXPECT_EQ(Polling(), "-1\n") << c.name;
  }
}

struct SgCase {
  const char* name;
  UCHAR dataIn;
  ULONG length;
  int direction;
};

// The length overrides the direction flag: a request marked as data-in with length 0 becomes
// SG_DXFER_NONE with a null data pointer.
TEST(SgIoTranslation, CarriesEveryFieldOfThePassThroughRequest) {
  const SgCase cases[] = {
      {"read", SCSI_IOCTL_DATA_IN, 96, SG_DXFER_FROM_DEV},
      {"write", SCSI_IOCTL_DATA_OUT, 64512, SG_DXFER_TO_DEV},
      {"no data", SCSI_IOCTL_DATA_IN, 0, SG_DXFER_NONE},
  };
  for (const auto& c : cases) {
    uint8_t data[65536];
    UCHAR sense[32];
    SCSI_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof request;
    // 12 and 24 are smaller than the arrays they describe, so a header filled from the array sizes
    // instead of these fields would fail.
    request.CdbLength = 12;
    request.SenseInfoLength = 24;
    request.DataIn = c.dataIn;
    request.DataTransferLength = c.length;
    request.TimeOutValue = 60;
    request.DataBuffer = data;
    request.Cdb[0] = 0xFF;
    request.Cdb[11] = 0x5A;
    // Left uninitialised, so the builder has to set every field checked below, even those that are
    // simply 0.
    sg_io_hdr_t header;
    winapi::BuildSgIoHeader(request, sense, header);
    EXPECT_EQ(header.interface_id, 'S') << c.name;
    EXPECT_EQ(header.dxfer_direction, c.direction) << c.name;
    EXPECT_EQ(header.cmd_len, 12) << c.name;
    // Pointers are compared, not contents: the header refers to the request, sense and data
    // buffers, which must therefore outlive its use.
    EXPECT_EQ(header.cmdp, request.Cdb) << c.name;
    EXPECT_EQ(header.mx_sb_len, 24) << c.name;
    EXPECT_EQ(header.sbp, sense) << c.name;
    EXPECT_EQ(header.dxfer_len, c.length) << c.name;
    EXPECT_EQ(header.dxferp, c.length ? data : nullptr) << c.name;
    // The request counts in seconds and the header in milliseconds: 60 becomes 60000.
    EXPECT_EQ(header.timeout, 60000u) << c.name;
    EXPECT_EQ(header.iovec_count, 0) << c.name;
  }
}

// A device's own status, even busy, is an answer and the call succeeds; a host or driver error
// means that no valid answer arrived. Driver status 0x08 alone is accepted, but 0x0C is 0x08 plus
// 0x04, and the extra bit makes the call fail.
TEST(SgIoTranslation, TransportFailuresFailTheCallAndStatusesPassThrough) {
  struct {
    const char* name;
    unsigned char status;
    unsigned short host;
    unsigned short driver;
    bool ok;
  } cases[] = {
      {"good", 0x00, 0, 0, true},
      {"check condition with sense", 0x02, 0, 0x08, true},
      {"busy", 0x08, 0, 0, true},
      {"host: selection time-out", 0x00, 0x01, 0, false},
      {"driver: time-out", 0x00, 0, 0x06, false},
      {"driver: error with sense", 0x02, 0, 0x0C, false},
  };
  for (const auto& c : cases) {
    sg_io_hdr_t header{};
    header.status = c.status;
    header.host_status = c.host;
    header.driver_status = c.driver;
    SCSI_PASS_THROUGH_DIRECT request{};
    // No row uses 0xEE as its status, so a field left unwritten is noticed.
    request.ScsiStatus = 0xEE;
    DWORD error = 0;
    EXPECT_EQ(winapi::ApplySgIoResult(header, request, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(request.ScsiStatus, c.status) << c.name;
    } else {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_DEVICE)) << c.name;
    }
  }
}

// The residue is the part not transferred: 96 bytes asked for less 60 left over gives 36.
TEST(SgIoTranslation, ResidueShortensTheTransferLength) {
  sg_io_hdr_t header{};
  header.resid = 60;
  SCSI_PASS_THROUGH_DIRECT request{};
  request.DataTransferLength = 96;
  DWORD error;
  ASSERT_TRUE(winapi::ApplySgIoResult(header, request, &error));
  EXPECT_EQ(request.DataTransferLength, 36u);
}

}  // namespace

namespace {

// Plain std::fopen must accept Windows paths here, both for a file yet to be created and for one
// found under another spelling.
TEST_F(PathMapping, StreamsOpenWindowsPathsAndKeepReadOnlyFilesIntact) {
  FILE* created = std::fopen("C:\\QV\\bin\\ryxExitCode.txt", "w+");
  ASSERT_NE(created, nullptr);
  std::fputs("ExitCode=0\n", created);
  std::fclose(created);
  // Reading back through the host path proves that the file landed in the existing mixed-case
  // folder, not in a new one named after the Windows path.
  std::ifstream written(drive.path() + "/Qv/Bin/ryxExitCode.txt");
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "ExitCode=0");

  FILE* image = std::fopen("c:\\qv\\BIN\\autorun.BIN", "rb");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::fgetc(image), 'x');
  std::fclose(image);

  chmod((drive.path() + "/Qv/Bin/AutoRun.Bin").c_str(), 0444);
  // "w+" would empty the file if it opened, so the refusal is what protects the contents. "at+"
  // carries the Windows text-mode letter t and must be refused as well.
  EXPECT_EQ(std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "w+"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "at+"), nullptr);
  FILE* reading = std::fopen("C:\\qv\\bin\\AUTORUN.BIN", "rb");
  EXPECT_NE(reading, nullptr);
  if (reading) std::fclose(reading);
  // The d: drive maps to no host path, so the open fails even for reading.
  EXPECT_EQ(std::fopen("D:\\x.bin", "rb"), nullptr);
}

}  // namespace
