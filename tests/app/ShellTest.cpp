// The tool's shell: command line, trace log, exit-code file, closing, and
// the message form.
#include <filesystem>
#include <fstream>

#include "MainWindowFixture.h"
#include "MovarekSmallMsg.h"

namespace {

using Shell = MainWindowTest;

// One command line and the state it must leave. When ends is true, only the process end and the
// absence of a log are checked, and the other fields do not count.
struct CommandLineCase {
  const char* line;
  uint32_t flags;
  uint8_t fromCmdLine;
  const char* fileName;
  std::vector<std::string> log;
  bool ends;
};

// A firmware path runs from a blank to ".bin" in any case, and what follows is cut: "new.bin.old"
// gives "new.bin", and a folder named "My Tools.bin" gives "Tools.bin". With a path the run is
// NOCHECK, even beside -LIVE, unless the line has -TEST in capitals. Without one, -LIVE counts in
// any case and anywhere in the text; it beats -NOCHECK and yields to -TEST.
TEST_F(Shell, CommandLineSetsOptionsPathAndFirstLogLines) {
  const CommandLineCase cases[] = {
      {"C:\\Temp\\movarek.exe", 0, 0, "AUTORUN.BIN", {}, false},
      {"movarek.exe -nocheck", OPT_NOCHECK, 0, "AUTORUN.BIN", {}, false},
      {"movarek.exe -LIVE", OPT_LIVE, 0, "AUTORUN.BIN", {"START"}, false},
      {"movarek.exe -live", OPT_LIVE, 0, "AUTORUN.BIN", {"START"}, false},
      {"movarek.exe -NOCHECK -LIVE", OPT_LIVE, 0, "AUTORUN.BIN", {"START"}, false},
      {"movarek.exe X-LIVEX", OPT_LIVE, 0, "AUTORUN.BIN", {"START"}, false},
      {"movarek.exe -LIVE -TEST", OPT_TEST, 0, "AUTORUN.BIN", {}, false},
      {"movarek.exe D:\\fw\\new.bin", OPT_NOCHECK, 1, "D:\\fw\\new.bin", {"START"}, false},
      {"movarek.exe D:\\fw\\new.bin -LIVE", OPT_NOCHECK, 1, "D:\\fw\\new.bin", {"START"}, false},
      {"movarek.exe D:\\fw\\new.bin -TEST", OPT_TEST, 1, "D:\\fw\\new.bin", {"FLASH TEST", "START"}, false},
      {"movarek.exe D:\\fw\\new.bin -test", OPT_NOCHECK, 1, "D:\\fw\\new.bin", {"START"}, false},
      {"movarek.exe d:\\fw\\new.BIN", OPT_NOCHECK, 1, "d:\\fw\\new.BIN", {"START"}, false},
      {"movarek.exe D:\\fw\\new.bin.old", OPT_NOCHECK, 1, "D:\\fw\\new.bin", {"START"}, false},
      {"C:\\My Tools.bin\\movarek.exe -LIVE", OPT_NOCHECK, 1, "Tools.bin", {"START"}, false},
      // ".BIN" with no blank before it names no firmware path.
      {"new.bin -LIVE", OPT_LIVE, 0, "AUTORUN.BIN", {"START"}, false},
      {"\"C:\\Temp\\movarek.exe\" ", 0, 0, "AUTORUN.BIN", {}, false},
      {"\"C:\\Temp\\movarek.exe\"", 0, 0, "AUTORUN.BIN", {}, true},
      {"\"C:\\Temp\\movarek.exe\" -LIVE", 0, 0, "AUTORUN.BIN", {}, true},
  };
  for (const auto& c : cases) {
    form->InitDefaults();
    form->FileFromCmdLine = 0;
    // Starts at 1 so that a firmware path's effect, setting it to 0, can be seen.
    form->AutorunMode = 1;
    ends.clear();
    std::remove(Path("MOVAREK.TMP").c_str());
    form->ApplyCommandLine(c.line);
    // Among the quoted lines, only the one that ends in a blank goes on. EndProcess merely records
    // here, so ApplyCommandLine returns to the test, and the log must still be missing.
    if (c.ends) {
      EXPECT_EQ(ends, std::vector<UINT>{0}) << c.line;
      EXPECT_FALSE(std::ifstream(Path("MOVAREK.TMP")).good()) << c.line;
      continue;
    }
    EXPECT_TRUE(ends.empty()) << c.line;
    EXPECT_EQ(form->Flags, c.flags) << c.line;
    EXPECT_EQ(form->FileFromCmdLine, c.fromCmdLine) << c.line;
    EXPECT_EQ(form->FwFileName.ToUtf8(), c.fileName) << c.line;
    EXPECT_EQ(form->AutorunMode, c.fromCmdLine ? 0 : 1) << c.line;
    EXPECT_EQ(TraceLog(), c.log) << c.line;
  }
}

// The first line of a logging run replaces the old file, while later lines are added to it. A
// -TEST run without a firmware path logs in FLASHTEST, so its old log is the one that must go.
TEST_F(Shell, LoggingRunStartsANewLog) {
  if (!kOwnDriveC) GTEST_SKIP() << kNoOwnDriveC;
  std::ofstream(Path("MOVAREK.TMP")) << "OLD\n";
  form->ApplyCommandLine("movarek.exe -LIVE");
  EXPECT_EQ(TraceLog(), std::vector<std::string>{"START"});

  std::filesystem::create_directory(Path("FLASHTEST"));
  std::ofstream(Path("FLASHTEST/MOVAREK.TMP")) << "OLD\n";
  form->ApplyCommandLine("movarek.exe -TEST");
  std::vector<std::string> testLog;
  std::ifstream in(Path("FLASHTEST/MOVAREK.TMP"));
  for (std::string line; std::getline(in, line);) testLog.push_back(line);
  EXPECT_EQ(testLog, (std::vector<std::string>{"FLASH TEST", "START"}));
}

// The result tells whether this kind of run logs, not whether a line was stored: a test run
// without a firmware path returns 1 even when FLASHTEST is absent and no file appears.
TEST_F(Shell, TraceLogFollowsTheKindOfRun) {
  if (!kOwnDriveC) GTEST_SKIP() << kNoOwnDriveC;
  struct {
    uint32_t flags;
    uint8_t fromCmdLine;
    bool flashTestFolder;
    uint8_t result;
    const char* file;
  } cases[] = {
      {0, 0, true, 0, nullptr},
      {OPT_NOCHECK, 0, true, 0, nullptr},
      {OPT_LIVE, 0, false, 1, "MOVAREK.TMP"},
      {OPT_NOCHECK, 1, false, 1, "MOVAREK.TMP"},
      {OPT_TEST, 1, true, 1, "MOVAREK.TMP"},
      {OPT_TEST, 0, true, 1, "FLASHTEST/MOVAREK.TMP"},
      {OPT_TEST, 0, false, 1, nullptr},
  };
  for (const auto& c : cases) {
    std::remove(Path("MOVAREK.TMP").c_str());
    // The file goes first, because filesystem::remove deletes a folder only when it is empty.
    std::remove(Path("FLASHTEST/MOVAREK.TMP").c_str());
    std::filesystem::remove(Path("FLASHTEST"));
    if (c.flashTestFolder) std::filesystem::create_directory(Path("FLASHTEST"));
    form->Flags = c.flags;
    form->FileFromCmdLine = c.fromCmdLine;
    EXPECT_EQ(form->WriteLog("P1"), c.result);
    EXPECT_EQ(form->WriteLog("P2"), c.result);
    // Both places are read in each case, so a line written to the wrong one fails too. A file that
    // does not exist reads as "".
    for (const char* file : {"MOVAREK.TMP", "FLASHTEST/MOVAREK.TMP"}) {
      std::ifstream in(Path(file));
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      bool expected = c.file && std::string(c.file) == file;
      EXPECT_EQ(all, expected ? "P1\nP2\n" : "") << file << " flags " << c.flags;
    }
  }
}

TEST_F(Shell, LogFoldersAreCreatedAndEntered) {
  if (!kOwnDriveC) GTEST_SKIP() << kNoOwnDriveC;
  // Only the top folder exists beforehand; bin and logs must be made by the call. TearDown later
  // leaves the folder and clears ForceCurrentDirectory.
  std::filesystem::create_directory(Path("qv"));
  form->CreateLogFolders();
  EXPECT_TRUE(std::filesystem::is_directory(Path("qv/bin/logs")));
  EXPECT_EQ(GetCurrentDir().ToUtf8(), "C:\\qv\\bin\\logs");
  EXPECT_EQ(form->ExitCodeFileName.ToUtf8(), "C:\\qv\\bin\\logs\\ryxExitCode.txt");
  EXPECT_TRUE(ForceCurrentDirectory);
}

TEST_F(Shell, AFileInPlaceOfAFolderRaisesAndOpensNothing) {
  if (!kOwnDriveC) GTEST_SKIP() << kNoOwnDriveC;
  std::filesystem::create_directory(Path("qv"));
  std::ofstream(Path("qv/bin")) << "not a folder";
  try {
    form->CreateLogFolders();
    ADD_FAILURE() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.Message.ToUtf8(), "Cannot create Test Directory.");
  }
  EXPECT_TRUE(form->ExitCodeFileName.IsEmpty());
  // WorkDir already names the folder that could not be made, while the exit-code file's name is
  // not set until all folders exist.
  EXPECT_EQ(form->WorkDir.ToUtf8(), "C:\\qv\\bin");
}

