// The package launcher as a user or an automation meets it: a package run
// as a process from a start folder, the staging folder C:\Temp under drive
// C: of a fresh folder, and the tool's status as the launcher's.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// ZIP compression methods, as an archive names them.
constexpr int kStored = 0;
constexpr int kDeflated = 8;
constexpr int kBzip2 = 12;

struct Member {
  std::string name;
  std::string bytes;
  bool msdosReadOnly = false;  // as an archiver on MS-DOS or Windows marks it
  int method = kDeflated;
  bool folder = false;  // flagged as a folder, whatever its name
};

// A stand-in for the tool that shows where and how it was started and
// ends with a code of its own.
std::string FakeTool(int exitCode) {
  return "#!/bin/sh\n{ pwd -P; echo \"$#\"; } >\"$MOVAREK_DRIVE_C/tool-run.txt\"\nexit " + std::to_string(exitCode) +
         "\n";
}

// Any names, in the order given; any method that Python writes; Unix or
// MS-DOS attributes.
constexpr const char* kZipMembers = R"(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out, 'w') as z:
    for i in range(2, len(sys.argv), 4):
        name, path, dos, method = sys.argv[i:i + 4]
        info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
        info.compress_type = int(method)
        if dos == '1':
            info.create_system = 0
            info.external_attr = 0x21
        elif dos == 'folder':
            info.external_attr = (0o40755 << 16) | 0x10
        else:
            info.external_attr = 0o100755 << 16
        with open(path, 'rb') as f:
            z.writestr(info, f.read())
)";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---- Damage done to an archive, found through its own records ----

