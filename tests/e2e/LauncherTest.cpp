// The package launcher as a user or an automation meets it: a package run
// as a process from a start folder, the staging folder C:\Temp under drive
// C: of a fresh folder, and the tool's status as the launcher's.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::string bytes;
  bool msdosReadOnly = false;  // as an archiver on MS-DOS or Windows marks it
};

// A stand-in for the tool that shows where and how it was started and
// ends with a code of its own.
std::string FakeTool(int exitCode) {
  return "#!/bin/sh\n{ pwd -P; echo \"$#\"; } >\"$MOVAREK_DRIVE_C/tool-run.txt\"\nexit " + std::to_string(exitCode) +
         "\n";
}

// Any names, in the order given; deflated; Unix or MS-DOS attributes.
constexpr const char* kZipMembers = R"(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out, 'w') as z:
    for i in range(2, len(sys.argv), 3):
        name, path, dos = sys.argv[i:i + 3]
        info = zipfile.ZipInfo(name, (2024, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_DEFLATED
        if dos == '1':
            info.create_system = 0
            info.external_attr = 0x21
        else:
            info.external_attr = 0o100755 << 16
        with open(path, 'rb') as f:
            z.writestr(info, f.read())
)";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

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
  std::string MakePackage(const std::string& tool, const std::string& image) {
    std::string out = Path("start/update.exe");
    auto made = RunProgram(MAKE_PACKAGE_PATH, {FWPACK_PATH, tool, image, out}, folder.path(), {}, 60);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    return out;
  }

  // The launcher followed by whatever the test appends.
  std::string Package(const std::string& appended) {
    std::string out = Path("start/update.exe");
    std::string bytes = ReadFile(FWPACK_PATH).value_or("") + appended;
    WriteFile(out, Bytes(bytes));
    fs::permissions(out, fs::perms::owner_all);
    return out;
  }

  std::string PackageOf(const std::vector<Member>& members) {
    std::vector<std::string> arguments{"-c", kZipMembers, Path("parts/members.zip")};
    for (size_t i = 0; i < members.size(); ++i) {
      arguments.push_back(members[i].name);
      arguments.push_back(Part("member" + std::to_string(i), members[i].bytes));
      arguments.push_back(members[i].msdosReadOnly ? "1" : "0");
    }
    auto made = RunProgram("/usr/bin/python3", arguments, folder.path(), {}, 60);
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    return Package(ReadFile(Path("parts/members.zip")).value_or(""));
  }

  ProgramResult RunPackage(const std::string& package) {
    return RunProgram(package, {}, Path("start"),
                      {{"MOVAREK_DRIVE_C", folder.path()},
                       {"MOVAREK_CDROMS", cdroms},
                       {"MOVAREK_WINVER", "nt"},
                       {"LC_ALL", "en_US.UTF-8"}},
                      120);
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

TEST_F(Launcher, WithoutAnArchiveFileErrorThenZero) {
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
    EXPECT_EQ(result.exitStatus, 0);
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
  bool onDriveC = start.rfind(folder.path() + "/", 0) == 0;
  size_t seen = onDriveC ? 2 + start.size() - folder.path().size() : start.size();  // "C:" for the folder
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
  EXPECT_EQ(result.exitStatus, 0);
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

TEST_F(Launcher, NamesThatLeadOutsideTheStartFolderWriteNothingThere) {
  WriteFile(Path("kept.bin"), Bytes("outside"));
  std::string absolute = Path("absolute.bin");
  auto package = PackageOf({{"../kept.bin", "from the package"},
                            {"../escaped.bin", "from the package"},
                            {absolute, "from the package"},
                            {"C:/drive.bin", "from the package"},
                            {"tool", FakeTool(0)}});
  auto before = Entries();

  auto result = RunPackage(package);

  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ReadFile(Path("kept.bin")), "outside") << "a file outside is neither replaced nor removed";
  EXPECT_FALSE(fs::exists(Path("escaped.bin")));
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_FALSE(fs::exists(Path("drive.bin")));
  EXPECT_FALSE(Staged("autorun.bin")) << "no member was extracted as the image";
  auto after = before;
  after.insert({"Temp", "tool-run.txt"});
  EXPECT_EQ(Entries(), after);
  EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
}

TEST_F(Launcher, ToolThatCannotBeStartedGives259) {
  const struct {
    const char* what;
    std::vector<Member> members;
  } cases[] = {
      {"garbage as the tool", {{"image.bin", "image"}, {"tool", std::string(2048, '\x7f')}}},
      {"no tool in the package", {{"image.bin", "image"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("Temp"));

    auto result = RunPackage(PackageOf(c.members));

    EXPECT_EQ(result.exitStatus, kSeenAs259) << result.output;
    EXPECT_EQ(Staged("autorun.bin"), "image");
    EXPECT_EQ(Entries("start"), std::set<std::string>{"update.exe"});
  }
}

}  // namespace
