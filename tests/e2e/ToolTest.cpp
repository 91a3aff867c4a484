// The flash tool as a user or an automation meets it: a process, its
// messages, trace log, exit-code file and exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "DriveViews.h"
#include "HostFiles.h"
#include "ToolRun.h"

namespace {

using Tool = ToolRunTest;

ImageSpec AcceptedImage() { return ImageSpec{}; }  // fits the simulated drive's defaults

// Differs from the accepted image in the product name alone, so a refusal can only come from that.
ImageSpec RefusedImage() {
  ImageSpec layout;
  layout.product = "OTHER MODEL";
  return layout;
}

// Keeps log order, so front() is the first chunk sent and back() the last. A chunk that the drive
// failed is logged too and counts here.
std::vector<std::string> Chunks(const SimDrive& sim) {
  std::vector<std::string> chunks;
  for (const auto& line : sim.LogLines()) {
    if (line.rfind("FF 00 01", 0) == 0) chunks.push_back(line);
  }
  return chunks;
}

// Polls the drive's log for its first chunk, at most 30 s.
bool FirstChunkSoon(const SimDrive& sim) {
  for (int i = 0; i < 300; ++i) {
    if (!Chunks(sim).empty()) return true;
    usleep(100 * 1000);
  }
  return false;
}

// Counts INQUIRY commands, SCSI operation code 12 hex. Each comparison adds 0 or 1, and the blank
// in the prefix makes it match the whole first byte.
size_t Inquiries(const SimDrive& sim) {
  size_t count = 0;
  for (const auto& line : sim.LogLines()) count += line.rfind("12 ", 0) == 0;
  return count;
}

TEST_F(Tool, WithoutImageOrOptionsFileNotOpenedThen259) {
  StartDrives({{}});
  auto result = RunTool();
  EXPECT_EQ(Messages(result), std::vector<std::string>{"File Not Opened!!"});
  // A parent sees just the low eight bits of an exit code: 259 is 256 + 3, so the status is 3. The
  // file holds the full number, which is why both are checked.
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
  EXPECT_GE(result.seconds, 10.0) << "the exit-code end pauses ten seconds";
}

TEST_F(Tool, ImageThatIsAFifoCountsAsNoImage) {
  StartDrives({{}});
  // A plain open for reading blocks on a FIFO that has no writer, so a tool that opened it like a
  // regular file would hang here instead of reporting a missing image.
  ASSERT_EQ(mkfifo(Path("AUTORUN.BIN").c_str(), 0600), 0);
  auto result = RunTool();
  EXPECT_EQ(Messages(result), std::vector<std::string>{"File Not Opened!!"}) << result.output;
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
}

TEST_F(Tool, MalformedDriveCStopsTheToolBeforeItWritesAnything) {
  StartDrives({{}});
  WriteImage(AcceptedImage());
  // Started directly because Settings() would supply a valid drive C:. The working directory is
  // still the test's folder, so stray output written there would be caught by the checks below.
  auto result = RunProgram(MOVAREK_PATH, {}, folder.path(),
                           {{"MOVAREK_DRIVE_C", "drive"}, {"MOVAREK_CDROMS", cdroms}, {"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(result.output, "MOVAREK_DRIVE_C: \"drive\" is not an absolute path; stopped\n");
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_FALSE(HostExists(Path("MOVAREK.TMP")));
  EXPECT_FALSE(HostExists(Path("qv")));
  EXPECT_TRUE(sims[0]->LogLines().empty()) << "no drive was reached";
}

TEST_F(Tool, LiveWithoutImageIsSilent) {
  StartDrives({{}});
  auto result = RunTool({"-LIVE"});
  EXPECT_TRUE(Messages(result).empty()) << result.output;
  // With no box to look at, the trace log is the evidence of how far a live run came.
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"START", "P1"}));
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
}

TEST_F(Tool, ImageButNoDrive) {
  WriteImage(AcceptedImage());
  // StartDrives was not called, so `cdroms` is empty and the tool is offered no drive.
  auto result = RunTool();
  EXPECT_EQ(Messages(result), std::vector<std::string>{"Drive Can't be found."});
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
}

