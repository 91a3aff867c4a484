// The download worker, the start of a download and the end of a run,
// in-process against simulated drives: pauses are recorded, process ends
// recorded, the message loop run by the test.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "FirmwareImage.h"
#include "MainWindowFixture.h"
#include "MovarekThread.h"
#include "NamedProgram.h"
#include "TestFiles.h"

namespace {

// Stands in for the restart of the machine, which a test run as root (or
// on Windows) could be granted: no run may ask for it.
int restartRequests = 0;
// SetUp installs this as RestartWindows. It answers FALSE, as a refused request would, and
// TearDown fails the test if the count is no longer 0.
BOOL WINAPI RecordRestart(UINT, DWORD) {
  ++restartRequests;
  return FALSE;
}

constexpr int kStartPosition = 50;  // not 0, so that the worker's reset shows

// One entry for each call of Pause. The position is -1 when there is no main form at that moment,
// so such a pause cannot be mistaken for one at the start of the bar.
struct PauseSeen {
  DWORD ms;
  int position;  // the bar's position when the pause began
  bool operator==(const PauseSeen&) const = default;
};

// Lets a failed comparison print the pauses in readable form instead of raw bytes; the operator
// for Chunk does the same.
std::ostream& operator<<(std::ostream& out, const PauseSeen& p) {
  return out << "{" << p.ms << " ms at " << p.position << "}";
}

// One download command as the drive logged it.
struct Chunk {
  // Mode and area are read from hexadecimal words of the log line, the length from a decimal one.
  // The answer is "GOOD" or the text of the error, such as "CHECK 04/44/00".
  int mode;
  int area;
  int length;
  std::string answer;
  bool operator==(const Chunk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Chunk& c) {
  return out << "{mode " << c.mode << ", area " << c.area << ", " << c.length << " bytes, " << c.answer << "}";
}

// The drive's model text: the default vendor and a product, padded.
std::string Model(const std::string& product) { return "QV      " + product + std::string(16 - product.size(), ' '); }

bool IsChunk(const std::string& line) { return line.rfind("FF 00 01 ", 0) == 0; }

// Keeps the chunk lines in log order and drops the rest. A chunk line must have at least 15 words:
// word 5 is the mode, 9 the area, 13 the length, and the answer starts at word 14.
std::vector<Chunk> ChunksIn(const std::vector<std::string>& lines) {
  std::vector<Chunk> chunks;
  for (const auto& line : lines) {
    if (!IsChunk(line)) continue;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::string answer = words[14];
    // The answer may be several words, as in "CHECK 04/44/00", so whatever follows word 14 is
    // joined back with single spaces.
    for (size_t k = 15; k < words.size(); ++k) answer += " " + words[k];
    chunks.push_back({std::stoi(words[5], nullptr, 16), std::stoi(words[9], nullptr, 16), std::stoi(words[13]), answer});
  }
  return chunks;
}

// The commands an image is sent as, by the chunk table.
std::vector<Chunk> ExpectedChunks(const ImageSpec& layout) {
  // For blocks of 3 KB, 4 commands and a last one of 2 KB this gives lengths 3072, 3072, 3072 and
  // 2048 with modes 0x00, 0xFF, 0xFF and 2. The expectation is built from the layout alone,
  // without looking at what the drive received.
  std::vector<Chunk> chunks;
  for (int j = 0; j < layout.cmdCount; ++j) {
    // A lone command counts as the first one, not the last: it has mode 0x00 and the full block
    // size, and lastKB is not used.
    bool last = j == layout.cmdCount - 1 && j > 0;
    int kb = last ? static_cast<int>(layout.lastKB) : layout.blockKB;
    int mode = j == 0 ? 0x00 : last ? kb : 0xFF;
    chunks.push_back({mode, 0x00, kb * 1024, "GOOD"});
  }
  return chunks;
}

// Takes the bytes from the first index up to, but not including, the second, so 0 to 4096 is the
// first 4 KB. The end must not lie beyond the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

ImageSpec Chunking(uint8_t blockKB, uint8_t cmdCount, uint32_t lastKB) {
  ImageSpec layout;
  layout.blockKB = blockKB;
  layout.cmdCount = cmdCount;
  layout.lastKB = lastKB;
  return layout;
}

// The kinds of run the end of a run tells apart.
struct RunKind {
  // Kind() copies these values into the form. The flags and the two mode bytes are independent, so
  // one run can be of several kinds at once; the end-of-run table has cases for which of them
  // wins.
  const char* name;
  uint32_t flags;
  uint8_t autorunMode;
  uint8_t fromCmdLine;
  int32_t retryCount;
};

// These differ in what marks the run: an option flag, the autorun byte or the command-line byte. A
// run by hand is the one with none of them, and AUTORUN.BIN has only its autorun byte.
const RunKind kLive = {"-LIVE", OPT_LIVE, 1, 0, 0};
const RunKind kTest = {"-TEST", OPT_TEST, 1, 0, 0};
const RunKind kCommandLine = {"image on the command line", OPT_NOCHECK, 0, 1, 0};
const RunKind kQuiet = {"quiet", OPT_QUIET, 1, 0, 0};
const RunKind kAutorun = {"AUTORUN.BIN", 0, 1, 0, 0};
const RunKind kByHand = {"by hand", 0, 0, 0, 0};

// A test normally calls ListDrives, Kind and UseImage, in that order, then RunWorker for the
// worker alone or Click for the whole start. ListDrives clears what earlier runs recorded, so
// whatever a case changes by hand in the drive list must be set after it.
class Download : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    restartRequests = 0;
    RestartWindows = RecordRestart;
    seen.clear();
    onPause = nullptr;
    // No time passes here: a pause is only noted. The entry is written before the hook runs, so it
    // shows the bar as the worker left it even if the hook changes something. The lambda captures
    // nothing, which is why the members it uses are static.
    Pause = [](DWORD ms) {
      pauses.push_back(ms);
      seen.push_back({ms, MainForm ? MainForm->ProgressBar->Position : -1});
      if (onPause) onPause(ms);
    };
    // A close asked for by the end of a run then shows as a terminated application.
    previousMain_ = Application->MainForm;
    Application->MainForm = form;
    Application->Terminated = false;
    std::filesystem::create_directory(Path("FLASHTEST"));
    FreshExitCodeFile();
  }

  void FreshExitCodeFile() {
    // A run that writes its exit code closes the file and leaves the pointer null, hence the test.
    // Opening with "w+" empties the file, so a line from an earlier case cannot satisfy the next
    // one.
    if (ExitCodeFile) fclose(ExitCodeFile);
    ExitCodeFile = fopen(Path("exit.txt").c_str(), "w+");
  }

  void TearDown() override {
    // These expectations read the form, so they come before the base class takes its part down.
    // The hook is cleared as well, because it may hold references to variables of a test that has
    // ended.
    EXPECT_EQ(restartRequests, 0) << "a run asked to restart the machine";
    EXPECT_EQ(form->RebootRequest, 0);
    onPause = nullptr;
    Application->MainForm = previousMain_;
    Application->Terminated = false;
    Screen->Cursor = crDefault;
    ReleaseCapture();
    AutoFwFileName = u"";
    MainWindowTest::TearDown();
  }

  void Kind(const RunKind& kind) {
    form->Flags = kind.flags;
    form->AutorunMode = kind.autorunMode;
    form->FileFromCmdLine = kind.fromCmdLine;
    form->RetryCount = kind.retryCount;
  }

  // Lists the drives as the preparation leaves them: each checked and
  // accepted as asked, with its status word.
  void ListDrives(const std::vector<std::vector<std::string>>& drives, const std::vector<bool>& checked,
                  const std::vector<bool>& accepted) {
    // Both flag lists need an entry for each drive. The old simulated drives go first, so that
    // sims[i] is the drive in row i. A failed assertion leaves only this helper, not the test that
    // called it.
    sims.clear();
    StartDrives(drives);
    form->DriveCountAtStart = form->RefreshDriveList();
    ASSERT_EQ(form->DriveCountAtStart, drives.size());
    for (uint8_t i = 0; i < form->DriveCountAtStart; ++i) {
      // An accepted drive has RES_NEED and is selected; a refused one has RES_MODEL_NAME and is
      // not. Its tick is set separately, so a test can have a drive that is checked but refused,
      // or accepted but not checked.
      form->DriveResult[i] = accepted[i] ? RES_NEED : RES_MODEL_NAME;
      form->DriveSelected[i] = accepted[i] ? 1 : 0;
      form->DriveInBoot[i] = 0;
      form->ListViewDrvInfo->Items->Item[i]->Checked = checked[i];
      form->InsertStatusWord(i, form->StatusWord(form->DriveResult[i]));
    }
    // Comes last, so the commands sent while the drives were being listed do not count as part of
    // the run.
    Mark();
  }