uint32_t Little(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

constexpr size_t kEndRecordSize = 22;  // the archives made here have no comment

// Where each member's central record lies.
std::vector<size_t> CentralRecords(const std::string& zip) {
  size_t end = zip.size() - kEndRecordSize;
  size_t at = Little(zip, end + 16, 4);
  std::vector<size_t> records;
  for (uint32_t i = 0; i < Little(zip, end + 10, 2); ++i) {
    records.push_back(at);
    at += 46 + Little(zip, at + 28, 2) + Little(zip, at + 30, 2) + Little(zip, at + 32, 2);
  }
  return records;
}

// One byte in the middle of the member's data, as it lies in the archive.
void FlipDataByte(std::string& zip, size_t member) {
  size_t record = CentralRecords(zip).at(member);
  size_t local = Little(zip, record + 42, 4);
  size_t data = local + 30 + Little(zip, local + 26, 2) + Little(zip, local + 28, 2);
  zip.at(data + Little(zip, record + 20, 4) / 2) ^= 0x10;
}

void BreakCentralRecord(std::string& zip, size_t member) { zip.at(CentralRecords(zip).at(member)) = 'X'; }

// A comment whose last bytes read as an end record of an archive without
// entries, which a reader searching from the end finds first.
void EndCommentAsEmptyArchive(std::string& zip) {
  std::string emptyEnd = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  size_t end = zip.size() - kEndRecordSize;
  zip[end + 20] = static_cast<char>(emptyEnd.size());
  zip += emptyEnd;
}

// The member's method as both its headers name it; the data stays as it is.
void MarkMethod(std::string& zip, size_t member, uint16_t method) {
  size_t record = CentralRecords(zip).at(member);
  size_t local = Little(zip, record + 42, 4);
  for (size_t field : {record + 10, local + 8}) {
    zip.at(field) = static_cast<char>(method & 0xFF);
    zip.at(field + 1) = static_cast<char>(method >> 8);
  }
}

void ClaimEntries(std::string& zip, uint16_t count) {
  size_t end = zip.size() - kEndRecordSize;
  for (size_t field : {end + 8, end + 10}) {
    zip[field] = static_cast<char>(count & 0xFF);
    zip[field + 1] = static_cast<char>(count >> 8);
  }
}

class Launcher : public ToolRunTest {
 protected:
  void SetUp() override {
    fs::create_directory(Path("start"));
    fs::create_directory(Path("parts"));
  }

  std::string Part(const std::string& name, const std::string& bytes) {
    WriteFile(Path("parts/" + name), Bytes(bytes));
    return Path("parts/" + name);
  }

  // Through the script that makes packages for users.
  std::string MakePackage(const std::string& tool, const std::string& image,
                          const std::string& out = "start/update.exe") {
    std::string path = Path(out);
    auto made = RunProgram(MAKE_PACKAGE_PATH, {FWPACK_PATH, tool, image, path}, folder.path(), {}, 60);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    return path;
  }

  // The launcher followed by whatever the test appends.
  std::string Package(const std::string& appended) {
    std::string out = Path("start/update.exe");
    std::string bytes = ReadFile(FWPACK_PATH).value_or("") + appended;
    WriteFile(out, Bytes(bytes));
    fs::permissions(out, fs::perms::owner_all);
    return out;
  }

  std::string ArchiveOf(const std::vector<Member>& members) {
    std::vector<std::string> arguments{"-c", kZipMembers, Path("parts/members.zip")};
    for (size_t i = 0; i < members.size(); ++i) {
      arguments.push_back(members[i].name);
      arguments.push_back(Part("member" + std::to_string(i), members[i].bytes));
      arguments.push_back(members[i].folder ? "folder" : members[i].msdosReadOnly ? "1" : "0");
      arguments.push_back(std::to_string(members[i].method));
    }
    auto made = RunProgram("/usr/bin/python3", arguments, folder.path(), {}, 60);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    return ReadFile(Path("parts/members.zip")).value_or("");
  }

  std::string PackageOf(const std::vector<Member>& members) { return Package(ArchiveOf(members)); }

  // From the start folder unless told otherwise.
  ProgramResult RunPackage(const std::string& package, const std::string& where = "", int timeoutSeconds = 120) {
    return RunProgram(package, {}, where.empty() ? Path("start") : where, Settings(), timeoutSeconds);
  }

  // Started from its own folder and left running.
  std::unique_ptr<StartedProgram> StartPackage(const std::string& package) {
    return std::make_unique<StartedProgram>(package, std::vector<std::string>{}, fs::path(package).parent_path(),
                                            Settings());
  }

  // The length of a folder's path as the programs see it ("C:" for drive C:).
  size_t SeenLength(const std::string& hostFolder) const {
    std::string real = fs::canonical(hostFolder).string();
    bool onDriveC = real.rfind(folder.path() + "/", 0) == 0;
    return onDriveC ? 2 + real.size() - folder.path().size() : real.size();
  }

  std::set<std::string> Entries(const std::string& relative = "") const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Path(relative), error)) names.insert(entry.path().filename());
    return names;
  }

  std::optional<std::string> Staged(const std::string& name) const { return ReadFile(Path("Temp/" + name)); }

  // Read-only in the Windows sense of the layer: no owner write.
  bool ReadOnly(const std::string& relative) const {
    struct stat st {};
    return stat(Path(relative).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
  }

  // Two drives of two models (the first started with the given options)
  // and a package for each, in start/ and start2/.
  struct TwoPackages {
    std::vector<uint8_t> firstImage, secondImage;
    std::string firstPackage, secondPackage;
  };
  TwoPackages TwoDriveModels(const std::vector<std::string>& firstDrive) {
    ImageSpec other;
    other.product = "DVD+RW OTHER";
    other.seed = 9;
    StartDrives({firstDrive, {"--product", other.product}});
    TwoPackages made{MakeFirmwareImage(ImageSpec{}), MakeFirmwareImage(other), "", ""};
    fs::create_directory(Path("start2"));
    WriteFile(Path("parts/FIRST.BIN"), made.firstImage);
    WriteFile(Path("parts/SECOND.BIN"), made.secondImage);
    made.firstPackage = MakePackage(MOVAREK_PATH, Path("parts/FIRST.BIN"), "start/first.exe");
    made.secondPackage = MakePackage(MOVAREK_PATH, Path("parts/SECOND.BIN"), "start2/second.exe");
    return made;
  }

  // A package run while another copy of the tool, with an image of its own,
  // is started through the program given (the tool or what starts it): the
  // package's run is as if it ran alone. The other copy's outcome.
  ProgramResult SecondCopyDuringAPackagesRun(const std::string& program, const std::vector<std::string>& arguments) {
    StartDrives({{"--slow", "50"}});
    auto image = MakeFirmwareImage(ImageSpec{});
    WriteFile(Path("parts/FW101.BIN"), image);
    auto package = MakePackage(MOVAREK_PATH, Path("parts/FW101.BIN"));
    ImageSpec newer;
    newer.revision = "1.05";
    newer.seed = 5;
    WriteImage(newer);

    auto run = StartPackage(package);
    EXPECT_TRUE(AppearsSoon("qv/bin/logs/ryxExitCode.txt")) << "the package's tool did not start";
    auto second = RunProgram(program, arguments, folder.path(), Settings(), 60);
    auto result = run->Finish(150);

    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
    EXPECT_TRUE(sims[0]->Firmware() == image) << "the drive received another image";
    size_t chunks = 0;
    for (const auto& line : sims[0]->LogLines()) chunks += line.rfind("FF 00 01 ", 0) == 0;
    EXPECT_EQ(chunks, 34u) << "one update's chunks";
    return second;
  }

  // The fake tool's record: its working folder and its argument count.
  std::vector<std::string> ToolRecord() const { return ReadLines(Path("tool-run.txt")); }
  std::string StagingFolder() const { return fs::canonical(Path("Temp")).string(); }
};