TEST_F(Tool, ImageWhoseSizeDoesNotFitItsBlock) {
  StartDrives({{}});
  auto image = MakeFirmwareImage(AcceptedImage());
  // One extra byte in front makes the file one byte too long and shifts all that follows it by
  // one.
  image.insert(image.begin(), 0x00);
  WriteFile(Path("AUTORUN.BIN"), image);
  auto result = RunTool();
  // Two boxes are expected, in this order. The first text ends in a newline because its box has an
  // empty line before the button.
  EXPECT_EQ(Messages(result), (std::vector<std::string>{"File Open Fail (No Flash File) !!\n", "File Not Opened!!"}));
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_TRUE(Chunks(*sims[0]).empty());
}

TEST_F(Tool, NoDriveAcceptsTheImage) {
  StartDrives({{}});
  WriteImage(RefusedImage());
  auto result = RunTool();
  EXPECT_EQ(Messages(result), std::vector<std::string>{"Can't Find Suitable Drive for F/W"});
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
}

TEST_F(Tool, NoDriveAcceptsTheImageInALiveRun) {
  StartDrives({{}});
  WriteImage(RefusedImage());
  auto result = RunTool({"-LIVE"});
  EXPECT_TRUE(Messages(result).empty());
  // The same refusal as in the test above, but a live run records it as the closing line of the
  // trace instead of showing a box.
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"START", "P1", "P2", "P3", "E2"}));
  EXPECT_EQ(result.exitStatus, kSeenAs259);
}

TEST_F(Tool, TwoAcceptedDrivesReceiveTheWholeImage) {
  StartDrives({{}, {}});
  WriteImage(AcceptedImage());
  auto result = RunTool();
  EXPECT_TRUE(Messages(result).empty()) << result.output;
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
  for (const auto& sim : sims) {
    EXPECT_EQ(sim->Firmware(), Image());
    auto chunks = Chunks(*sim);
    // Stops the test on a wrong count, so that front(), back() and index 1 below are valid.
    // Thirty-three chunks of 63488 bytes and a last one of 2048 make 2097152 bytes, which is 2
    // MiB.
    ASSERT_EQ(chunks.size(), 34u);
    EXPECT_EQ(chunks.front(), "FF 00 01 00 00 00 00 00 00 00 00 00 out 63488 GOOD");
    EXPECT_EQ(chunks[1], "FF 00 01 00 00 FF 00 00 00 00 00 00 out 63488 GOOD");
    EXPECT_EQ(chunks.back(), "FF 00 01 00 00 02 00 00 00 00 00 00 out 2048 GOOD");
  }
}

TEST_F(Tool, AFailingChunkOnTheFirstDriveSparesTheSecond) {
  StartDrives({{"--fail", "FF0001@5"}, {}});
  WriteImage(AcceptedImage());
  auto result = RunTool();
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
  // The failed fifth chunk is in the log as well, so a count of five shows that neither a retry
  // nor a sixth chunk followed.
  EXPECT_EQ(Chunks(*sims[0]).size(), 5u);
  EXPECT_TRUE(Chunks(*sims[1]).empty());
  EXPECT_TRUE(sims[1]->Firmware().empty());
}

TEST_F(Tool, LiveRunEndsNormallyWhateverTheOutcome) {
  for (bool fails : {false, true}) {
    // Destroys the last round's drive and forgets its letter before StartDrives hands out 'e'
    // again.
    sims.clear();
    cdroms.clear();
    // Without this, a file left by the first round could satisfy the second round's check.
    std::remove(Path("qv/bin/logs/ryxExitCode.txt").c_str());
    StartDrives({fails ? std::vector<std::string>{"--fail", "FF0001@3"} : std::vector<std::string>{}});
    WriteImage(AcceptedImage());
    auto result = RunTool({"-LIVE"});
    EXPECT_EQ(result.exitStatus, 0) << fails;
    // The file must exist and be empty: a missing one would give an empty optional, which does not
    // equal "".
    EXPECT_EQ(ExitCodeFile(), "") << fails;
    ASSERT_FALSE(TraceLog().empty());
    // Both rounds exit with 0, so the last trace line is what tells a failed download from a
    // complete one.
    EXPECT_EQ(TraceLog().back(), fails ? "E7" : "COMPLETE");
    EXPECT_LT(result.seconds, 10.0) << "no exit-code pause";
  }
}