  // From here on, what the drives receive counts as the run's.
  void Mark() {
    // The drives' logs cannot be emptied from here, so their present lengths are remembered and
    // NewLines skips that many. Everything else is cleared: both marker files, the forms shown,
    // the pauses and the process ends.
    logged_.clear();
    for (const auto& sim : sims) logged_.push_back(sim->LogLines().size());
    std::remove(Path("MOVAREK.TMP").c_str());
    std::remove(Path("FLASHTEST/MOVAREK.TMP").c_str());
    backend->Forms.clear();
    pauses.clear();
    seen.clear();
    ends.clear();
    form->ProgressBar->Position = kStartPosition;
  }

  // With 7 lines at the last Mark and 12 now, the result is the last 5. Drives added after the
  // mark have no stored length and give an empty list; their logs must be read directly.
  std::vector<std::string> NewLines(size_t drive) const {
    if (drive >= logged_.size()) return {};  // the drives did not start: failed already
    auto lines = sims[drive]->LogLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(logged_[drive]), lines.end());
  }
  std::vector<Chunk> NewChunks(size_t drive) const { return ChunksIn(NewLines(drive)); }

  // Writes the image and loads it as the image checks would have.
  std::vector<uint8_t> UseImage(const ImageSpec& layout) {
    auto bytes = MakeFirmwareImage(layout);
    UseBytes(bytes, layout.blockKB, layout.cmdCount);
    return bytes;
  }
  void UseBytes(const std::vector<uint8_t>& bytes, int32_t blockKB, int32_t cmdCount) {
    // The file on disk and the image in memory start out equal, and both file names point to that
    // file. Tests for a changed or missing file alter one of these afterwards, so they must do it
    // after this call.
    WriteFile(Path("image.bin"), bytes);
    form->FwFileName = u"image.bin";
    AutoFwFileName = u"image.bin";
    form->FwFileSize = static_cast<int32_t>(bytes.size());
    form->FwImage = std::make_shared<const std::vector<uint8_t>>(bytes);
    form->BlockKB = blockKB;
    form->CmdCount = cmdCount;
  }

  // Starts the worker as the Download button does, then runs the message
  // loop until the run has ended and its end was handled.
  void RunWorker() {
    // This goes past the checks of the button, so there is no P4 or P5 marker and no drive is
    // asked for a disc. Busy has to be set by hand, since Pump would otherwise return at once.
    form->ThreadResult = RES_NONE;
    form->Busy = 1;
    form->StartDownloadThread();
    Pump();
  }

  // When the start is refused, Busy is still 0 after the click and Pump returns without handling a
  // message.
  void Click() {
    form->SpeedButtonDownClick(form->SpeedButtonDown);
    Pump();
  }

  // Runs the message loop while a run lasts, recording each new position
  // of the bar; every step of the worker on the UI thread is one message.
  void Pump() {
    // The list begins with the present position and gains an entry only on a change, so setting
    // the bar to the value it already has leaves no trace. A reset from 50 shows as 50, 0; a
    // second reset to 0 does not show.
    positions = {form->ProgressBar->Position};
    TTimer tick(nullptr);  // so that no wait of the loop outlasts the deadline
    tick.Interval = 20;
    tick.OnTimer = [](TObject*) {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // DownloadThreadDone clears Busy, so the loop lasts until the end of the run was handled, not
    // just until the worker is done. A retry sets it again within that handling and is pumped as
    // part of the same call.
    while (form->Busy == 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end";
      Application->HandleMessage();
      if (form->ProgressBar->Position != positions.back()) positions.push_back(form->ProgressBar->Position);
    }
  }

  std::vector<std::string> TestLog() const { return ReadLines(Path("FLASHTEST/MOVAREK.TMP")); }
  // The log of test runs is on drive C:; the test goes on either way.
  void ExpectTestLog(const std::vector<std::string>& expected, const std::string& name = "") const {
    // The skip returns from this helper only. The expectations that follow in the test still run
    // and can still fail it.
    if (!kOwnDriveC) GTEST_SKIP() << kNoOwnDriveC << ": the log of test runs is left unchecked";
    EXPECT_EQ(TestLog(), expected) << name;
  }
  // Read as the text it is: on Windows the line ends with CR LF.
  std::string ExitCodeLine() const {
    std::ifstream in(Path("exit.txt"));
    // "(none)" tells a file that cannot be opened from one that is empty. A run that ends without
    // an exit code gives the empty string.
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "(none)";
  }
  std::string Status() const { return form->LabelStatusInfo->Caption.ToUtf8(); }
  bool Closed() const { return Application->Terminated; }

  // The pauses of a one-drive run after its identity read's.
  std::vector<PauseSeen> FillPauses() const {
    // Entry 0 is the 100 ms pause of the identity read, so the search starts at 1. With a second
    // drive its identity read would be counted as part of the fill, which is why this serves
    // one-drive runs only.
    std::vector<PauseSeen> fill;
    for (size_t k = 1; k < seen.size(); ++k) {
      if (seen[k].ms == 100) fill.push_back(seen[k]);
    }
    return fill;
  }

  // Static, so they outlive a single test; SetUp empties them before they are used again.
  static inline std::vector<PauseSeen> seen;
  static inline std::function<void(DWORD)> onPause;
  std::vector<int> positions;

 private:
  // Log length of each simulated drive at the last Mark, by place in sims.
  std::vector<size_t> logged_;
  TForm* previousMain_ = nullptr;
};

// ---- The worker ----

TEST_F(Download, ChunksCarryTheImageInFileOrder) {
  // The cases cover a last chunk shorter than the block, equal to it, longer than it, and a single
  // command. The third, 2 KB blocks with a last one of 5 KB, makes 2 + 2 + 5 = 9 KB.
  const ImageSpec cases[] = {Chunking(3, 4, 2), Chunking(63, 3, 63), Chunking(2, 3, 5), Chunking(8, 2, 1),
                             Chunking(5, 1, 5)};
  for (const auto& layout : cases) {
    std::string name = std::to_string(layout.blockKB) + " KB x " + std::to_string(layout.cmdCount) + ", last " +
                       std::to_string(layout.lastKB);
    ListDrives({{"--product", "CHUNKS", "--revision", "2.34"}}, {true}, {true});
    Kind(kCommandLine);
    auto bytes = UseImage(layout);
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_NEED) << name;
    // The commands are checked for their split and the drive's firmware for its content: right
    // lengths alone would not show a chunk sent from the wrong place in the file.
    EXPECT_EQ(NewChunks(0), ExpectedChunks(layout)) << name;
    EXPECT_EQ(sims[0]->Firmware(), bytes) << name;
    std::vector<std::string> log = {"P6", "P7", "COMPLETE"};
    // With a single command the P7 marker is left out and only the first chunk's P6 remains.
    if (layout.cmdCount == 1) log = {"P6", "COMPLETE"};
    EXPECT_EQ(TraceLog(), log) << name;
    // The drive is read again before anything is sent to it.
    auto lines = NewLines(0);
    // An assertion, because the next lines index the list; with fewer than two lines they would
    // read past its end.
    ASSERT_GE(lines.size(), 2u) << name;
    EXPECT_EQ(lines[0].substr(0, 8), "FF 00 FF") << name;
    EXPECT_EQ(lines[1].substr(0, 2), "12") << name;
    EXPECT_EQ(form->LabelTarDrvInfo->Caption.ToUtf8(), Model("CHUNKS") + " 2.34") << name;
    EXPECT_EQ(form->LabelCurVerInfo->Caption.ToUtf8(), "2.34") << name;
    EXPECT_EQ(Cell(0, 2), "(OK)COMPLETE") << name;
    EXPECT_EQ(Cell(0, 3), "(NEED)") << name;
    EXPECT_EQ(Status(), "Download OK") << name;
    // The window's own chunking is the worker's to copy, not to change.
    EXPECT_EQ(form->BlockKB, layout.blockKB) << name;
    EXPECT_EQ(form->CmdCount, layout.cmdCount) << name;
    EXPECT_TRUE(Closed()) << name;
    EXPECT_TRUE(ends.empty()) << name;
    // The run has closed the application. Unless this is reset, Closed() would be true for the
    // next case whatever its run did.
    Application->Terminated = false;
  }
}