TEST_F(Launcher, PackageUpdatesAnAcceptingDriveAndEndsWithZero) {
  StartDrives({{}});
  auto image = MakeFirmwareImage(ImageSpec{});
  WriteFile(Path("parts/FW101.bin"), image);
  auto package = MakePackage(MOVAREK_PATH, Path("parts/FW101.bin"));

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
  EXPECT_TRUE(sims[0]->Firmware() == image) << "the drive received the packed image";
  EXPECT_TRUE(Staged("autorun.bin") == std::string(image.begin(), image.end()));
  EXPECT_TRUE(Staged("MOVAREK.exe") == ReadFile(MOVAREK_PATH));
  EXPECT_FALSE(ReadOnly("Temp/autorun.bin"));
  EXPECT_FALSE(ReadOnly("Temp/MOVAREK.exe"));
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"}) << "no member is left where the package ran";
}

TEST_F(Launcher, PackageForAnotherDriveEndsWith259) {
  StartDrives({{"--product", "OTHER"}});
  auto image = MakeFirmwareImage(ImageSpec{});
  WriteFile(Path("parts/FW101.bin"), image);
  auto package = MakePackage(MOVAREK_PATH, Path("parts/FW101.bin"));

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, kSeenAs259) << result.output;
  EXPECT_EQ(ExitCodeFile(), "ExitCode=259\n");
  EXPECT_TRUE(sims[0]->Firmware().empty());
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

TEST_F(Launcher, ToolRunsInTheStagingFolderWithoutArgumentsAndItsCodeIsPassedOn) {
  auto package = MakePackage(Part("tool", FakeTool(42)), Part("image.bin", "new image"));

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, 42) << result.output;
  EXPECT_EQ(ToolRecord(), (std::vector<std::string>{StagingFolder(), "0"}));
  EXPECT_EQ(Staged("autorun.bin"), "new image");
  EXPECT_EQ(Staged("MOVAREK.exe"), FakeTool(42));
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