TEST_F(Tool, FailingPreparationCommand) {
  ImageSpec fcImage = AcceptedImage();
  fcImage.fcMarker = "FC";
  fcImage.fcCode[0] = fcImage.fcCode[1] = ' ';  // the drive's, from its blank vendor-specific bytes
  for (bool live : {false, true}) {
    sims.clear();
    cdroms.clear();
    StartDrives({{"--fail", "FF02FC"}});
    WriteImage(fcImage);
    auto result = RunTool(live ? std::vector<std::string>{"-LIVE"} : std::vector<std::string>{});
    if (live) {
      EXPECT_TRUE(Messages(result).empty());
      EXPECT_EQ(TraceLog().back(), "E6");
    } else {
      EXPECT_EQ(Messages(result), std::vector<std::string>{"Flash Cmd Fail!!"});
    }
    // Unlike a chunk that fails during a live run, a failure at this earlier step gives 259 with
    // and without -LIVE.
    EXPECT_EQ(result.exitStatus, kSeenAs259) << live;
    EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n") << live;
    EXPECT_TRUE(Chunks(*sims[0]).empty());
  }
}

TEST_F(Tool, LoadedDiscInTheSecondDriveEjectsItAndWritesNothing) {
  StartDrives({{}, {"--disc"}});
  WriteImage(AcceptedImage());
  auto result = RunTool();
  EXPECT_EQ(Messages(result), std::vector<std::string>{"Remove the Disc in the Drive !!"});
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  // Command 1B is START STOP UNIT. The 02 in its fifth byte sets the load/eject bit and leaves the
  // start bit clear, which opens the tray. It must be the last command this drive gets.
  EXPECT_EQ(sims[1]->LogLines().back(), "1B 00 00 00 02 00 none 0 GOOD");
  // The first drive has no disc and would accept the image, yet it must stay untouched too: a disc
  // in either drive has to be noticed before the first chunk goes out.
  for (const auto& sim : sims) EXPECT_TRUE(Chunks(*sim).empty());
}