// Each command moves the bar by 90 divided by the count, rounded down, and the fill then adds 5 at
// a time up to 100. With 7 commands the step is 12, the chunks end at 84 and the fill goes 89, 94,
// 99, 100. With 91 the step is 0, so the bar stays at 0 until the fill takes it from 5 to 100.
TEST_F(Download, BarMovesByNinetyOverTheCountThenFillsByFives) {
  auto range = [](int from, int to, int by) {
    std::vector<int> v;
    for (int p = from; p <= to; p += by) v.push_back(p);
    return v;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct {
    uint8_t cmdCount;
    std::vector<int> positions;  // after the reset to 0
    std::vector<int> fill;       // where the bar stood at each 100 ms pause of the fill
  } cases[] = {
      {1, {90, 95, 100}, {95, 100}},
      {2, {45, 90, 95, 100}, {95, 100}},
      {7, {12, 24, 36, 48, 60, 72, 84, 89, 94, 99, 100}, {89, 94, 99, 100}},
      {90, join(range(1, 90, 1), {95, 100}), {95, 100}},
      {91, range(5, 100, 5), range(5, 100, 5)},
  };
  for (const auto& c : cases) {
    std::string name = std::to_string(c.cmdCount) + " commands";
    ListDrives({{}}, {true}, {true});
    Kind(kCommandLine);
    UseImage(Chunking(1, c.cmdCount, 1));
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_NEED) << name;
    EXPECT_EQ(NewChunks(0).size(), c.cmdCount) << name;
    std::vector<int> expected = join({kStartPosition, 0}, c.positions);
    EXPECT_EQ(positions, expected) << name;
    std::vector<PauseSeen> fill;
    // The fill moves the bar first and pauses afterwards, so the expected entries hold the new
    // position: 95 and 100 after chunks that end at 90.
    for (int p : c.fill) fill.push_back({100, p});
    EXPECT_EQ(FillPauses(), fill) << name;
    Application->Terminated = false;
  }
}

// The failure is set for the third chunk of five. Two chunks of 2 KB arrived before it, so the
// drive holds the first 4096 bytes, and the second drive must not receive even the identity read.
TEST_F(Download, AFailingCommandEndsTheRunAtItsDrive) {
  // "Download Fail" is shown in every kind of run, "-LIVE" included.
  for (const RunKind& kind : {kCommandLine, kLive}) {
    ListDrives({{"--fail", "FF0001@3"}, {}}, {true, true}, {true, true});
    Kind(kind);
    auto bytes = UseImage(Chunking(2, 5, 1));
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_FAIL) << kind.name;
    auto chunks = NewChunks(0);
    ASSERT_EQ(chunks.size(), 3u) << kind.name;
    EXPECT_EQ(chunks[1].answer, "GOOD") << kind.name;
    EXPECT_EQ(chunks[2].answer, "CHECK 04/44/00") << kind.name;
    EXPECT_EQ(sims[0]->Firmware(), Slice(bytes, 0, 4096)) << kind.name;
    EXPECT_TRUE(NewLines(1).empty()) << kind.name << ": the second drive was touched";
    // P6 belongs to the first chunk and was written; the run stops before it reaches P7, and E7
    // takes the place of COMPLETE.
    EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P6", "E7"})) << kind.name;
    // Three steps of 18, the failed command's included; no fill.
    EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0, 18, 36, 54})) << kind.name;
    EXPECT_TRUE(FillPauses().empty()) << kind.name;
    EXPECT_EQ(Cell(0, 2), "(NEED)") << kind.name;
    EXPECT_EQ(Cell(1, 2), "(NEED)") << kind.name;
    EXPECT_EQ(Status(), "Download Fail") << kind.name;
    Application->Terminated = false;
  }
}

// The markers P6 and P7 and the whole course of the bar appear once for each drive, but COMPLETE
// is written once, after the last one. With 3 commands the step is 30.
TEST_F(Download, TwoAcceptedDrivesEachTakeTheWholeImage) {
  ListDrives({{}, {}}, {true, true}, {true, true});
  Kind(kCommandLine);
  auto layout = Chunking(4, 3, 3);
  auto bytes = UseImage(layout);
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_NEED);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(NewChunks(d), ExpectedChunks(layout)) << d;
    EXPECT_EQ(sims[d]->Firmware(), bytes) << d;
    EXPECT_EQ(Cell(static_cast<int>(d), 2), "(OK)COMPLETE") << d;
  }
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P6", "P7", "P6", "P7", "COMPLETE"}));
  EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0, 30, 60, 90, 95, 100, 0, 30, 60, 90, 95, 100}));
}

// A tick alone is not enough to be written: the refused drive gets the two commands of the
// identity read and keeps its "(NG)MODEL NAME" cell. The bar is at 0 when it is reset for the
// accepted drive, so only one 0 is seen.
TEST_F(Download, ACheckedButRefusedDriveIsOnlyReadAgain) {
  ListDrives({{"--product", "REFUSED"}, {"--product", "ACCEPTED"}}, {true, true}, {false, true});
  Kind(kLive);
  form->Language = LANG_KOREAN;
  auto layout = Chunking(2, 2, 2);
  auto bytes = UseImage(layout);
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_NEED);
  auto refused = NewLines(0);
  ASSERT_EQ(refused.size(), 2u) << "the refused drive gets its identity read and nothing else";
  EXPECT_EQ(refused[0].substr(0, 8), "FF 00 FF");
  EXPECT_EQ(refused[1].substr(0, 2), "12");
  EXPECT_EQ(NewChunks(1), ExpectedChunks(layout));
  EXPECT_EQ(sims[1]->Firmware(), bytes);
  // Reset for the refused drive, then for the accepted one.
  EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0, 45, 90, 95, 100}));
  EXPECT_EQ(Cell(0, 2), "(NG)MODEL NAME");
  EXPECT_EQ(Cell(1, 2), "(OK)COMPLETE");
  EXPECT_EQ(form->LabelTarDrvInfo->Caption.ToUtf8(), Model("ACCEPTED") + " 1.00");
  // A "-LIVE" run keeps the downloading text, numbered from 1 by list place.
  EXPECT_EQ(Status(), "2번 Drive 다운로드 진행중..");
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P6", "P7", "COMPLETE"}));
}

// The first drive is accepted but not checked, the second checked but not accepted, so only the
// third is written. The text must say 3, its row in the list, not 1 for the first drive written.
TEST_F(Download, DownloadingTextNamesTheDrivesPlaceInTheWindowsLanguage) {
  const struct {
    uint8_t language;
    const char* text;
  } cases[] = {
      {LANG_KOREAN, "3번 Drive 다운로드 진행중.."},
      {LANG_TRAD_CHINESE, "正更新第3號 光碟機"},
      {LANG_SIMP_CHINESE, "下载到第3光驱"},
      {LANG_ENGLISH, "Downloading to No.3 Drive"},
  };
  for (const auto& c : cases) {
    ListDrives({{}, {}, {}}, {false, true, true}, {true, false, true});
    Kind(kLive);
    form->Language = c.language;
    UseImage(Chunking(2, 2, 2));
    RunWorker();
    EXPECT_EQ(Status(), c.text);
    Application->Terminated = false;
  }
}

// One drive is checked but refused, the other accepted but not checked, so no chunk goes out. Such
// a run still counts as a success: the result is RES_NEED, and COMPLETE and "Download OK" are
// written.
TEST_F(Download, NoDriveBothCheckedAndAcceptedSendsNothingAndSucceeds) {
  ListDrives({{}, {}}, {true, false}, {false, true});
  Kind(kCommandLine);
  UseImage(Chunking(2, 2, 2));
  form->LabelStatusInfo->Caption = u"before";
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_NEED);
  EXPECT_EQ(NewLines(0).size(), 2u) << "read again only";
  EXPECT_TRUE(NewLines(1).empty()) << "an unchecked drive is not touched";
  EXPECT_TRUE(sims[0]->Firmware().empty());
  EXPECT_TRUE(sims[1]->Firmware().empty());
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"COMPLETE"});
  EXPECT_EQ(Status(), "Download OK");
  EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0}));
}