// Most often a download cut short: the update did not happen.
TEST_F(Launcher, WithoutAnArchiveFileErrorThen259) {
  const struct {
    const char* what;
    std::string appended;
    bool earlierRun;
  } cases[] = {
      {"nothing appended, no staging folder yet", "", false},
      {"nothing appended, files of an earlier run", "", true},
      {"not an archive", std::string(4096, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    if (c.earlierRun) {
      fs::create_directory(Path("Temp"));
      WriteFile(Path("Temp/autorun.bin"), Bytes("earlier image"));
      WriteFile(Path("Temp/MOVAREK.exe"), Bytes("earlier tool"));
    }

    auto result = RunPackage(Package(c.appended));

    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_TRUE(fs::is_directory(Path("Temp")));
    if (c.earlierRun) {
      EXPECT_EQ(Staged("autorun.bin"), "earlier image");
      EXPECT_EQ(Staged("MOVAREK.exe"), "earlier tool");
    } else {
      EXPECT_TRUE(Entries("Temp").empty());
    }
    EXPECT_FALSE(ExitCodeFile()) << "the tool did not run";
  }
}

TEST_F(Launcher, OwnPathLongerThanItsBufferIsRefusedNotCut) {
  // The launcher's own path, as the programs see it, is 256 characters or
  // more; cut to its buffer it would name a package lying in wait.
  std::string start = fs::canonical(Path("start")).string();
  size_t seen = SeenLength(start);
  const size_t deepSeen = 251;
  ASSERT_LT(seen + 1, deepSeen) << "the temporary folder's path is too long for this test";
  std::string deep = start + "/" + std::string(deepSeen - seen - 1, 'd');
  fs::create_directory(deep);
  std::string package = deep + "/update.exe";
  std::string decoy = deep + "/" + std::string("update.exe").substr(0, 255 - (deepSeen + 1));
  fs::rename(PackageOf({{"image.bin", "image"}, {"tool", FakeTool(0)}}), package);
  fs::rename(PackageOf({{"image.bin", "decoy image"}, {"tool", FakeTool(9)}}), decoy);

  auto result = RunPackage(package);

  EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_TRUE(Entries("Temp").empty());
  EXPECT_TRUE(ToolRecord().empty()) << "no tool ran";
}

TEST_F(Launcher, StagedFilesOfAnEarlierRunAreReplaced) {
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    fs::remove_all(Path("Temp"));
    fs::create_directory(Path("Temp"));
    WriteFile(Path("Temp/autorun.bin"), Bytes("earlier image"));
    WriteFile(Path("Temp/MOVAREK.exe"), Bytes("earlier tool"));
    if (readOnly) {
      fs::permissions(Path("Temp/autorun.bin"), fs::perms::owner_read);
      fs::permissions(Path("Temp/MOVAREK.exe"), fs::perms::owner_read);
    }
    // Members marked read-only, as an archive made on Windows has them.
    auto package = PackageOf({{"FW.BIN", "new image", true}, {"Movarek.exe", FakeTool(0), true}});

    auto result = RunPackage(package);

    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(Staged("autorun.bin"), "new image");
    EXPECT_EQ(Staged("MOVAREK.exe"), FakeTool(0));
    EXPECT_FALSE(ReadOnly("Temp/autorun.bin"));
    EXPECT_FALSE(ReadOnly("Temp/MOVAREK.exe"));
    EXPECT_EQ(Entries("Temp"), (std::set<std::string>{"MOVAREK.exe", "autorun.bin"}));
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

TEST_F(Launcher, MembersAreStagedByTheEndOfTheirNames) {
  // "bin" in any case, with or without a dot, is the image; the later one
  // stays; a name too short to end in "BIN" is the tool.
  auto package = PackageOf({{"first.bin", "first image"}, {"t", FakeTool(5)}, {"secondBiN", "second image"}});

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_EQ(Staged("autorun.bin"), "second image");
  EXPECT_EQ(Staged("MOVAREK.exe"), FakeTool(5));
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

// The reader refuses such a name, so the member cannot be staged: the
// package ends as for any member that does not come out.
TEST_F(Launcher, NamesThatLeadOutsideTheStartFolderWriteNothingThere) {
  WriteFile(Path("kept.bin"), Bytes("outside"));
  std::string absolute = Path("absolute.bin");
  for (const std::string& name : {std::string("../kept.bin"), std::string("../escaped.bin"), absolute,
                                   std::string("C:/drive.bin")}) {
    SCOPED_TRACE(name);
    auto package = PackageOf({{name, "from the package"}, {"tool", FakeTool(0)}});
    auto before = Entries();
    before.insert("Temp");

    auto result = RunPackage(package);

    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_EQ(ReadFile(Path("kept.bin")), "outside") << "a file outside is neither replaced nor removed";
    EXPECT_FALSE(fs::exists(Path("escaped.bin")));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(Path("drive.bin")));
    EXPECT_TRUE(Entries("Temp").empty());
    EXPECT_EQ(Entries(), before) << "the tool did not run; nothing else was written";
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

TEST_F(Launcher, ToolThatCannotBeStartedGives259) {
  auto result = RunPackage(PackageOf({{"image.bin", "image"}, {"tool", std::string(2048, '\x7f')}}));

  EXPECT_EQ(result.exitStatus, kSeenAs259) << result.output;
  EXPECT_EQ(Staged("autorun.bin"), "image");
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

// A member that does not come out whole and intact is never staged, the
// tool is not started, and what was staged before it is withdrawn.
TEST_F(Launcher, DamagedMemberIsNeitherStagedNorRun) {
  StartDrives({{}});
  auto image = MakeFirmwareImage(ImageSpec{});
  std::string imageBytes(image.begin(), image.end());
  std::string tool = ReadFile(MOVAREK_PATH).value_or("");
  const struct {
    const char* what;
    bool storedImage, storedTool;
    size_t damaged;
  } cases[] = {
      {"a stored image", true, false, 0},
      {"a deflated image", false, false, 0},
      {"a stored tool", false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    std::string zip =
        ArchiveOf({{"FW101.bin", imageBytes, false, c.storedImage ? kStored : kDeflated},
                   {"MOVAREK.exe", tool, false, c.storedTool ? kStored : kDeflated}});
    FlipDataByte(zip, c.damaged);

    auto result = RunPackage(Package(zip));

    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_TRUE(sims[0]->Firmware().empty()) << "the drive received an image";
    EXPECT_TRUE(Entries("Temp").empty()) << "something of the package stayed staged";
    EXPECT_FALSE(ExitCodeFile()) << "the tool ran";
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

TEST_F(Launcher, StagingCopyThatFailsGives259WithoutTheTool) {
  fs::create_directories(Path("Temp/autorun.bin"));  // a folder where the image goes
  auto package = PackageOf({{"image.bin", "image"}, {"tool", FakeTool(0)}});

  auto result = RunPackage(package);

  EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_TRUE(ToolRecord().empty()) << "the tool ran";
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

// The archive is sound; only the reader's folder paths cannot hold the
// start directory: the update did not happen.
TEST_F(Launcher, StartDirectoryTooLongForTheReaderGives259) {
  std::string deep = Path("start/" + std::string(150, 'd') + "/" + std::string(150, 'e'));
  fs::create_directories(deep);
  ASSERT_GE(SeenLength(deep), 259u);
  auto package = PackageOf({{"image.bin", "image"}, {"tool", FakeTool(0)}});

  auto result = RunPackage(package, deep);

  EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_TRUE(Entries("Temp").empty());
  EXPECT_TRUE(ToolRecord().empty()) << "the tool ran";
  EXPECT_TRUE(fs::is_empty(deep));
}

// Every index past the damage would walk the directory again and pause:
// minutes for a package of a few hundred bytes.
TEST_F(Launcher, DamagedDirectoryEndsPromptlyWithFileError) {
  std::vector<Member> many = {{"image.bin", "image"}, {"tool", FakeTool(0)}};
  for (int i = 0; i < 198; ++i) many.push_back({"filler" + std::to_string(i), "f"});
  const struct {
    const char* what;
    std::vector<Member> members;
    void (*damage)(std::string&);
  } cases[] = {
      {"1,024 entries declared, 4 held",
       {{"image.bin", "image"}, {"tool", FakeTool(0)}, {"x", "x"}, {"y", "y"}},
       [](std::string& zip) { ClaimEntries(zip, 1024); }},
      {"the second of 200 records broken", many, [](std::string& zip) { BreakCentralRecord(zip, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    std::string zip = ArchiveOf(c.members);
    c.damage(zip);

    auto result = RunPackage(Package(zip), "", 15);

    EXPECT_NE(result.exitStatus, -1) << "still busy after " << result.seconds << " s";
    EXPECT_LT(result.seconds, 10);
    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_TRUE(Entries("Temp").empty());
    EXPECT_TRUE(ToolRecord().empty()) << "the tool ran";
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

// Whatever keeps this run from staging both an image and the tool whole,
// an earlier run's files in the staging folder never stand in for them: a
// drive would be given an image that is not this package's.
TEST_F(Launcher, PackageThatCannotStageImageAndToolWholeLeavesTheDriveAlone) {
  StartDrives({{}});
  auto image = MakeFirmwareImage(ImageSpec{});
  std::string imageBytes(image.begin(), image.end());
  std::string tool = ReadFile(MOVAREK_PATH).value_or("");
  ImageSpec earlierSpec;
  earlierSpec.revision = "1.02";
  earlierSpec.seed = 7;
  auto earlierImage = MakeFirmwareImage(earlierSpec);
  // A working tool that the drive would update from, told apart by its end.
  std::string earlierTool = tool + "earlier run";
  const Member imageMember{"FW101.BIN", imageBytes};
  const Member toolMember{"MOVAREK.exe", tool, false, kStored};
  const struct {
    const char* what;
    std::vector<Member> members;
    void (*damage)(std::string& zip);
    bool updates;
  } cases[] = {
      {"no member", {}, nullptr, false},
      {"a comment that ends in an empty end record", {imageMember, toolMember}, EndCommentAsEmptyArchive, false},
      {"the image's name 300 characters long",
       {{std::string(296, 'f') + ".BIN", imageBytes}, toolMember},
       nullptr,
       false},
      {"the image's name ending in \"BIN \"", {{"FW101.BIN ", imageBytes}, toolMember}, nullptr, false},
      {"the image deflated, marked LZMA",
       {imageMember, toolMember},
       [](std::string& zip) { MarkMethod(zip, 0, 14); },
       false},
      {"the image deflated, marked Deflate64",
       {imageMember, toolMember},
       [](std::string& zip) { MarkMethod(zip, 0, 9); },
       false},
      {"the image deflated, marked 99",
       {imageMember, toolMember},
       [](std::string& zip) { MarkMethod(zip, 0, 99); },
       false},
      {"the image in bzip2", {{"FW101.BIN", imageBytes, false, kBzip2}, toolMember}, nullptr, false},
      {"no tool member", {imageMember}, nullptr, false},
      {"no image member", {toolMember}, nullptr, false},
      {"the intact package", {imageMember, toolMember}, nullptr, true},  // last: the drive stays as it is until then
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    fs::remove_all(Path("qv"));
    fs::create_directory(Path("Temp"));
    WriteFile(Path("Temp/autorun.bin"), earlierImage);
    WriteFile(Path("Temp/MOVAREK.exe"), Bytes(earlierTool));
    fs::permissions(Path("Temp/MOVAREK.exe"), fs::perms::owner_all);
    std::string zip = ArchiveOf(c.members);
    if (c.damage) c.damage(zip);

    auto result = RunPackage(Package(zip));

    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
    if (c.updates) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_TRUE(sims[0]->Firmware() == image) << "the drive received this package's image";
      continue;
    }
    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_TRUE(sims[0]->Firmware().empty()) << "the drive received an image";
    EXPECT_FALSE(ExitCodeFile()) << "the tool ran";
    for (const std::string& name : Entries("Temp")) {
      SCOPED_TRACE(name);
      std::string bytes = ReadFile(Path("Temp/" + name)).value_or("");
      EXPECT_TRUE(name == "autorun.bin" ? bytes == std::string(earlierImage.begin(), earlierImage.end())
                                        : name == "MOVAREK.exe" && bytes == earlierTool)
          << "this run left something staged";
    }
  }
}

// Two deployment jobs, each with a package for its own drive model: the
// second waits for the first to end instead of staging over the image that
// the first's tool has judged and is about to send.
TEST_F(Launcher, PackagesStartedTogetherEachUpdateOnlyTheirOwnDrive) {
  auto [firstImage, secondImage, firstPackage, secondPackage] = TwoDriveModels({});

  auto first = StartPackage(firstPackage);
  ASSERT_TRUE(AppearsSoon("qv/bin/logs/ryxExitCode.txt")) << "the first package's tool did not start";
  auto second = StartPackage(secondPackage);
  auto firstResult = first->Finish(120);
  auto secondResult = second->Finish(150);

  EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.output;
  EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.output;
  EXPECT_TRUE(sims[0]->Firmware() == firstImage) << "the first drive received another image";
  EXPECT_TRUE(sims[1]->Firmware() == secondImage) << "the second drive received another image";
  EXPECT_FALSE(fs::exists(Path("Temp/fwpack.lck"))) << "the hold outlived both launchers";
}

// A deployment system's time-out ends the launcher, not its tool: the next
// package waits for that tool as it would for a live launcher, so that the
// tool's drive receives its own package's image, never the next one's.
TEST_F(Launcher, KilledLaunchersToolKeepsTheNextPackageWaiting) {
  auto [firstImage, secondImage, firstPackage, secondPackage] = TwoDriveModels({"--slow", "200"});

  auto first = StartPackage(firstPackage);
  ASSERT_TRUE(AppearsSoon("qv/bin/logs/ryxExitCode.txt")) << "the first package's tool did not start";
  first->Kill();
  auto second = RunPackage(secondPackage, Path("start2"), 150);
  auto firstRun = first->Finish(150);  // its tool's output closes when the tool ends

  EXPECT_EQ(firstRun.exitStatus, -1);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_TRUE(sims[0]->Firmware() == firstImage) << "the first drive received another package's image";
  EXPECT_TRUE(sims[1]->Firmware() == secondImage);
  EXPECT_FALSE(fs::exists(Path("Temp/fwpack.lck"))) << "the hold outlived both packages";
}

// A package's run is the machine's one flash run: the tool started by hand
// meanwhile, with an image of its own, leaves the drive and the run alone.
TEST_F(Launcher, ToolStartedByHandDuringAPackagesRunIsTurnedAway) {
  auto byHand = SecondCopyDuringAPackagesRun(MOVAREK_PATH, {});
  EXPECT_EQ(Messages(byHand), std::vector<std::string>{"Another Update is Running!!"}) << byHand.output;
  EXPECT_EQ(byHand.exitStatus, kSeenAs259);
}

// The machine's drive C: is one, whatever network namespace a copy runs in
// (a service with a private network, a container that shares the folder).
TEST_F(Launcher, CopyInANetworkNamespaceOfItsOwnIsTurnedAway) {
  if (RunProgram("/usr/bin/unshare", {"-n", "true"}, folder.path(), {}, 30).exitStatus != 0) {
    GTEST_SKIP() << "this machine makes no network namespace for the test (unshare -n needs CAP_SYS_ADMIN)";
  }
  auto apart = SecondCopyDuringAPackagesRun("/usr/bin/unshare", {"-n", "--", MOVAREK_PATH});
  EXPECT_EQ(Messages(apart), std::vector<std::string>{"Another Update is Running!!"}) << apart.output;
  EXPECT_EQ(apart.exitStatus, kSeenAs259);
}

// Who may not write in drive C: cannot take the claim: a copy of the tool
// that such a user started, left at its refusal, holds up no package.
TEST_F(Launcher, CopyOfAUserWhoMayNotWriteInDriveCHoldsUpNoPackage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  StartDrives({{}});
  auto image = MakeFirmwareImage(ImageSpec{});
  WriteFile(Path("parts/FW101.BIN"), image);
  auto package = MakePackage(MOVAREK_PATH, Path("parts/FW101.BIN"));
  WriteImage(ImageSpec{});
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  StartedProgram user("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", MOVAREK_PATH},
                      folder.path(), Settings(), "", MessageBoxes::Waiting);
  ASSERT_TRUE(user.ShowsSoon("Please login as 'Administrator'", 30)) << "the user's copy shows no refusal";

  auto result = RunPackage(package);
  auto refused = user.Finish(30);

  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ExitCodeFile(), "ExitCode=0\n");
  EXPECT_TRUE(sims[0]->Firmware() == image);
  EXPECT_EQ(Messages(refused),
            std::vector<std::string>{" Please login as 'Administrator' \n\n to change the firmware in the drive."});
  EXPECT_EQ(refused.exitStatus, kSeenAs259);
}

// Only a plain file under the hold's name can be held: anything else would
// let two packages stage at once, and is refused before anything is staged.
TEST_F(Launcher, HoldThatIsNoPlainFileRefusesThePackage) {
  WriteFile(Path("outside.txt"), Bytes("outside"));
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
      {"a link to a file elsewhere", [this](const std::string& p) { fs::create_symlink(Path("outside.txt"), p); }},
  };
  auto package = PackageOf({{"FW.BIN", "image"}, {"tool", FakeTool(0)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    fs::create_directory(Path("Temp"));
    c.make(Path("Temp/fwpack.lck"));

    auto result = RunPackage(package, "", 30);

    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_FALSE(fs::exists(Path("tool-run.txt"))) << "the tool ran";
    EXPECT_EQ(Entries("Temp"), std::set<std::string>{"fwpack.lck"}) << "something was staged";
    EXPECT_EQ(ReadFile(Path("outside.txt")), "outside");
  }
}

// Started in the staging folder, a member that the extraction would write
// under the hold's name cannot remove the hold: the package is refused.
TEST_F(Launcher, MemberNamedLikeTheHoldCannotRemoveIt) {
  fs::create_directory(Path("Temp"));
  auto package = PackageOf({{"FW.BIN", "image"}, {"fwpack.lck", FakeTool(0)}});
  fs::rename(package, Path("Temp/update.exe"));

  auto result = RunPackage(Path("Temp/update.exe"), Path("Temp"), 30);

  EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
  EXPECT_EQ(result.exitStatus, kSeenAs259);
  EXPECT_FALSE(fs::exists(Path("tool-run.txt"))) << "the tool ran";
  EXPECT_EQ(Entries("Temp"), std::set<std::string>{"update.exe"});
}

// A folder of the start folder that is a link leads elsewhere: nothing is
// written, made or removed through it.
TEST_F(Launcher, MemberUnderAFolderLinkIsRefusedAndNothingOutsideChanges) {
  fs::create_directory(Path("outside"));
  WriteFile(Path("outside/A.BIN"), Bytes("the user's own"));
  fs::create_directory_symlink(Path("outside"), Path("start/sub"));
  for (const char* name : {"sub/A.BIN", "sub\\A.BIN", "sub/deeper/A.BIN"}) {
    SCOPED_TRACE(name);
    auto package = PackageOf({{name, "from the package"}, {"tool", FakeTool(0)}});

    auto result = RunPackage(package, "", 30);

    EXPECT_EQ(result.output, "== Message ==\nFile Error\n[OK]\n");
    EXPECT_EQ(result.exitStatus, kSeenAs259);
    EXPECT_EQ(ReadFile(Path("outside/A.BIN")), "the user's own");
    EXPECT_EQ(Entries("outside"), std::set<std::string>{"A.BIN"});
    EXPECT_FALSE(fs::exists(Path("tool-run.txt"))) << "the tool ran";
    EXPECT_EQ(Entries("start"), (std::set<std::string>{"sub", "update.exe"}));
  }
}

// A link in the start folder under a member's name is replaced: its target
// outside both folders keeps its bytes.
TEST_F(Launcher, LinkNamedLikeAMemberIsNotWrittenThrough) {
  WriteFile(Path("outside.txt"), Bytes("outside"));
  auto package = PackageOf({{"FW.BIN", "image"}, {"tool", FakeTool(0)}});
  fs::create_symlink(Path("outside.txt"), Path("start/FW.BIN"));

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ReadFile(Path("outside.txt")), "outside");
  EXPECT_EQ(Staged("autorun.bin"), "image");
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

TEST_F(Launcher, StartFolderKeepsNoFolderThatTheExtractionMade) {
  const struct {
    const char* what;
    std::vector<Member> members;
    int status;
  } cases[] = {
      {"the image in two folders", {{"a/b/FW.BIN", "image"}, {"tool", FakeTool(0)}}, 0},
      {"a folder entry", {{"image.bin", "image"}, {"tool", FakeTool(0)}, {"folder/", ""}}, kSeenAs259},
      {"a member flagged as a folder",
       {{"image.bin", "image"}, {"tool", FakeTool(0)}, {"folder", "", false, kStored, true}},
       kSeenAs259},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));
    auto result = RunPackage(PackageOf(c.members));

    EXPECT_EQ(result.exitStatus, c.status) << result.output;
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

}  // namespace