TEST_F(Tool, TestRunDoesNotLookForDiscs) {
  StartDrives({{"--disc"}});
  WriteImage(AcceptedImage());
  // The trace log of a -TEST run is read from this folder below, not from the top of drive C:.
  mkdir(Path("FLASHTEST").c_str(), 0755);
  auto result = RunTool({"-TEST"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(sims[0]->Firmware(), Image());
  auto log = ReadLines(Path("FLASHTEST/MOVAREK.TMP"));
  EXPECT_EQ(log.front(), "FLASH TEST");
  EXPECT_EQ(log.back(), "COMPLETE");
}

TEST_F(Tool, FirmwarePathOnTheCommandLineWritesEveryDrive) {
  // The first drive's product name does not match the image. An image named on the command line is
  // written to it all the same, whereas an AUTORUN.BIN for another product is refused.
  StartDrives({{"--product", "ANY MODEL"}, {}});
  mkdir(Path("fw").c_str(), 0755);
  WriteImage(AcceptedImage(), "fw/new.bin");
  // The file on disk is new.bin, so the tool has to find it without regard to case, as Windows
  // would, even on a case-sensitive file system.
  auto result = RunTool({"fw/NEW.BIN"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ExitCodeFile(), "");
  for (const auto& sim : sims) EXPECT_EQ(sim->Firmware(), Image("fw/new.bin"));
  EXPECT_EQ(TraceLog().back(), "COMPLETE");
}

TEST_F(Tool, QuotedProgramPathNeedsExactlyOneCharacterAfterIt) {
  StartDrives({{}});
  WriteImage(AcceptedImage());
  // A program path with a blank is given back quoted.
  auto ended = RunTool({}, "C:\\Program Files\\movarek.exe");
  EXPECT_EQ(ended.exitStatus, 0);
  EXPECT_TRUE(Messages(ended).empty());
  // No file at all, as opposed to an empty one: this run ended before it created any, and with no
  // command sent to the drive.
  EXPECT_FALSE(ExitCodeFile().has_value());
  EXPECT_TRUE(sims[0]->LogLines().empty());

  // The empty argument is the one difference from the call above, and it turns a run that ends at
  // once into a full flash.
  auto passed = RunTool({""}, "C:\\Program Files\\movarek.exe");
  EXPECT_EQ(passed.exitStatus, 0);
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
  EXPECT_EQ(sims[0]->Firmware(), Image());
}

TEST_F(Tool, UserWhoIsNotAnAdministratorIsTurnedAway) {
  // Changing to another user ID through setpriv takes root, so the test cannot run without it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  StartDrives({{}});
  WriteImage(AcceptedImage());
  std::ofstream(Path("qv/bin/logs/ryxExitCode.txt"));
  // Opens the folder to everyone, so that the refusal has to come from the tool's check of the
  // user and not from a failed write.
  chmod(folder.path().c_str(), 0777);
  mkdir(Path("qv").c_str(), 0755);
  mkdir(Path("qv/bin").c_str(), 0755);
  mkdir(Path("qv/bin/logs").c_str(), 0755);
  // Holds a success line that contradicts the 259 expected below, so a tool that rewrote the file
  // would be noticed.
  WriteFile(Path("qv/bin/logs/ryxExitCode.txt"), {'E', 'x', 'i', 't', 'C', 'o', 'd', 'e', '=', '0', '\n'});
  auto result = RunProgram("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", "--", MOVAREK_PATH},
                           folder.path(),
                           {{"MOVAREK_DRIVE_C", folder.path()}, {"MOVAREK_CDROMS", cdroms}, {"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(Messages(result),
            std::vector<std::string>{" Please login as 'Administrator' \n\n to change the firmware in the drive."});
  EXPECT_EQ(result.exitStatus, kSeenAs259) << "nothing was written";
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n") << "an earlier line stays";
  EXPECT_LT(result.seconds, 10.0);
}

// What reaches the drive is the image that the run judged: a file
// replaced after its checks is not sent (the run ends as for a file that
// cannot be opened), and a file replaced while the chunks go out does not
// reach the drive.
TEST_F(Tool, ImageReplacedAfterItWasJudgedIsNotSent) {
  ImageSpec otherModel = AcceptedImage();
  otherModel.product = "DVD+RW OTHER";
  // Gives the replacement different contents as well as another product name, so any of its bytes
  // that reached the drive would show in the comparison.
  otherModel.seed = 9;
  const auto replacement = MakeFirmwareImage(otherModel);
  const struct {
    const char* when;
    bool duringChunks;
  } cases[] = {{"between the checks and the first chunk", false}, {"after the first chunk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    sims.clear();
    cdroms.clear();
    std::filesystem::remove(Path("qv/bin/logs/ryxExitCode.txt"));
    // Slows the drive so that the download is still going on when the file is replaced.
    StartDrives({{"--slow", "50"}});
    WriteImage(AcceptedImage());
    const auto judged = Image();
    // With equal sizes the replacement cannot be noticed by its length, so the tool has to compare
    // or keep the contents.
    ASSERT_EQ(judged.size(), replacement.size());

    auto tool = StartTool();
    if (c.duringChunks) {
      ASSERT_TRUE(FirstChunkSoon(*sims[0])) << "the download did not start";
    } else {
      // The appearance of the exit-code file is the sign that the checks are over and the chunks
      // are still to come. That is why the file of the previous round was removed above.
      ASSERT_TRUE(AppearsSoon("qv/bin/logs/ryxExitCode.txt")) << "the checks did not end";
    }
    // Writing in place keeps the same inode, so even a tool that holds the file open would read
    // the new bytes.
    WriteFile(Path("AUTORUN.BIN"), replacement);  // in place, as an unzip or a copy writes it
    auto result = tool->Finish(120);

    if (c.duringChunks) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
      EXPECT_TRUE(sims[0]->Firmware() == judged) << "the drive received bytes of the replacement";
    } else {
      EXPECT_EQ(Messages(result), std::vector<std::string>{"File Not Opened!!"}) << result.output;
      EXPECT_EQ(result.exitStatus, kSeenAs259);
      EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
      EXPECT_TRUE(Chunks(*sims[0]).empty());
      EXPECT_TRUE(sims[0]->Firmware().empty());
    }
  }
}

// One flash run at a time: a second copy, however it is started, sends
// nothing to any drive, leaves the running copy's exit-code file and trace
// log alone, says why, and ends with 259.
TEST_F(Tool, SecondCopyWhileARunFlashesSendsNothingAndEndsWith259) {
  ImageSpec newer = AcceptedImage();
  newer.revision = "1.05";
  // Makes the second copy's image differ from the first's, so a chunk from the wrong run would
  // spoil the final comparison with Image().
  newer.seed = 5;
  std::filesystem::create_directory(Path("other"));
  WriteFile(Path("other/AUTORUN.BIN"), MakeFirmwareImage(newer));
  WriteFile(Path("other/NEW.BIN"), MakeFirmwareImage(newer));
  const struct {
    const char* how;
    std::vector<std::string> arguments;
    // Relative to drive C:, with "" standing for drive C: itself. Inside the loop, `c.folder` is
    // this string and plain `folder` is the fixture's temporary directory.
    std::string folder;
  } cases[] = {
      {"-LIVE in the same folder", {"-LIVE"}, ""},
      {"its own AUTORUN.BIN in another folder", {}, "other"},
      {"an image path on the command line", {"other/NEW.BIN"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    sims.clear();
    cdroms.clear();
    StartDrives({{"--slow", "50"}});
    WriteImage(AcceptedImage());

    auto first = StartTool({"-LIVE"});
    // Once a chunk has arrived, the first run is surely past its claim. Starting the second copy
    // earlier would leave open which of the two wins.
    ASSERT_TRUE(FirstChunkSoon(*sims[0])) << "the first run did not start its download";
    // Gets the same Settings() as the first run, so both compete for one drive C: and one drive,
    // whatever the working directory.
    auto second = RunProgram(MOVAREK_PATH, c.arguments, c.folder.empty() ? folder.path() : Path(c.folder), Settings(), 60);
    auto firstResult = first->Finish(120);

    EXPECT_EQ(Messages(second), std::vector<std::string>{"Another Update is Running!!"}) << second.output;
    EXPECT_EQ(second.exitStatus, kSeenAs259);
    EXPECT_LT(second.seconds, 10.0) << "turned away at once";
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
    EXPECT_EQ(ExitCodeFile(), "") << "a -LIVE run leaves its exit-code file empty";
    // A single START and an unbroken sequence show that the second copy neither restarted nor
    // added to the log.
    EXPECT_EQ(TraceLog(), (std::vector<std::string>{"START", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "COMPLETE"}));
    EXPECT_EQ(Chunks(*sims[0]).size(), 34u);
    // One run asks at its enumeration, its drive list and its download.
    EXPECT_EQ(Inquiries(*sims[0]), 3u) << "the drive was read by another run";
    EXPECT_TRUE(sims[0]->Firmware() == Image());
  }
}

// A file under the claim's name that is not the tool's alone, but whose
// lock another process holds, as a run's through a view of drive C: that
// shows it with other owners: that is another run, and the file stays.
TEST_F(Tool, ClaimFileLockedByAnotherProcessIsAnotherRun) {
  StartDrives({{}});
  WriteImage(AcceptedImage());
  const std::string object = Path(".mutex-Movarek.FlashRun");
  // The contents serve as a marker: reading "left" again at the end shows that the tool did not
  // write to the file.
  WriteHostFile(object, "left");
  ASSERT_EQ(chmod(object.c_str(), 0644), 0);
  // Close-on-exec matters here: an inherited descriptor would share this open file description,
  // and with it the lock, with the tool.
  int held = open(object.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroed fields mean a range from offset 0 with length 0, which covers the whole file however
  // long it grows. Open-file-description locks also require l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  struct stat before {};
  ASSERT_EQ(lstat(object.c_str(), &before), 0);

  auto result = RunTool();
  // The lock has to last until the tool has ended. Closing the sole descriptor of this open file
  // description releases it.
  close(held);

  EXPECT_EQ(Messages(result), std::vector<std::string>{"Another Update is Running!!"}) << result.output;
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_TRUE(sims[0]->LogLines().empty()) << "a drive was reached";
  EXPECT_FALSE(ExitCodeFile().has_value());
  struct stat after {};
  ASSERT_EQ(lstat(object.c_str(), &after), 0);
  // An unchanged inode number rules out that the file was removed or renamed over and a new one
  // put in its place.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the locked file was replaced";
  EXPECT_EQ(ReadHostFile(object), "left");
}

// Drive C: reached through its folder and through an idmapped view of it
// (the same files and locks, other owners: root's files are 1000's there):
// one run at a time, whichever is started first.
TEST_F(Tool, CopiesThroughAnIdmappedViewAndThroughTheFolderTakeTurns) {
  // Declared before the view, so it is destroyed after it and the directory outlives what is
  // mounted on it.
  TempDir mountPoint;
  IdmappedView view(folder.path(), mountPoint.path());
  if (!view.Missing().empty()) GTEST_SKIP() << view.Missing();
  const struct {
    const char* what;
    std::string first, second;
  } orders[] = {
      {"through the folder first", folder.path(), mountPoint.path()},
      {"through the view first", mountPoint.path(), folder.path()},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    sims.clear();
    cdroms.clear();
    std::filesystem::remove_all(Path("qv"));
    StartDrives({{"--slow", "50"}});
    WriteImage(AcceptedImage());

    // Settings() reads `driveC` at each start, so changing it between two starts gives each copy
    // its own path to the same files. The copy already running keeps the path it was given.
    driveC = order.first;
    auto first = StartTool();
    ASSERT_TRUE(FirstChunkSoon(*sims[0])) << "the first run did not start its download";
    driveC = order.second;
    auto second = RunTool();
    auto firstResult = first->Finish(120);
    // Back to the plain folder, so that the checks below and the next round's setup read and write
    // there.
    driveC = folder.path();

    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
    EXPECT_EQ(Messages(second), std::vector<std::string>{"Another Update is Running!!"}) << second.output;
    EXPECT_EQ(second.exitStatus, kSeenAs259);
    EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
    EXPECT_EQ(Chunks(*sims[0]).size(), 34u);
    EXPECT_TRUE(sims[0]->Firmware() == Image());
  }
}

// A copy that cannot take the claim because of drive C: itself says so,
// never that another run holds it (there is none to wait for), sends
// nothing, writes neither exit-code line nor trace log and ends with 259.
TEST_F(Tool, ClaimThatDriveCCannotHoldIsNoOtherRun) {
  // Tries a namespace with a harmless command first, since the right to create one depends on the
  // machine and the user.
  bool mountNamespaces = RunProgram("/usr/bin/unshare", {"-m", "true"}, folder.path(), {}, 30).exitStatus == 0;
  // With sh -c, the first argument after the script is $0, here the folder, and the next is $1,
  // the tool. A bind mount becomes read-only only by a second, remounting step. The cd enters the
  // new mount, as the old working directory still refers to the writable one, and exec makes the
  // tool's exit status that of the whole command.
  const std::string readOnly =
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && cd \"$0\" && exec \"$1\"";
  const struct {
    const char* what;
    bool possible;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a folder under the claim's name", true, MOVAREK_PATH, {}},
      {"a read-only drive C: (bound so in a mount namespace of its own)", mountNamespaces, "/usr/bin/unshare",
       {"-m", "--propagation", "private", "--", "/bin/sh", "-c", readOnly, folder.path(), MOVAREK_PATH}},
  };
  StartDrives({{}});
  WriteImage(AcceptedImage());
  // The obstacle of the first case. It is removed after that run, so in the second case the
  // read-only mount is the only thing in the way.
  std::filesystem::create_directory(Path(".mutex-Movarek.FlashRun"));
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.possible) {
      // Only noted here, because GTEST_SKIP returns from the test at once and would cut off any
      // cases still to run.
      skipped = std::string(c.what) + ": this machine makes no mount namespace for the test (unshare -m)";
      continue;
    }
    auto result = RunProgram(c.program, c.arguments, folder.path(), Settings(), 60);
    std::filesystem::remove(Path(".mutex-Movarek.FlashRun"));

    EXPECT_EQ(Messages(result), std::vector<std::string>{" Update Lock can't be \n\n Created or Opened!!"})
        << result.output;
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_LT(result.seconds, 10.0) << "turned away at once";
    EXPECT_TRUE(sims[0]->LogLines().empty()) << "a drive was reached";
    EXPECT_FALSE(ExitCodeFile().has_value());
    EXPECT_FALSE(HostExists(Path("MOVAREK.TMP")));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A drive C: whose file system shows every file with one owner or mode: a
// FUSE view of a folder of the test's own, by the bindfs option given.
class ToolOnAFuseView : public ToolRunTest, public testing::WithParamInterface<const char*> {
 protected:
  // Path() still refers to the plain folder while the view is set up. `driveC` moves into the view
  // last, so from then on images, logs and the claim file pass through it, while the drives'
  // sockets stay outside.
  void SetUp() override {
    ASSERT_EQ(mkdir(Path("view").c_str(), 0755), 0);
    view.emplace(files.path(), Path("view"), std::vector<std::string>{GetParam()});
    // A skip in SetUp keeps the test body from running, so no test works on a view that could not
    // be made.
    if (!view->Missing().empty()) GTEST_SKIP() << view->Missing();
    driveC = Path("view");
  }
  // Drops the view while the folder it is mounted in and the one it shows both still exist.
  void TearDown() override { view.reset(); }

  TempDir files;
  std::optional<FuseView> view;
};

// Runs still take turns there: a run flashes, and of two copies started at
// once after it, one flashes the whole image (the file that the first run
// left is locked where it stands) while the other is turned away.
TEST_P(ToolOnAFuseView, RunsTakeTurns) {
  StartDrives({{}});
  WriteImage(AcceptedImage());
  auto run = RunTool();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(Chunks(*sims[0]).size(), 34u);
  EXPECT_TRUE(sims[0]->Firmware() == Image());

  sims.clear();
  cdroms.clear();
  // Removes the first run's success line, so the line checked at the end comes from the second
  // round.
  std::filesystem::remove(Path("qv/bin/logs/ryxExitCode.txt"));
  StartDrives({{"--slow", "50"}});
  // Neither start waits for the other, so either copy may win the claim and the checks must not
  // depend on which.
  auto first = StartTool(), second = StartTool();
  ProgramResult results[] = {first->Finish(120), second->Finish(120)};
  std::vector<int> statuses{results[0].exitStatus, results[1].exitStatus};
  // Sorting puts the winner's 0 before the loser's 3, so one comparison covers both outcomes and
  // rejects two winners or two losers.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{0, kSeenAs259})) << results[0].output << results[1].output;
  const auto& refused = results[0].exitStatus == 0 ? results[1] : results[0];
  EXPECT_EQ(Messages(refused), std::vector<std::string>{"Another Update is Running!!"}) << refused.output;
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
  EXPECT_EQ(Chunks(*sims[0]).size(), 34u);
  EXPECT_TRUE(sims[0]->Firmware() == Image());
}

// Runs the test once with changed permission bits and once with a changed owner.
INSTANTIATE_TEST_SUITE_P(OwnersAndModes, ToolOnAFuseView, testing::Values("--perms=a+rw", "--force-user=nobody"));

}  // namespace