TEST_F(Download, SixtyFourKilobyteImageGoesInOneCommandWithoutItsFirstFourKilobytes) {
  std::vector<uint8_t> bytes(65536);
  // The second term matters. k * 7 repeats every 256 bytes, and 4096 is a multiple of that, so
  // without k / 251 an image sent from byte 0 would have the same content as one sent from byte
  // 4096.
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + k / 251);
  ListDrives({{}, {}}, {true, true}, {true, true});
  Kind(kCommandLine);
  form->Flags |= OPT_BOOT_IMAGE;
  // A block of 7 KB and a count of 9 do not describe this image. They show that the boot-image
  // flag makes the worker ignore the window's chunking.
  UseBytes(bytes, 7, 9);
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_NEED);
  for (size_t d = 0; d < 2; ++d) {
    // The command carries 65536 - 4096 = 61440 bytes, which is 60 KB and is also its mode; the
    // area is 0xF0 where ordinary chunks have 0x00.
    EXPECT_EQ(NewChunks(d), (std::vector<Chunk>{{60, 0xF0, 61440, "GOOD"}})) << d;
    EXPECT_EQ(sims[d]->Firmware(), Slice(bytes, 4096, 65536)) << d;
    EXPECT_EQ(Cell(static_cast<int>(d), 2), "(OK)COMPLETE") << d;
  }
  // One COMPLETE follows each drive's command and one more ends the run. There is no P6 or P7 on
  // this path.
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"COMPLETE", "COMPLETE", "COMPLETE"}));
  EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0}));
  // Only the two identity reads pause: the bar is not filled.
  EXPECT_EQ(seen, (std::vector<PauseSeen>{{100, kStartPosition}, {100, 0}}));
  EXPECT_EQ(form->BlockKB, 7);

  // A failed command is still followed by "COMPLETE", then the run fails.
  ListDrives({{"--fail", "FF0001"}, {}}, {true, true}, {true, true});
  Application->Terminated = false;
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_FAIL);
  EXPECT_EQ(NewChunks(0).size(), 1u);
  EXPECT_TRUE(NewLines(1).empty());
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"COMPLETE", "E7"}));
  EXPECT_EQ(Status(), "Download Fail");

  // An image shorter than 64 KB has no whole command to send.
  ListDrives({{}}, {true}, {true});
  Application->Terminated = false;
  // 65000 bytes are fewer than the 65536 needed, so no chunk goes out, yet the markers are those
  // of a failed command: COMPLETE, then E7.
  UseBytes(Slice(bytes, 0, 65000), 7, 9);
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_FAIL);
  EXPECT_TRUE(NewChunks(0).empty());
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"COMPLETE", "E7"}));
}

// Nothing that changes a drive's state (preparation, download mode, a
// chunk) reaches it for an image whose chunks cannot all be sent.
TEST_F(Download, ChunkingsThatCannotBeSentWholeSendNothing) {
  // In the fourth case two full chunks of 10 KB need 20 KB, but the window holds a size of 15 KB.
  // The size and the count are given separately because the window's values, not only the image
  // itself, decide whether a chunking can be sent.
  struct {
    const char* name;
    ImageSpec layout;
    int32_t cmdCount;  // as the window holds it
    int32_t fileSize;  // as the window holds it; 0: the file's
  } cases[] = {
      {"no command", Chunking(4, 0, 4), 0, 0},
      {"chunks of 64 KB", Chunking(64, 2, 1), 2, 0},
      {"last chunk of 64 KB", Chunking(4, 2, 64), 2, 0},
      {"size short of the full chunks", Chunking(10, 3, 0), 3, 15 * 1024},
      {"one command longer than the image", Chunking(8, 1, 4), 1, 0},
  };
  for (const auto& c : cases) {
    ListDrives({{}, {}}, {true, true}, {true, true});
    Kind(kCommandLine);
    // With these flags a run that goes ahead would send the preparation command and set the
    // download mode. Their absence below therefore shows that the chunking is judged before either
    // is sent.
    form->Flags |= OPT_FC_IMAGE | OPT_BOOT_REWRITE;
    UseImage(c.layout);
    // UseImage fills in the count and the size from the image, so the values of the case have to
    // replace them afterwards.
    form->CmdCount = c.cmdCount;
    if (c.fileSize) form->FwFileSize = c.fileSize;
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_FAIL) << c.name;
    auto lines = NewLines(0);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0].substr(0, 8), "FF 00 FF") << c.name;
    EXPECT_EQ(lines[1].substr(0, 2), "12") << c.name;
    EXPECT_EQ(lines.size(), 2u) << c.name << ": the drive gets its identity read and nothing else";
    for (const auto& line : lines) {
      EXPECT_NE(line.substr(0, 8), "FF 02 FC") << c.name;
      EXPECT_NE(line.substr(0, 8), "FF 00 04") << c.name;
    }
    EXPECT_TRUE(NewChunks(0).empty()) << c.name;
    EXPECT_TRUE(sims[0]->Firmware().empty()) << c.name;
    EXPECT_TRUE(NewLines(1).empty()) << c.name;
    EXPECT_EQ(TraceLog(), std::vector<std::string>{"E7"}) << c.name;
    EXPECT_EQ(Status(), "Download Fail") << c.name;
    EXPECT_EQ(positions, (std::vector<int>{kStartPosition, 0})) << c.name;
    EXPECT_EQ(Cell(0, 2), "(NEED)") << c.name;
    Application->Terminated = false;
  }
}

// A file that is no longer the image that was judged is no image for the
// drives: nothing is sent, and the run ends as for a file that cannot be
// opened.
TEST_F(Download, AnImageChangedSinceItWasJudgedSendsNothing) {
  // The image is 3 blocks of 2 KB and a last one of 2 KB, 8 KB in all. Two of the changed files
  // keep that size, so a comparison of sizes alone would let them through.
  auto judged = MakeFirmwareImage(Chunking(2, 4, 2));
  auto flipped = judged;
  // A single bit in the second chunk differs, the smallest change the comparison has to find.
  flipped[3000] ^= 0x01;
  auto grown = judged;
  grown.push_back(0);
  ImageSpec otherLayout = Chunking(2, 4, 2);
  otherLayout.product = "DVD+RW OTHER";
  otherLayout.seed = 9;
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"another model's image of the same size", MakeFirmwareImage(otherLayout)},
      {"cut short", Slice(judged, 0, 5 * 1024)},
      {"one byte more", grown},
      {"one byte changed", flipped},
      {"emptied", {}},
  };
  for (const auto& c : cases) {
    ListDrives({{}}, {true}, {true});
    Kind(kAutorun);
    UseBytes(judged, 2, 4);
    // Only the file is replaced; the image in memory is still the judged one. The worker has to
    // notice the difference before its first command, because even the identity read is counted as
    // a failure below.
    WriteFile(Path("image.bin"), c.file);
    FreshExitCodeFile();
    form->LabelStatusInfo->Caption = u"before";
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_FILE_OPEN_FAIL) << c.what;
    EXPECT_TRUE(NewLines(0).empty()) << c.what << ": the drive was sent a command";
    EXPECT_TRUE(sims[0]->Firmware().empty()) << c.what;
    EXPECT_EQ(Status(), "before") << c.what;
    EXPECT_EQ(Messages(), std::vector<std::string>{"File Not Opened!!"}) << c.what;
    EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n") << c.what;
    EXPECT_EQ(ends, std::vector<UINT>{259}) << c.what;
  }
}

// Once the run has started, the file may change as it likes: every drive
// receives the image that was judged, byte for byte.
TEST_F(Download, AChangeOfTheFileDuringTheRunReachesNoDrive) {
  // The pauses serve as fixed points in the run. The first belongs to the identity read, when the
  // file has been accepted but no chunk was sent; the second to the fill, when the first drive is
  // done and the next one not yet begun.
  const struct {
    const char* what;
    int pause;  // the file changes at the worker's pause of this number
  } cases[] = {
      {"before the first chunk (the first drive's identity read)", 1},
      {"between the two drives (the first drive's bar fill)", 2},
  };
  auto judged = MakeFirmwareImage(Chunking(2, 4, 2));
  ImageSpec otherLayout = Chunking(2, 4, 2);
  otherLayout.product = "DVD+RW OTHER";
  otherLayout.seed = 9;
  auto other = MakeFirmwareImage(otherLayout);
  for (const auto& c : cases) {
    ListDrives({{}, {}}, {true, true}, {true, true});
    Kind(kCommandLine);
    UseBytes(judged, 2, 4);
    // This local counter hides the list of the same name. The hook refers to it and to the current
    // case, so onPause is cleared again before the loop body ends.
    int pauses = 0;
    onPause = [&](DWORD) {
      if (++pauses == c.pause) WriteFile(Path("image.bin"), other);
    };
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_NEED) << c.what;
    // Without this check a run with too few pauses would pass although the file was never
    // replaced.
    EXPECT_GE(pauses, c.pause) << c.what << ": the file was not changed";
    EXPECT_TRUE(sims[0]->Firmware() == judged) << c.what;
    EXPECT_TRUE(sims[1]->Firmware() == judged) << c.what;
    onPause = nullptr;
    Application->Terminated = false;
  }
}