TEST_F(Shell, ExitCodeEndWritesOneLinePausesAndEnds) {
  ExitCodeFile = fopen(Path("exit.txt").c_str(), "w+");
  form->EndWithExitCode(EXIT_NG);
  // Read through a second stream while the test still runs, so EndWithExitCode must have flushed
  // or closed its file by now and not left the line to TearDown.
  std::ifstream in(Path("exit.txt"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "ExitCode=259\n");
  // The recorded pause is in milliseconds: ten seconds between the call and the process end.
  EXPECT_EQ(pauses, std::vector<DWORD>{10000});
  EXPECT_EQ(ends, std::vector<UINT>{259});
  EXPECT_EQ(ExitCode, 259);
}

TEST_F(Shell, CloseIsRefusedWhileBusyAndKeepAwakeEndsAllTheSame) {
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  form->Busy = 1;
  TCloseAction action = caHide;
  form->FormClose(form, action);
  EXPECT_EQ(action, caNone);
  // SetThreadExecutionState returns the previous state. Getting ES_CONTINUOUS alone means that
  // FormClose dropped the system and display requirements even though it refused to close.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS) << "the requirements were withdrawn";
  form->Busy = 0;
  action = caHide;
  form->FormClose(form, action);
  EXPECT_EQ(action, caHide);
}

// The same Close call has three outcomes: it hides the form while the application has no main
// form, terminates the application once this form is the main one, and does not terminate it while
// Busy is set.
TEST_F(Shell, CloseOnlyHidesUntilTheWindowIsTheMainForm) {
  TForm* previousMain = Application->MainForm;
  Application->Terminated = false;
  Application->MainForm = nullptr;
  form->Close();
  EXPECT_FALSE(Application->Terminated);
  EXPECT_FALSE(form->Visible);
  Application->MainForm = form;
  form->Close();
  EXPECT_TRUE(Application->Terminated);
  form->Busy = 1;
  Application->Terminated = false;
  form->Close();
  EXPECT_FALSE(Application->Terminated);
  Application->MainForm = previousMain;
}

TEST_F(Shell, MessageFormShowsTheTextOfTheLanguage) {
  // A TextSet is ordered by language number, from Korean at 0 to English at 3, so the loop's
  // counter serves both as the language and as the index of the expected text.
  const TextSet texts = {u"한국어\n둘째 줄", u"繁體", u"简体", u"English\nsecond line"};
  const char* expected[] = {"한국어\n둘째 줄", "繁體", "简体", "English\nsecond line"};
  for (uint8_t language = 0; language < 4; ++language) {
    form->Language = language;
    backend->Forms.clear();
    form->ShowLocalizedMessage(texts);
    ASSERT_EQ(backend->Forms.size(), 1u);
    const auto& view = backend->Forms[0].View;
    EXPECT_TRUE(backend->Forms[0].Modal);
    EXPECT_EQ(view.Texts.front().ToUtf8(), "Message");
    EXPECT_EQ(view.Texts.back().ToUtf8(), expected[language]);
  }
}

TEST_F(Shell, MessageFormOkGlyphFollowsTheLanguage) {
  for (uint8_t language = 0; language < 4; ++language) {
    form->Language = language;
    TFormMsg message(form);
    TBitmap expected;
    // Korean uses image 0 of the list; the other three languages share image 2.
    ASSERT_TRUE(message.ImageListOk->GetBitmap(language == LANG_KOREAN ? 0 : 2, &expected));
    EXPECT_TRUE(message.SpeedButtonOk->Glyph->Equals(&expected)) << int(language);
    EXPECT_EQ(message.Width, 286);
    EXPECT_EQ(message.Height, 163);
    message.ImageMsgMouseMove(&message, TShiftState(), 1, 1);
    EXPECT_TRUE(message.SpeedButtonOk->Glyph->Equals(&expected)) << "moving over the background changes nothing";
  }
}

TEST_F(Shell, LocalizedTextGoesToItsTarget) {
  form->ListViewDrvInfo->Items->Add();
  const TextSet first = {u"k1", u"t1", u"s1", u"e1"};
  const TextSet second = {u"k2", u"t2", u"s2", u"e2"};
  form->Language = LANG_TRAD_CHINESE;
  form->SetLocalizedText(TT_DRIVE_LIST, first);
  // The second text enters at column 0 and moves the first to column 1, so a row shows its newest
  // text first.
  form->SetLocalizedText(TT_DRIVE_LIST, second);
  EXPECT_EQ(Cell(0, 0), "t2");
  EXPECT_EQ(Cell(0, 1), "t1");
  form->SetLocalizedText(TT_STATUS, first);
  form->SetLocalizedText(TT_FILE_INFO, second);
  // A target number that must not reach the file info: there it would replace "t2" with "t1".
  form->SetLocalizedText(6, first);
  EXPECT_EQ(form->LabelStatusInfo->Caption.ToUtf8(), "t1");
  EXPECT_EQ(form->StaticTextDnFileInfo->Caption.ToUtf8(), "t2");
}

TEST_F(Shell, OptionIndicatorsShowExactlyTheirBits) {
  // These three bits have no indicator of their own, so all six labels must stay hidden.
  form->Flags = OPT_OEM_MODE | OPT_FC_IMAGE | OPT_OEM_CHECK;
  form->UpdateOptionIndicators();
  TLabel* all[] = {form->LabelNoReboot, form->LabelNoChk, form->LabelBootRewrite,
                   form->LabelForceNonSuffix, form->LabelForceSuffix, form->LabelForceFlash};
  for (TLabel* label : all) EXPECT_FALSE(label->Visible) << label->Name.ToUtf8();
  // Three bits are set (0x100, 0x80 and 0x01), and exactly three labels must appear.
  form->Flags = 0x181;
  form->UpdateOptionIndicators();
  for (TLabel* label : all) {
    bool shown = label == form->LabelNoChk || label == form->LabelForceNonSuffix || label == form->LabelForceSuffix;
    EXPECT_EQ(label->Visible, shown) << label->Name.ToUtf8();
  }
  EXPECT_EQ(form->LabelNoChk->Caption.ToUtf8(), "NOCHECK");
  // Clearing the bits must hide the labels shown a moment ago, so the update has to write both
  // states and not just switch labels on.
  form->Flags = 0;
  form->UpdateOptionIndicators();
  for (TLabel* label : all) EXPECT_FALSE(label->Visible);
}

}  // namespace