// The last chunk's mode is its size in KB, here 0, the same value as the first chunk's. The empty
// command is still sent as the third of three, and P7 is still written for it.
TEST_F(Download, LastChunkOfZeroKilobytesIsSentEmptyWithModeZero) {
  ListDrives({{}}, {true}, {true});
  Kind(kCommandLine);
  UseImage(Chunking(3, 3, 0));
  RunWorker();
  auto chunks = NewChunks(0);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2].mode, 0x00);
  EXPECT_EQ(chunks[2].length, 0);
  ASSERT_GE(TraceLog().size(), 2u);
  EXPECT_EQ(TraceLog()[1], "P7");
}

// Only the name of the automatic image points to the pipe; the judged image in memory is intact.
// The bar keeps its start position because the run ends before the reset for the first drive.
TEST_F(Download, AnImageThatIsAPipeIsNotOpenedAndNothingIsSent) {
#ifdef _WIN32
  GTEST_SKIP() << "a FIFO in a folder is a file of POSIX hosts only";
#else
  ListDrives({{}}, {true}, {true});
  Kind(kCommandLine);
  UseImage(Chunking(2, 2, 2));
  // A pipe has no start to go back to and may never end: it is no image.
  ASSERT_EQ(mkfifo(Path("pipe.bin").c_str(), 0600), 0);
  // Holding both ends open keeps this open from waiting for a partner. The three bytes give a
  // reader something to find, so an empty pipe is not the reason for the refusal.
  int writer = open(Path("pipe.bin").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  AutoFwFileName = u"pipe.bin";
  form->LabelStatusInfo->Caption = u"before";
  RunWorker();
  close(writer);
  EXPECT_EQ(form->ThreadResult, RES_FILE_OPEN_FAIL);
  EXPECT_TRUE(NewLines(0).empty());
  EXPECT_EQ(Status(), "before");
  EXPECT_EQ(positions, std::vector<int>{kStartPosition});
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Not Opened!!"});
  EXPECT_EQ(ends, std::vector<UINT>{259});
#endif
}

// The file under FwFileName still exists and the image is still in memory. The missing automatic
// file alone ends the run, before any drive is read and before the status text changes.
TEST_F(Download, AnImageThatCannotBeOpenedIsReportedAndEndsWith259) {
  ListDrives({{}}, {true}, {true});
  Kind(kCommandLine);
  UseImage(Chunking(2, 2, 2));
  AutoFwFileName = u"missing.bin";
  form->LabelStatusInfo->Caption = u"before";
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_FILE_OPEN_FAIL);
  EXPECT_TRUE(NewLines(0).empty());
  EXPECT_EQ(Status(), "before");
  // The worker writes no marker; "E1" is the report's.
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"E1"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"File Not Opened!!"});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n");
  EXPECT_EQ(ends, std::vector<UINT>{259});
}

// The command goes out with OPT_F_NONSUFFIX, or with OPT_FC_IMAGE when OPT_F_SUFFIX is not set.
// The last case shows that OPT_F_NONSUFFIX wins when all three are given.
TEST_F(Download, PreparationCommandIsSentByTheImageKindAndItsFailureEndsTheRun) {
  struct {
    uint32_t flags;
    bool prepared;
  } cases[] = {
      {0, false},
      {OPT_FC_IMAGE, true},
      {OPT_FC_IMAGE | OPT_F_SUFFIX, false},
      {OPT_F_NONSUFFIX, true},
      {OPT_FC_IMAGE | OPT_F_SUFFIX | OPT_F_NONSUFFIX, true},
  };
  for (const auto& c : cases) {
    ListDrives({{}}, {true}, {true});
    Kind(kCommandLine);
    form->Flags |= c.flags;
    UseImage(Chunking(2, 2, 2));
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_NEED) << c.flags;
    auto lines = NewLines(0);
    ASSERT_GE(lines.size(), 3u) << c.flags;
    // After the identity read, before the first chunk.
    EXPECT_EQ(lines[2].rfind("FF 02 FC", 0) == 0, c.prepared) << c.flags;
    Application->Terminated = false;
  }

  // A refused preparation stops the run at once: no chunk is sent and the second drive is not
  // read. It has a result of its own, so the downloading text stays and no "Download Fail"
  // replaces it.
  ListDrives({{"--fail", "FF02FC"}, {}}, {true, true}, {true, true});
  Kind(kCommandLine);
  form->Flags |= OPT_FC_IMAGE;
  UseImage(Chunking(2, 2, 2));
  RunWorker();
  EXPECT_EQ(form->ThreadResult, RES_FLASH_CMD_FAIL);
  EXPECT_TRUE(NewChunks(0).empty());
  EXPECT_TRUE(NewLines(1).empty());
  EXPECT_EQ(Status(), "Downloading to No.1 Drive");
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"E6"});
  EXPECT_EQ(Messages(), std::vector<std::string>{"Flash Cmd Fail!!"});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n");
  EXPECT_EQ(ends, std::vector<UINT>{259});
}

// Here a refusal is not an error, unlike one of the preparation command: in both passes the same
// chunks follow and the run succeeds. The mode command comes third, right after the two of the
// identity read.
TEST_F(Download, BootRewriteSetsTheDownloadModeAndGoesOnWhateverItAnswers) {
  for (bool refused : {false, true}) {
    std::vector<std::string> drive;
    if (refused) drive = {"--fail", "FF0004"};
    ListDrives({drive}, {true}, {true});
    Kind(kCommandLine);
    form->Flags |= OPT_BOOT_REWRITE;
    auto layout = Chunking(2, 2, 2);
    UseImage(layout);
    RunWorker();
    auto lines = NewLines(0);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(0, 17), "FF 00 04 00 00 01") << refused;
    EXPECT_EQ(form->ThreadResult, RES_NEED) << refused;
    EXPECT_EQ(NewChunks(0), ExpectedChunks(layout)) << refused;
    Application->Terminated = false;
  }
}

// The automatic kinds open AutoFwFileName and a run by hand opens FwFileName. The other name is
// pointed at a missing file in each case, so taking the wrong one ends in RES_FILE_OPEN_FAIL.
TEST_F(Download, AutomaticRunsSendTheImageTheyLoadedRunsByHandTheChosenOne) {
  struct {
    RunKind kind;
    bool automatic;
  } cases[] = {{kLive, true}, {kTest, true}, {kCommandLine, true}, {kAutorun, true}, {kQuiet, true}, {kByHand, false}};
  for (const auto& c : cases) {
    ListDrives({{}}, {true}, {true});
    Kind(c.kind);
    auto bytes = UseImage(Chunking(2, 2, 2));
    // The chosen file is a full copy of the judged image, because a file with other bytes would be
    // refused before anything is sent.
    WriteFile(Path("chosen.bin"), Slice(bytes, 0, bytes.size()));
    // What the run must not send is missing, so that it fails the run.
    if (c.automatic) {
      form->FwFileName = u"missing.bin";
    } else {
      AutoFwFileName = u"missing.bin";
      form->FwFileName = u"chosen.bin";
    }
    FreshExitCodeFile();
    RunWorker();
    EXPECT_EQ(form->ThreadResult, RES_NEED) << c.kind.name;
    EXPECT_EQ(sims[0]->Firmware(), bytes) << c.kind.name;
    Application->Terminated = false;
  }
}

// ---- The end of a run ----

TEST_F(Download, EndOfARunByResultAndKindOfRun) {
  // No worker runs in this test: the result is set by hand and the end of the run is called
  // directly. These kinds combine options, so that the order in which the end of a run looks at
  // them becomes visible.
  const RunKind liveQuiet = {"-LIVE quiet", OPT_LIVE | OPT_QUIET, 1, 0, 0};
  const RunKind commandLineQuiet = {"command line quiet", OPT_NOCHECK | OPT_QUIET, 0, 1, 0};
  const RunKind quietByHand = {"quiet by hand", OPT_QUIET, 0, 0, 0};
  const RunKind liveRetry = {"-LIVE with retry", OPT_LIVE | OPT_VERIFY_RETRY, 1, 0, 0};
  const RunKind autorunRetried = {"AUTORUN.BIN retried", OPT_VERIFY_RETRY, 1, 0, 1};
  // Marks a case that ends neither the process nor the exit-code file. It has to differ from 0,
  // which is the exit code of a successful automatic run.
  constexpr int kNone = -1;
  struct {
    int32_t result;
    RunKind kind;
    const char* message;  // nullptr: none
    const char* marker;   // nullptr: none
    bool closes;
    bool quietPause;      // 2 s before the close
    int exitCode;         // the exit-code line and the process end; kNone: neither
  } cases[] = {
      {RES_FILE_OPEN_FAIL, kLive, nullptr, "E1", true, false, 259},
      {RES_FILE_OPEN_FAIL, kTest, nullptr, "E1", true, false, 259},
      {RES_FILE_OPEN_FAIL, kCommandLine, "File Not Opened!!", "E1", false, false, 259},
      {RES_FILE_OPEN_FAIL, kQuiet, nullptr, nullptr, true, false, 259},
      {RES_FILE_OPEN_FAIL, kAutorun, "File Not Opened!!", nullptr, false, false, 259},
      {RES_FILE_OPEN_FAIL, kByHand, "File Not Opened!!", nullptr, false, false, 259},
      {RES_FLASH_CMD_FAIL, kLive, nullptr, "E6", true, false, 259},
      {RES_FLASH_CMD_FAIL, kTest, nullptr, "E6", true, false, 259},
      {RES_FLASH_CMD_FAIL, kCommandLine, "Flash Cmd Fail!!", "E6", false, false, 259},
      {RES_FLASH_CMD_FAIL, kQuiet, "Flash Cmd Fail!!", nullptr, false, false, 259},
      {RES_FLASH_CMD_FAIL, kAutorun, "Flash Cmd Fail!!", nullptr, false, false, 259},
      {RES_FLASH_CMD_FAIL, kByHand, "Flash Cmd Fail!!", nullptr, false, false, 259},
      {RES_NEED, kLive, nullptr, nullptr, true, false, kNone},
      {RES_NEED, kTest, nullptr, nullptr, true, false, kNone},
      {RES_NEED, kCommandLine, nullptr, nullptr, true, false, kNone},
      {RES_NEED, kQuiet, nullptr, nullptr, true, true, kNone},
      {RES_NEED, kAutorun, nullptr, nullptr, false, false, 0},
      {RES_NEED, kByHand, nullptr, nullptr, false, false, 259},
      {RES_FAIL, kLive, nullptr, nullptr, true, false, kNone},
      {RES_FAIL, kTest, nullptr, nullptr, true, false, kNone},
      {RES_FAIL, kCommandLine, nullptr, nullptr, true, false, kNone},
      {RES_FAIL, kQuiet, nullptr, nullptr, false, false, 259},
      {RES_FAIL, kAutorun, nullptr, nullptr, false, false, 259},
      {RES_FAIL, kByHand, nullptr, nullptr, false, false, 259},
      {RES_SEEK_FAIL, kLive, nullptr, nullptr, true, false, kNone},
      {RES_SEEK_FAIL, kTest, nullptr, nullptr, true, false, kNone},
      {RES_SEEK_FAIL, kCommandLine, nullptr, nullptr, true, false, kNone},
      {RES_SEEK_FAIL, kQuiet, nullptr, nullptr, true, true, kNone},
      {RES_SEEK_FAIL, kAutorun, nullptr, nullptr, false, false, 259},
      {RES_SEEK_FAIL, kByHand, nullptr, nullptr, false, false, 259},
      {RES_NONE, kLive, nullptr, nullptr, true, false, kNone},
      {RES_NONE, kQuiet, nullptr, nullptr, true, true, kNone},
      {RES_NONE, kAutorun, nullptr, nullptr, false, false, 259},
      {RES_NONE, kByHand, nullptr, nullptr, false, false, 259},
      // Which kind wins when a run is of several.
      {RES_FAIL, liveQuiet, nullptr, nullptr, true, false, kNone},
      {RES_FAIL, commandLineQuiet, nullptr, nullptr, true, false, kNone},
      {RES_NEED, quietByHand, nullptr, nullptr, true, true, kNone},
      {RES_FAIL, liveRetry, nullptr, nullptr, true, false, kNone},
      {RES_FAIL, autorunRetried, nullptr, nullptr, false, false, 259},
      {RES_SEEK_FAIL, autorunRetried, nullptr, nullptr, false, false, 259},
  };
  for (const auto& c : cases) {
    std::string name = std::to_string(c.result) + ", " + c.kind.name;
    Kind(c.kind);
    // The cases share one form, so the previous case's messages, pauses, markers and process ends
    // are cleared before each one.
    Mark();
    Application->Terminated = false;
    FreshExitCodeFile();
    form->ThreadResult = c.result;
    // Busy, the hourglass and the capture are put in the state of a running download, so the three
    // expectations after the call show that the handler undid each of them.
    form->Busy = 1;
    Screen->Cursor = crHourGlass;
    SetCapture(Application->Handle);
    form->DownloadThreadDone(nullptr);
    EXPECT_EQ(form->Busy, 0) << name;
    EXPECT_EQ(Screen->Cursor, crDefault) << name;
    EXPECT_EQ(GetCapture(), nullptr) << name;
    EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << name;
    auto marker = c.marker ? std::vector<std::string>{c.marker} : std::vector<std::string>{};
    // A test run writes its markers to the log in FLASHTEST, the other kinds to the ordinary one.
    // A marker in the wrong log would leave the checked one empty.
    if (c.kind.flags & OPT_TEST) {
      ExpectTestLog(marker, name);
    } else {
      EXPECT_EQ(TraceLog(), marker) << name;
    }
    EXPECT_EQ(Closed(), c.closes) << name;
    // Each process end is preceded by a pause of 10 s. The 2 s pause belongs to quiet runs that
    // close by themselves, and no case of the table has both.
    std::vector<DWORD> expectedPauses;
    if (c.quietPause) expectedPauses.push_back(2000);
    if (c.exitCode != kNone) expectedPauses.push_back(10000);
    EXPECT_EQ(pauses, expectedPauses) << name;
    if (c.exitCode == kNone) {
      EXPECT_TRUE(ends.empty()) << name;
      EXPECT_EQ(ExitCodeLine(), "") << name;
    } else {
      EXPECT_EQ(ends, std::vector<UINT>{static_cast<UINT>(c.exitCode)}) << name;
      EXPECT_EQ(ExitCodeLine(), "ExitCode=" + std::to_string(c.exitCode) + "\n") << name;
      // Once the code is written, the file is closed and the pointer cleared; a case that expects
      // no code leaves the file open and empty.
      EXPECT_EQ(ExitCodeFile, nullptr) << name;
    }
    EXPECT_EQ(form->RetryCount, c.kind.retryCount) << name << ": no retry without a rescan";
  }
}

// Under the retry option a drive found in its boot firmware after a run,
// as a drive is after a flash that did not take, starts one more run.
class Retry : public Download {
 protected:
  // At each verification the drive answers as a restarted drive with the
  // next revision: a new simulated drive at its letter, found anew.
  void RestartDriveAtEachVerification(std::vector<std::string> revisions) {
    revisions_ = std::move(revisions);
    onPause = [this](DWORD ms) {
      // A pause of 1000 ms marks a verification; others are ignored. After the last revision in
      // the list the drive is no longer replaced, so the number of restarts cannot exceed the
      // list.
      if (ms != 1000 || restarts_ >= revisions_.size()) return;
      std::string name = "r" + std::to_string(restarts_);
      // Each restart adds a drive to sims instead of replacing one: sims[0] stays the original,
      // sims[1] is the drive after the first restart, and so on. Their logs start empty, so tests
      // read them whole.
      sims.push_back(std::make_unique<SimDrive>(drive.path(), name,
                                                std::vector<std::string>{"--revision", revisions_[restarts_]}));
      ++restarts_;
      // The old registration ends before the new one begins. Assigning directly would construct
      // the new object while the old one still exists and destroy the old one afterwards.
      cdroms.reset();
      cdroms = std::make_unique<ScopedCdDrives>(std::vector<std::pair<char, const SimDrive*>>{{'e', sims.back().get()}});
      AtapiLib->SearchDrives();
    };
  }
  size_t restarts_ = 0;

 private:
  std::vector<std::string> revisions_;
};

// The first verification reads revision "BOOT", which starts a second run on sims[1]; the next one
// reads "1.01", so sims[2] receives no chunk. The retry leaves RetryCount at 1, and the program
// ends with 0 as after a run that worked the first time.
TEST_F(Retry, ABootRevisionAfterTheRunStartsOneMoreRun) {
  ListDrives({{}}, {true}, {true});
  Kind({"AUTORUN.BIN with retry", OPT_VERIFY_RETRY, 1, 0, 0});
  auto layout = Chunking(2, 3, 2);
  auto bytes = UseImage(layout);
  RestartDriveAtEachVerification({"BOOT", "1.01"});
  Click();
  ASSERT_EQ(restarts_, 2u);
  // The first run went to the drive, the second to the drive in its boot firmware.
  EXPECT_EQ(NewChunks(0), ExpectedChunks(layout));
  EXPECT_EQ(ChunksIn(sims[1]->LogLines()), ExpectedChunks(layout));
  EXPECT_EQ(sims[1]->Firmware(), bytes);
  EXPECT_TRUE(ChunksIn(sims[2]->LogLines()).empty());
  EXPECT_EQ(form->RetryCount, 1);
  EXPECT_EQ(form->Retried, 1);
  EXPECT_EQ(form->DriveInBoot[0], 0);
  // After the verification's second and its identity read, the bar was
  // reset for the new start before that run's worker read the drive.
  auto verification = std::find(seen.begin(), seen.end(), PauseSeen{1000, 100});
  // Three entries are needed from the verification on, since the next lines index them. This also
  // catches a search that found nothing, where the distance is 0.
  ASSERT_GE(seen.end() - verification, 3);
  EXPECT_EQ(verification[1], (PauseSeen{100, 100}));
  EXPECT_EQ(verification[2], (PauseSeen{100, 0}));
  EXPECT_EQ(ends, std::vector<UINT>{0});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=0\n");
}

// "B1.0" counts as a boot revision just as "BOOT" does. RetryCount is already 1 at the second
// verification, so no third run starts: the drive stays marked as in boot and the code is 259.
TEST_F(Retry, ABootRevisionAfterTheSecondRunEndsWith259) {
  ListDrives({{}}, {true}, {true});
  Kind({"AUTORUN.BIN with retry", OPT_VERIFY_RETRY, 1, 0, 0});
  auto layout = Chunking(2, 3, 2);
  UseImage(layout);
  RestartDriveAtEachVerification({"BOOT", "B1.0"});
  Click();
  ASSERT_EQ(restarts_, 2u);
  EXPECT_EQ(ChunksIn(sims[1]->LogLines()), ExpectedChunks(layout));
  EXPECT_TRUE(ChunksIn(sims[2]->LogLines()).empty()) << "no third run";
  EXPECT_EQ(form->RetryCount, 1);
  EXPECT_EQ(form->DriveInBoot[0], 1);
  EXPECT_EQ(ends, std::vector<UINT>{259});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n");
}

// Verification goes through the whole list, not just the drives that were written, hence three
// pauses of 1 s for two written drives. The 10 s pause is that of the process end.
TEST_F(Retry, EveryListedDriveIsVerifiedAfterASecondEach) {
  ListDrives({{}, {}, {}}, {true, false, true}, {true, false, true});
  Kind({"AUTORUN.BIN with retry", OPT_VERIFY_RETRY, 1, 0, 0});
  UseImage(Chunking(2, 2, 2));
  Click();
  std::vector<DWORD> long_;
  for (DWORD ms : pauses) {
    if (ms >= 1000) long_.push_back(ms);
  }
  EXPECT_EQ(long_, (std::vector<DWORD>{1000, 1000, 1000, 10000}));
  EXPECT_EQ(NewLines(1).size(), 2u) << "the unchecked drive is read once, by the verification";
  EXPECT_EQ(form->RetryCount, 0);
  EXPECT_EQ(ends, std::vector<UINT>{0});
}

// After a failure the retry path scans for drives again instead of verifying them. The new list
// has nothing ticked, so the second start stops with the message for no checked drive and ends
// with 259; the drive sees only the two chunks of the first run.
TEST_F(Retry, AFailedRunRescansAndTheNewStartFindsNothingChecked) {
  ListDrives({{"--fail", "FF0001@2"}}, {true}, {true});
  Kind({"AUTORUN.BIN with retry", OPT_VERIFY_RETRY, 1, 0, 0});
  UseImage(Chunking(2, 3, 2));
  Click();
  EXPECT_EQ(form->ThreadResult, RES_FAIL);
  EXPECT_EQ(NewChunks(0).size(), 2u) << "one run only";
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Scanning for drives...", "No Seleted Drive!!"}));
  std::vector<DWORD> long_;
  for (DWORD ms : pauses) {
    if (ms >= 1000) long_.push_back(ms);
  }
  EXPECT_EQ(long_, (std::vector<DWORD>{1500, 10000}));
  EXPECT_EQ(form->RetryCount, 1);
  EXPECT_EQ(form->Retried, 1);
  EXPECT_FALSE(form->ListViewDrvInfo->Items->Item[0]->Checked);
  EXPECT_EQ(form->ProgressBar->Position, 0) << "reset for the new start";
  EXPECT_EQ(ends, std::vector<UINT>{259});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n");
}

TEST_F(Retry, ARescanThatFindsAnotherCountTwiceEndsWith259) {
  ListDrives({{"--fail", "FF0001@1"}}, {true}, {true});
  Kind({"AUTORUN.BIN with retry", OPT_VERIFY_RETRY, 1, 0, 0});
  // ListDrives has just stored 1, the number of drives there are. With 2 in its place each rescan
  // finds a different count; after the second one the program gives up without a new start.
  form->DriveCountAtStart = 2;
  UseImage(Chunking(2, 3, 2));
  Click();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Scanning for drives...", "Scanning for drives..."}));
  std::vector<DWORD> long_;
  for (DWORD ms : pauses) {
    if (ms >= 1000) long_.push_back(ms);
  }
  EXPECT_EQ(long_, (std::vector<DWORD>{1500, 1500, 10000}));
  EXPECT_EQ(NewChunks(0).size(), 1u) << "no new start";
  EXPECT_EQ(form->RetryCount, 1);
  EXPECT_EQ(ends, std::vector<UINT>{259});
}

// ---- The start of a run ----

TEST_F(Download, StartWritesItsMarkersAndHoldsTheWindowWhileTheRunLasts) {
  // The state is checked right after the click, before any message is handled, while the run is
  // still going on. The second press would show as another P4 in the log; the first drive is not
  // checked and receives nothing at all.
  ListDrives({{}, {}}, {false, true}, {true, true});
  Kind(kCommandLine);
  UseImage(Chunking(2, 2, 2));
  form->SpeedButtonDownClick(form->SpeedButtonDown);
  EXPECT_EQ(form->Busy, 1);
  EXPECT_EQ(Screen->Cursor, crHourGlass);
  EXPECT_EQ(GetCapture(), Application->Handle);
  // A second press while the run lasts does nothing.
  form->SpeedButtonDownClick(form->SpeedButtonDown);
  Pump();
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P4", "P5", "P6", "P7", "COMPLETE"}));
  EXPECT_TRUE(NewLines(0).empty());
  EXPECT_EQ(NewChunks(1).size(), 2u);
  EXPECT_EQ(Screen->Cursor, crDefault);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Download, TimerStartsTheRunOnce) {
  EXPECT_EQ(form->TimerAutorun->Interval, 1000u);
  ListDrives({{}}, {true}, {true});
  Kind(kAutorun);
  UseImage(Chunking(2, 2, 2));
  // Shortens the wait of one second checked above. The loop has its own limit of 10 s, because
  // Pump returns at once while Busy is still 0. Two chunks on the drive mean a single run.
  form->TimerAutorun->Interval = 10;
  form->TimerAutorun->Enabled = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (form->Busy == 0 && std::chrono::steady_clock::now() < deadline) Application->HandleMessage();
  EXPECT_FALSE(form->TimerAutorun->Enabled);
  Pump();
  EXPECT_EQ(NewChunks(0).size(), 2u);
  EXPECT_EQ(ends, std::vector<UINT>{0});
}

// The drive is checked and accepted, but the state RES_NO_DRIVE stops the start before its first
// marker. A run by hand shows a message; a "-LIVE" run stays silent, and neither closes the
// program or ends the process.
TEST_F(Download, NothingStartsWithoutASuitableDrive) {
  for (const RunKind& kind : {kByHand, kLive}) {
    ListDrives({{}}, {true}, {true});
    Kind(kind);
    UseImage(Chunking(2, 2, 2));
    form->State = RES_NO_DRIVE;
    form->TimerAutorun->Enabled = true;
    form->SpeedButtonDownClick(form->SpeedButtonDown);
    EXPECT_FALSE(form->TimerAutorun->Enabled) << kind.name;
    EXPECT_EQ(form->Busy, 0) << kind.name;
    EXPECT_EQ(Messages(), kind.flags ? std::vector<std::string>{} : std::vector<std::string>{"File Not Opened!!"})
        << kind.name;
    EXPECT_TRUE(TraceLog().empty()) << kind.name << ": not even P4";
    EXPECT_TRUE(ends.empty()) << kind.name;
    EXPECT_FALSE(Closed()) << kind.name;
  }
}

// An empty word is not the same as none: RES_FC_CODE and RES_NONE stop the start and put an empty
// cell in front, while nullptr means that the start goes on. The same and the old version stop it
// only with their own flag, and an unchecked drive is never a reason.
TEST_F(Download, ACheckedDriveThatWasNotAcceptedStopsTheStart) {
  struct {
    int32_t code;
    uint32_t flags;
    bool checked;
    const char* word;  // nullptr: the start goes on
  } cases[] = {
      {RES_MODEL_NAME, 0, true, "(NG)MODEL NAME"},
      {RES_FC_CODE, 0, true, ""},
      {RES_NONE, 0, true, ""},
      {RES_OEM, 0, true, "(NG)OEM"},
      {RES_SAME_VERSION, OPT_SAME_VER_NG, true, "(NG)SAME VERSION"},
      {RES_OLD_VERSION, OPT_OLD_VER_NG, true, "(NG)OLD VERSION"},
      {RES_SAME_VERSION, 0, true, nullptr},
      {RES_OLD_VERSION, 0, true, nullptr},
      {RES_MODEL_NAME, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    std::string name = std::to_string(c.code) + " flags " + std::to_string(c.flags) + (c.checked ? "" : " unchecked");
    ListDrives({{}, {}}, {true, c.checked}, {true, true});
    Kind(kCommandLine);
    form->Flags |= c.flags;
    // Only the code is changed. The drive is still selected from ListDrives, so when the start
    // goes on it receives its chunks like the first one.
    form->DriveResult[1] = c.code;
    UseImage(Chunking(2, 2, 2));
    Click();
    if (c.word) {
      EXPECT_EQ(Cell(1, 2), c.word) << name;
      EXPECT_EQ(Cell(1, 3), "(NEED)") << name << ": the word goes in front";
      // The report is that of a model that does not fit, whatever the drive's code.
      EXPECT_EQ(Messages(), std::vector<std::string>{"This Firmware is not compatible\n with the selected drive."})
          << name;
      EXPECT_EQ(TraceLog(), std::vector<std::string>{"P4"}) << name;
      // The first drive is in order but receives nothing: one refused drive stops the start for
      // all of them.
      EXPECT_TRUE(NewChunks(0).empty()) << name;
      EXPECT_FALSE(Closed()) << name;
    } else {
      EXPECT_TRUE(Messages().empty()) << name;
      EXPECT_EQ(NewChunks(0).size(), 2u) << name;
      EXPECT_EQ(NewChunks(1).size(), c.checked ? 2u : 0u) << name;
      EXPECT_TRUE(Closed()) << name;
    }
    EXPECT_TRUE(ends.empty()) << name;
    Application->Terminated = false;
  }
}

// The drives are asked in list order with the command 00, and the one that holds a disc gets 1B to
// open its tray. This happens before the worker starts, so not even the first drive has received a
// chunk.
TEST_F(Download, ADiscInTheSecondCheckedDriveEjectsItAndEndsWith259) {
  ListDrives({{}, {"--disc"}}, {true, true}, {true, true});
  Kind(kAutorun);
  UseImage(Chunking(2, 2, 2));
  Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Remove the Disc in the Drive !!"});
  auto first = NewLines(0);
  auto second = NewLines(1);
  // The first drive was asked and has no disc; the second answered at once.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].substr(0, 17), "00 00 00 00 00 00");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].substr(0, 17), "00 00 00 00 00 00");
  EXPECT_EQ(second[1].substr(0, 17), "1B 00 00 00 02 00");
  for (const auto& line : first) EXPECT_NE(line.substr(0, 2), "1B");
  EXPECT_TRUE(NewChunks(0).empty());
  EXPECT_EQ(form->Busy, 0);
  EXPECT_EQ(ends, std::vector<UINT>{259});
  EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n");
}

TEST_F(Download, DiscTestIsLeftOutInTestRunsAndForDrivesInBootFirmware) {
  // "-LIVE": no tray is ejected, "E4" and a close instead of the message.
  ListDrives({{}, {"--disc"}}, {true, true}, {true, true});
  Kind(kLive);
  UseImage(Chunking(2, 2, 2));
  Click();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P4", "E4"}));
  EXPECT_TRUE(Closed());
  for (const auto& line : NewLines(1)) EXPECT_NE(line.substr(0, 2), "1B");
  EXPECT_EQ(ends, std::vector<UINT>{259});

  // "-TEST": no drive is asked for a disc, and both are written.
  FreshExitCodeFile();
  ListDrives({{}, {"--disc"}}, {true, true}, {true, true});
  Kind(kTest);
  Application->Terminated = false;
  auto layout = Chunking(2, 2, 2);
  UseImage(layout);
  Click();
  for (size_t d = 0; d < 2; ++d) {
    for (const auto& line : NewLines(d)) EXPECT_NE(line.substr(0, 17), "00 00 00 00 00 00") << d;
    EXPECT_EQ(NewChunks(d), ExpectedChunks(layout)) << d;
  }
  ExpectTestLog({"P4", "P5", "P6", "P7", "P6", "P7", "COMPLETE"});
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(Closed());

  // A drive in its boot firmware, or not checked, is not asked.
  ListDrives({{"--disc"}, {"--disc"}, {}}, {true, false, true}, {true, false, true});
  Kind(kAutorun);
  Application->Terminated = false;
  // ListDrives sets this to 0 for each drive, so it must come after. The drive holds a disc, but
  // as it is in its boot firmware it is written without being asked for one.
  form->DriveInBoot[0] = 1;
  UseImage(layout);
  Click();
  for (size_t d = 0; d < 2; ++d) {
    for (const auto& line : NewLines(d)) EXPECT_NE(line.substr(0, 17), "00 00 00 00 00 00") << d;
  }
  EXPECT_EQ(NewChunks(0), ExpectedChunks(layout));
  EXPECT_EQ(NewChunks(2), ExpectedChunks(layout));
  EXPECT_EQ(ends, std::vector<UINT>{0});
}

// The missing image is noticed drive by drive: with two of three checked there are two messages
// and two E1 markers. A file size of 0 is what counts as no image, and the process is not ended.
TEST_F(Download, WithoutAnImageEachCheckedDriveGetsItsOwnReport) {
  ListDrives({{}, {}, {}}, {true, false, true}, {true, true, true});
  Kind(kCommandLine);
  form->FwFileSize = 0;
  form->DriveResult[0] = RES_MODEL_NAME;  // no image: not a refusal
  Click();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"File Not Opened!!", "File Not Opened!!"}));
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P4", "E1", "E1"}));
  EXPECT_EQ(form->Busy, 0);
  EXPECT_TRUE(ends.empty());
  for (size_t d = 0; d < 3; ++d) EXPECT_TRUE(NewChunks(d).empty());

  ListDrives({{}, {}}, {true, true}, {true, true});
  Kind(kLive);
  form->FwFileSize = 0;
  Click();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(TraceLog(), (std::vector<std::string>{"P4", "E1", "E1"}));
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(ends.empty());
}

// Other reports are kept silent in a "-LIVE" run, but this one is shown there as well. Both kinds
// end the process with 259.
TEST_F(Download, NoCheckedDriveShowsItsMessageInEveryRunAndEndsWith259) {
  for (const RunKind& kind : {kLive, kAutorun}) {
    ListDrives({{}}, {false}, {true});
    Kind(kind);
    FreshExitCodeFile();
    UseImage(Chunking(2, 2, 2));
    Click();
    EXPECT_EQ(Messages(), std::vector<std::string>{"No Seleted Drive!!"}) << kind.name;
    EXPECT_EQ(ends, std::vector<UINT>{259}) << kind.name;
    EXPECT_EQ(ExitCodeLine(), "ExitCode=259\n") << kind.name;
    EXPECT_TRUE(NewChunks(0).empty()) << kind.name;
  }
}

// Programs that disturb a download are ended before it starts; the test
// ends only a program it started itself under that name.
TEST_F(Download, InterferingProgramIsEndedBeforeTheRun) {
  NamedProgram directCd(drive.path(), "directcd.exe");
  // The program must be running before the click, or the start would find nothing to end and the
  // test would show nothing.
  ASSERT_TRUE(directCd.WaitUntilRuns());

  ListDrives({{}}, {true}, {true});
  Kind(kCommandLine);
  UseImage(Chunking(2, 2, 2));
  Click();
  EXPECT_TRUE(directCd.EndedByOther());
  // Ending a program brings one pause of 7 s, which is only recorded here. ListDrives has emptied
  // the list, so the count covers this start alone.
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 7000u), 1);
  EXPECT_EQ(NewChunks(0).size(), 2u) << "the run starts all the same";
}

}  // namespace
