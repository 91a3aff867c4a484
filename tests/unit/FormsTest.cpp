// The main window's interaction and the three secondary forms: diagnostic
// keys, hover glyphs, dragging, the About and caution notices, and the
// engineering option form against a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CdDrives.h"
#include "MovarekAbout.h"
#include "MovarekCaution.h"
#include "MovarekEngineerOption.h"
#include "MovarekMain.h"
#include "ScopedEnv.h"
#include "SimDrive.h"
#include "TempDir.h"

namespace {

// As a TColor this is 0x0749F8, read as blue, green, red: blue 7, green 73, red 248.
constexpr TColor kCautionRed = 477688;
// SC_MOVE is 0xF010. The 2 added to it is HTCAPTION, which makes the system move the window as if
// its title bar had been grabbed.
constexpr WPARAM kDragCommand = 0xF012;

// A fresh application on the scripted backend and the main window built
// without its preparation; no drive unless a test starts one.
class Forms : public testing::Test {
 protected:
  void SetUp() override {
    savedApplication_ = Application;
    Application = new TApplication(nullptr);
    Application->Initialize();
    // The raw pointer is taken before the move, because SetBackend receives the ownership and the
    // tests still need to script the backend and read its records. The backend is replaced before
    // the main window is built, so the window works with the scripted one from its first call.
    auto scripted = std::make_unique<TScriptedBackend>();
    backend = scripted.get();
    previousBackend_ = SetBackend(std::move(scripted));
    SetDrives({});
    main = new TMainForm(Application, TMainForm::TCreation::BuildOnly);
    MainForm = main;
    main->Language = LANG_ENGLISH;
    main->InitDefaults();
  }

  // The order matters. The drives are emptied before the search so that it finds nothing to open
  // again. The windows are deleted while the scripted backend is still installed, and the previous
  // backend returns last. The global form pointers are cleared because their objects went with
  // Application; ShowEngOption would otherwise take a dangling FormEngOption for a usable form in
  // the next test.
  void TearDown() override {
    SetDrives({});
    AtapiLib->SearchDrives();  // closes what the last enumeration opened
    delete Application;        // the windows it owns go with it
    Application = savedApplication_;
    MainForm = nullptr;
    FormAbout = nullptr;
    FormEngOption = nullptr;
    SetBackend(std::move(previousBackend_));
  }

  // The old setting is restored before the new one is taken, so that the
  // last one restores what the test found.
  void SetDrives(const std::vector<std::pair<char, const SimDrive*>>& drives) {
    // Assigning alone would construct the new setting first and destroy the old one afterwards,
    // which is the wrong nesting for a scoped setting. The explicit reset forces the right order.
    cdroms.reset();
    cdroms = std::make_unique<ScopedCdDrives>(drives);
  }

  // Starts one simulated drive, a new one on every call, and makes it drive 0.
  void StartDrive(const std::vector<std::string>& arguments) {
    sim.reset();
    // The counter gives each start its own name in the shared directory: sim0, then sim1. Command
    // counts therefore begin at zero with each new drive, which the tests that start one per case
    // rely on.
    sim = std::make_unique<SimDrive>(dir.path(), "sim" + std::to_string(started_++), arguments);
    ASSERT_TRUE(sim->ready());
    SetDrives({{'e', sim.get()}});
    ASSERT_EQ(AtapiLib->SearchDrives(), 1);
    main->CurDrive = 0;
  }

  // Command blocks the drive received that start with the given hex bytes.
  int Received(const std::string& prefix) const {
    int count = 0;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // prefix must be written as the log writes it, in upper-case hex pairs with single spaces: "FF
    // 00 04" counts every set-mode command, "FF 00 04 00 00 01" only those that switch the mode
    // on.
    for (const auto& line : sim->LogLines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // The form is created once per test and then reused, owned by Application so that TearDown frees
  // it. It copies the main window's options when it is displayed, so a test that wants a fresh
  // copy closes it first and then calls this again.
  TFormEngOption* ShowEngOption() {
    if (!FormEngOption) FormEngOption = new TFormEngOption(Application);
    FormEngOption->Show();
    return FormEngOption;
  }

  // Texts come back in the order the boxes were shown, so comparing the whole vector also checks
  // the order and the count.
  std::vector<std::string> BoxTexts(TScriptedBackend::TBoxKind kind) const {
    std::vector<std::string> texts;
    for (const auto& box : backend->Boxes) {
      if (box.Kind == kind) texts.push_back(box.Text.ToUtf8());
    }
    return texts;
  }

  // The test goes on either way: on Windows only this check is left out.
  void ExpectOneSystemError(const std::string& text) const {
#ifdef _WIN32
    GTEST_SKIP() << "the system's message box \"" << text << "\" is Windows' own, not the backend's";
#endif
    ASSERT_EQ(backend->Boxes.size(), 1u);
    const auto& box = backend->Boxes[0];
    EXPECT_EQ(box.Kind, TScriptedBackend::TBoxKind::System);
    EXPECT_EQ(box.Text.ToUtf8(), text);
    EXPECT_EQ(box.Caption.ToUtf8(), "Error");
    EXPECT_EQ(box.Flags & MB_TYPEMASK, MB_OK);
  }

  // Declared before sim and therefore destroyed after it, so the directory outlasts the simulated
  // drive that was started in it.
  TempDir dir;
  ScopedEnv version{"MOVAREK_WINVER", std::nullopt};
  std::unique_ptr<ScopedCdDrives> cdroms;
  std::unique_ptr<SimDrive> sim;
  // Not owned. It is valid from SetUp until TearDown puts the previous backend back.
  TScriptedBackend* backend = nullptr;
  // Owned by Application and the same object as the global MainForm, so a test must not delete it.
  TMainForm* main = nullptr;

 private:
  TApplication* savedApplication_ = nullptr;
  std::unique_ptr<TBackend> previousBackend_;
  // Counts the drives started in this test and is not set back when a drive is replaced.
  int started_ = 0;
};

// The image of the list that a button shows; -1 for none, -2 when the list
// holds it twice (then a glyph proves nothing).
int GlyphIndex(const TSpeedButton* button, const TImageList* list) {
  int found = -1;
  for (int i = 0; i < list->Count; ++i) {
    // The comparison is by picture content, since the button holds its own bitmap and not an index
    // into the list.
    auto image = std::make_unique<TBitmap>();
    list->GetBitmap(i, image.get());
    if (!button->Glyph->Equals(image.get())) continue;
    // Only a duplicate of the shown picture matters. With images A, B, B a button showing B gives
    // -2, while one showing A still gives 0.
    if (found >= 0) return -2;
    found = i;
  }
  return found;
}

// An independent copy is needed for a before-and-after check. Keeping only the Glyph pointer would
// compare the button's bitmap with itself and would always succeed.
std::unique_ptr<TBitmap> Copy(const TBitmap* bitmap) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(bitmap);
  return copy;
}

#ifndef _WIN32  // the Linux layer's record of what a window was sent
struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Messages are returned oldest first, so back() is the latest. The record keeps growing over the
// life of the window, and a caller has to compare against an earlier count.
std::vector<Sent> SentTo(HWND window) {
  std::vector<Sent> sent;
  for (size_t i = 0; i < winapi::SentMessageCount(window); ++i) {
    Sent s{};
    winapi::GetSentMessage(window, i, &s.message, &s.wParam, &s.lParam);
    sent.push_back(s);
  }
  return sent;
}

// A press of the button on the control must release the capture and hand
// the window to the system's move loop.
void ExpectDrag(TForm* form, TControl* control, TMouseButton button) {
  // The capture is set first so that its release can be observed. Without this line GetCapture
  // would be null anyway and the check below would prove nothing.
  SetCapture(form->Handle);
  size_t before = winapi::SentMessageCount(form->Handle);
  control->MouseDown(button, TShiftState(), 5, 5);
  EXPECT_EQ(GetCapture(), nullptr);
  auto sent = SentTo(form->Handle);
  // Exactly one new message is expected. This must be an ASSERT, because back() on an empty vector
  // is undefined.
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().message, WM_SYSCOMMAND);
  EXPECT_EQ(sent.back().wParam, kDragCommand);
  EXPECT_EQ(sent.back().lParam, 0);
}
#endif

// Windows keeps no record of what a window was sent, and there the drag
// would start the system's move loop.
constexpr const char* kNoDragOnWindows = "the drag is seen only in the Linux layer's record of sent messages";

// Main window: diagnostic keys

void PressKey(TMainForm* form, WORD key) {
  // KeyDown takes the key by reference, and a VCL handler consumes a key by setting it to 0. The
  // local copy lets the helper see whether that happened. Shift is held for every key pressed this
  // way.
  WORD pressed = key;
  form->KeyDown(pressed, TShiftState() << ssShift);
  EXPECT_EQ(pressed, key) << "the key is not consumed";
}

// The first figure is BlockKB in bytes: 62 * 1024 = 63488, 32 * 1024 = 32768 and 100 * 1024 =
// 102400. The last is CmdCount unchanged. The middle one is compared as a fixed expected value,
// and it is 0 when there is a single command.
TEST_F(Forms, F9ShowsTheChunkFiguresOfTheLoadedImage) {
  struct Case {
    int32_t blockKB, cmdCount;
    const char* text;
  };
  const Case cases[] = {
      {62, 34, "Download File Info. !!\n(63488b 66Kb 34Cmd)\n"},
      {32, 20, "Download File Info. !!\n(32768b 96Kb 20Cmd)\n"},
      {100, 3, "Download File Info. !!\n(102400b 184Kb 3Cmd)\n"},
      {62, 1, "Download File Info. !!\n(63488b 0Kb 1Cmd)\n"},
  };
  for (const auto& c : cases) {
    // The backend collects boxes across key presses, so the list is emptied to let each case
    // expect exactly one.
    backend->Boxes.clear();
    main->FwFileSize = 1000;
    main->BlockKB = c.blockKB;
    main->CmdCount = c.cmdCount;
    PressKey(main, VK_F9);
    ASSERT_EQ(backend->Boxes.size(), 1u) << c.text;
    const auto& box = backend->Boxes[0];
    EXPECT_EQ(box.Kind, TScriptedBackend::TBoxKind::Application);
    EXPECT_EQ(box.Text.ToUtf8(), c.text);
    EXPECT_EQ(box.Caption.ToUtf8(), "MESSAGE");
    EXPECT_EQ(box.Flags, MB_SYSTEMMODAL | MB_OK);
  }
}

TEST_F(Forms, F9ShowsNothingWithoutAnImageAndOtherKeysNothingAtAll) {
  main->BlockKB = 62;
  main->CmdCount = 34;
  // The block and command figures stay valid, so the missing box can only come from the file size
  // of 0.
  main->FwFileSize = 0;
  PressKey(main, VK_F9);
  main->FwFileSize = 1000;
  // With an image size and a listed row both present, the other keys stay silent because of the
  // key itself and not for want of something to show.
  main->ListViewDrvInfo->Items->Insert(0);
  for (WORD key : {VK_F7, VK_F10, VK_RETURN}) PressKey(main, key);
  EXPECT_TRUE(backend->Boxes.empty());
}

TEST_F(Forms, F8ShowsOneFcCodeBoxPerListedDriveInOrderAndLeavesCurDriveAtTheLast) {
  // The codes are printed high byte first with two hex digits per byte. {0x00, 0x05} checks that
  // zeros are kept and gives 0005, not 5; the firmware bytes 0x0B and 0xE7 give 0BE7.
  const uint8_t codes[][2] = {{0x1A, 0x2B}, {0x00, 0x05}, {0xFF, 0xC0}};
  for (int i = 0; i < 3; ++i) {
    main->AddDriveRow("QV DVD-RW DRIVE", "1.00");
    main->Drives[i].FcCode[0] = codes[i][0];
    main->Drives[i].FcCode[1] = codes[i][1];
  }
  main->FwIdent.FcCode[0] = 0x0B;
  main->FwIdent.FcCode[1] = 0xE7;
  PressKey(main, VK_F8);
  EXPECT_EQ(BoxTexts(TScriptedBackend::TBoxKind::Application),
            (std::vector<std::string>{
                "[ FC CODE ]       \n  - DRV : [1A2B]\n  - FW  : [0BE7]",
                "[ FC CODE ]       \n  - DRV : [0005]\n  - FW  : [0BE7]",
                "[ FC CODE ]       \n  - DRV : [FFC0]\n  - FW  : [0BE7]",
            }));
  for (const auto& box : backend->Boxes) {
    EXPECT_EQ(box.Caption.ToUtf8(), "MESSAGE");
    EXPECT_EQ(box.Flags, MB_SYSTEMMODAL | MB_OK);
  }
  // The key handler walks the rows through CurDrive itself, so after three rows it is left at
  // index 2. Code that relies on the selected drive sees this change after F8.
  EXPECT_EQ(main->CurDrive, 2);
}

TEST_F(Forms, F8OnThePlaceholderRowShowsSlotZero) {
  // The row is inserted directly and not through AddDriveRow, so the list has one entry with no
  // drive behind it. One row still means one box.
  main->ListViewDrvInfo->Items->Insert(0);
  main->Drives[0].FcCode[0] = 0xAB;
  main->Drives[0].FcCode[1] = 0x01;
  // Slot 1 and the starting CurDrive of 5 are decoys: reading any slot but 0 would change the
  // text, and the final check sees CurDrive overwritten with 0.
  main->Drives[1].FcCode[0] = 0x77;
  main->FwIdent.FcCode[1] = 0xFF;
  main->CurDrive = 5;
  PressKey(main, VK_F8);
  EXPECT_EQ(BoxTexts(TScriptedBackend::TBoxKind::Application),
            std::vector<std::string>{"[ FC CODE ]       \n  - DRV : [AB01]\n  - FW  : [00FF]"});
  EXPECT_EQ(main->CurDrive, 0);
}

// Main window: hover glyphs and dragging

struct HoverCase {
  uint8_t language;
  const char* name;
  std::function<TSpeedButton*(TMainForm*)> button;
  std::function<TImageList*(TMainForm*)> list;
  // The value HoverButton takes while this button is hot: 1 for Help, 2 for Exit, 4 for Search and
  // 8 for Down. 0 means no button is hot.
  int32_t hoverValue;
  // Indexes into the list above, for the button at rest and under the mouse.
  int normalImage, hotImage;
};

std::vector<HoverCase> HoverCases() {
  auto search = [](TMainForm* f) { return f->SpeedButtonSearch; };
  auto down = [](TMainForm* f) { return f->SpeedButtonDown; };
  auto help = [](TMainForm* f) { return f->SpeedButtonHelp; };
  auto exitButton = [](TMainForm* f) { return f->SpeedButtonExit; };
  // In Korean, Search and Down share one list, with Down at images 0 and 1 and Search at 2 and 3.
  // The other lists in this table hold a single button at 0 and 1, and Simplified Chinese uses the
  // English Search list.
  auto kr = [](TMainForm* f) { return f->ImageListSearchDownKr; };
  return {
      {LANG_KOREAN, "Korean Search", search, kr, 4, 2, 3},
      {LANG_ENGLISH, "English Search", search, [](TMainForm* f) { return f->ImageListSearch_en; }, 4, 0, 1},
      {LANG_SIMP_CHINESE, "Chinese Search", search, [](TMainForm* f) { return f->ImageListSearch_en; }, 4, 0, 1},
      {LANG_KOREAN, "Korean Down", down, kr, 8, 0, 1},
      {LANG_ENGLISH, "English Down", down, [](TMainForm* f) { return f->ImageListDown_en; }, 8, 0, 1},
      {LANG_KOREAN, "Korean Help", help, [](TMainForm* f) { return f->ImageListHelp; }, 1, 0, 1},
      {LANG_ENGLISH, "English Exit", exitButton, [](TMainForm* f) { return f->ImageListExit; }, 2, 0, 1},
  };
}

TEST_F(Forms, HoverMakesAButtonHotAndTheBackgroundRestoresIt) {
  for (const auto& c : HoverCases()) {
    main->Language = c.language;
    // Changing Language alone does not change the pictures being tested. The glyphs are loaded
    // again here before the mouse moves.
    main->InitButtonGlyphs();
    TSpeedButton* button = c.button(main);
    TImageList* list = c.list(main);
    button->MouseMove(TShiftState(), 3, 3);
    EXPECT_EQ(GlyphIndex(button, list), c.hotImage) << c.name;
    EXPECT_EQ(main->HoverButton, c.hoverValue) << c.name;
    main->ImageMain->MouseMove(TShiftState(), 200, 200);
    EXPECT_EQ(GlyphIndex(button, list), c.normalImage) << c.name;
    EXPECT_EQ(main->HoverButton, 0) << c.name;
  }
}

// HoverButton remembers one button, not a set: Exit replaces Help's 1 with 2 instead of adding up
// to 3. When the mouse reaches the background only Exit is restored, and Help keeps its hot image
// 1.
TEST_F(Forms, TwoButtonsHotInARowLeaveTheFirstHot) {
  main->InitButtonGlyphs();
  main->SpeedButtonHelp->MouseMove(TShiftState(), 1, 1);
  main->SpeedButtonExit->MouseMove(TShiftState(), 1, 1);
  EXPECT_EQ(main->HoverButton, 2);
  main->ImageMain->MouseMove(TShiftState(), 200, 200);
  EXPECT_EQ(GlyphIndex(main->SpeedButtonExit, main->ImageListExit), 0);
  EXPECT_EQ(GlyphIndex(main->SpeedButtonHelp, main->ImageListHelp), 1);
  EXPECT_EQ(main->HoverButton, 0);
}

TEST_F(Forms, WhileBusyNoGlyphChanges) {
  main->Language = LANG_KOREAN;
  main->InitButtonGlyphs();
  // Help is made hot before Busy is set, so that the background move below has a glyph it would
  // normally restore. The other three buttons check the opposite direction, from normal to hot.
  main->SpeedButtonHelp->MouseMove(TShiftState(), 1, 1);
  main->Busy = 1;
  TSpeedButton* buttons[] = {main->SpeedButtonHelp, main->SpeedButtonExit, main->SpeedButtonSearch,
                             main->SpeedButtonDown};
  std::vector<std::unique_ptr<TBitmap>> before;
  for (TSpeedButton* button : buttons) before.push_back(Copy(button->Glyph));
  for (TSpeedButton* button : {main->SpeedButtonExit, main->SpeedButtonSearch, main->SpeedButtonDown}) {
    button->MouseMove(TShiftState(), 1, 1);
  }
  main->ImageMain->MouseMove(TShiftState(), 200, 200);
  for (size_t i = 0; i < std::size(buttons); ++i) {
    EXPECT_TRUE(buttons[i]->Glyph->Equals(before[i].get())) << buttons[i]->Name.ToUtf8();
  }
  // The remembered button is frozen too. It is still Help's 1, neither cleared by the background
  // nor replaced by the buttons passed over.
  EXPECT_EQ(main->HoverButton, 1);
}

TEST_F(Forms, DraggingMovesTheWindowWithAnyButtonAlsoWhileBusy) {
#ifdef _WIN32
  GTEST_SKIP() << kNoDragOnWindows;
#else
  // Two busy states, three mouse buttons and two targets make twelve drags on one window, which is
  // why ExpectDrag counts from the record's current size.
  for (uint8_t busy : {0, 1}) {
    main->Busy = busy;
    for (TMouseButton button : {mbLeft, mbRight, mbMiddle}) {
      ExpectDrag(main, main->ImageMain, button);
      ExpectDrag(main, main, button);
    }
  }
#endif
}

// Main window: buttons

TEST_F(Forms, HelpShowsTheAboutFormModallyUnlessBusy) {
  // The main window was built without its preparation, so the test creates the form that the Help
  // button shows through this global.
  FormAbout = new TFormAbout(Application);
  main->Busy = 1;
  main->SpeedButtonHelp->Click();
  EXPECT_TRUE(backend->Forms.empty());
  main->Busy = 0;
  main->SpeedButtonHelp->Click();
  ASSERT_EQ(backend->Forms.size(), 1u);
  EXPECT_EQ(backend->Forms[0].View.ClassName.ToUtf8(), "TFormAbout");
  EXPECT_TRUE(backend->Forms[0].Modal);
  EXPECT_FALSE(FormAbout->Visible);
}

TEST_F(Forms, ExitClosesUnlessBusyAndTheHiddenExitAlwaysAsks) {
  int closes = 0;
  // caNone cancels the close after it has been counted, so the same window can be asked to close
  // again.
  main->OnClose = [&closes](TObject*, TCloseAction& action) {
    ++closes;
    action = caNone;
  };
  main->Busy = 1;
  main->SpeedButtonExit->Click();
  EXPECT_EQ(closes, 0);
  // The handler is called directly. It gets through to OnClose while Busy is still 1, where the
  // visible Exit button has just been ignored.
  main->ImageExitClick(main);
  EXPECT_EQ(closes, 1);
  main->Busy = 0;
  main->SpeedButtonExit->Click();
  EXPECT_EQ(closes, 2);
}

TEST_F(Forms, OptionShowsTheEngineeringFormWithoutWaitingAlsoWhileBusy) {
  FormEngOption = new TFormEngOption(Application);
  main->Busy = 1;
  main->ButtonOption->Click();
  ASSERT_EQ(backend->Forms.size(), 1u);
  EXPECT_EQ(backend->Forms[0].View.ClassName.ToUtf8(), "TFormEngOption");
  // A modeless form is still open after the click returns, so Visible stays true here, unlike the
  // modal About form.
  EXPECT_FALSE(backend->Forms[0].Modal);
  EXPECT_TRUE(FormEngOption->Visible);
}

TEST_F(Forms, Button1ShowsACautionFormOwnedByTheMainWindowAndFreesIt) {
  int owned = main->ComponentCount;
  TComponent* ownerSeen = nullptr;
  // The owner has to be read while the form is on display, because the click handler frees it
  // before returning. Afterwards only the pointer value is compared, and the class name comes from
  // the backend's own record.
  backend->AnswerModal([&ownerSeen](TForm& form) {
    ownerSeen = form.Owner;
    TScriptedBackend::Click(form, u"SpeedButtonOk");
  });
  main->Busy = 1;
  main->Button1->Click();
  ASSERT_EQ(backend->Forms.size(), 1u);
  EXPECT_EQ(backend->Forms[0].View.ClassName.ToUtf8(), "TFormCaution");
  EXPECT_TRUE(backend->Forms[0].Modal);
  EXPECT_EQ(ownerSeen, main);
  // An unchanged component count shows that the form was removed from its owner. A leaked form
  // would leave the count one higher.
  EXPECT_EQ(main->ComponentCount, owned);
}

// About and caution notices

using NoticeFactory = std::function<TNoticeForm*(TComponent*)>;

// Both notices share a base class, so each test can run the same steps on either through this
// factory. The name only labels failures.
struct NoticeKind {
  const char* name;
  NoticeFactory create;
};

std::vector<NoticeKind> NoticeKinds() {
  return {
      {"About", [](TComponent* owner) -> TNoticeForm* { return new TFormAbout(owner); }},
      {"Caution", [](TComponent* owner) -> TNoticeForm* { return new TFormCaution(owner); }},
  };
}

TEST_F(Forms, NoticeOkGlyphFollowsTheLanguageAndTheCloseGlyphDoesNot) {
  struct Case {
    uint8_t language;
    int normal, hot;
  };
  const Case cases[] = {{LANG_KOREAN, 0, 1}, {LANG_TRAD_CHINESE, 2, 3}, {LANG_SIMP_CHINESE, 2, 3}, {LANG_ENGLISH, 2, 3}};
  for (const auto& kind : NoticeKinds()) {
    for (const auto& c : cases) {
      // The language is set before the form is created, because the OK glyph is already expected
      // to match it straight after construction.
      main->Language = c.language;
      // The form has an owner as well as the unique_ptr. Deleting it takes it off the owner's
      // list, so the main window does not free it a second time.
      std::unique_ptr<TNoticeForm> form(kind.create(main));
      std::string where = std::string(kind.name) + " language " + std::to_string(c.language);
      EXPECT_EQ(form->HoverButton, 0) << where;
      EXPECT_EQ(GlyphIndex(form->SpeedButtonOk, form->ImageListOk), c.normal) << where;
      form->SpeedButtonOk->MouseMove(TShiftState(), 1, 1);
      EXPECT_EQ(GlyphIndex(form->SpeedButtonOk, form->ImageListOk), c.hot) << where;
      EXPECT_EQ(form->HoverButton, TNoticeForm::kOkButton) << where;
      form->ImageAbout->MouseMove(TShiftState(), 100, 100);
      EXPECT_EQ(GlyphIndex(form->SpeedButtonOk, form->ImageListOk), c.normal) << where;
      form->SpeedButtonCancel->MouseMove(TShiftState(), 1, 1);
      EXPECT_EQ(GlyphIndex(form->SpeedButtonCancel, form->ImageListCancel), 1) << where;
      EXPECT_EQ(form->HoverButton, TNoticeForm::kCloseButton) << where;
      form->ImageAbout->MouseMove(TShiftState(), 100, 100);
      EXPECT_EQ(GlyphIndex(form->SpeedButtonCancel, form->ImageListCancel), 0) << where;
      EXPECT_EQ(form->HoverButton, 0) << where;
    }
  }
}

TEST_F(Forms, NoticeIsCutToARoundedRectangleAndTheBackgroundDrags) {
  for (const auto& kind : NoticeKinds()) {
    std::unique_ptr<TNoticeForm> form(kind.create(main));
    EXPECT_EQ(form->Width, 456) << kind.name;
    EXPECT_EQ(form->Height, 243) << kind.name;
    // GetWindowRgn copies into a region that must already exist, so an empty one is created for
    // it. The copy belongs to the test and is deleted at the end of the loop.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetWindowRgn(form->Handle, region), COMPLEXREGION) << kind.name;
    RECT box{};
    GetRgnBox(region, &box);
    EXPECT_EQ(box.right, 455) << kind.name;  // a rounded region stops one pixel short
    EXPECT_EQ(box.bottom, 242) << kind.name;
#ifndef _WIN32  // the corners as the Linux layer records them; the drag: see kNoDragOnWindows
    int ellipseWidth = 0, ellipseHeight = 0;
    winapi::GetRegionCorners(region, &ellipseWidth, &ellipseHeight);
    EXPECT_EQ(ellipseWidth, 9) << kind.name;
    EXPECT_EQ(ellipseHeight, 9) << kind.name;
    for (TMouseButton button : {mbLeft, mbRight}) ExpectDrag(form.get(), form->ImageAbout, button);
#endif
    DeleteObject(region);
  }
}

// The language is English here, so OK rests at image 2 and is hot at 3. Going straight from OK to
// Cancel overwrites the remembered button, and the background then restores Cancel to 0 and leaves
// OK at 3.
TEST_F(Forms, NoticeHoversTwoButtonsInARowAndRestoresOnlyTheLast) {
  for (const auto& kind : NoticeKinds()) {
    std::unique_ptr<TNoticeForm> form(kind.create(main));
    form->ImageAbout->MouseMove(TShiftState(), 100, 100);
    EXPECT_EQ(form->HoverButton, 0) << kind.name;
    EXPECT_EQ(GlyphIndex(form->SpeedButtonCancel, form->ImageListCancel), 0) << kind.name;
    form->SpeedButtonOk->MouseMove(TShiftState(), 1, 1);
    form->SpeedButtonCancel->MouseMove(TShiftState(), 1, 1);
    form->ImageAbout->MouseMove(TShiftState(), 100, 100);
    EXPECT_EQ(GlyphIndex(form->SpeedButtonOk, form->ImageListOk), 3) << kind.name;
    EXPECT_EQ(GlyphIndex(form->SpeedButtonCancel, form->ImageListCancel), 0) << kind.name;
    EXPECT_EQ(form->HoverButton, 0) << kind.name;
  }
}

TEST_F(Forms, NoticeClosesWithEitherButton) {
  for (const auto& kind : NoticeKinds()) {
    for (const char16_t* button : {u"SpeedButtonOk", u"SpeedButtonCancel"}) {
      std::unique_ptr<TNoticeForm> form(kind.create(main));
      // The answer is registered before ShowModal, since that call returns only once the form has
      // been closed. Both buttons are expected to end it with mrCancel.
      backend->AnswerModal([button](TForm& shown) { TScriptedBackend::Click(shown, button); });
      EXPECT_EQ(form->ShowModal(), mrCancel) << kind.name;
      EXPECT_FALSE(form->Visible) << kind.name;
    }
  }
}

// About form

TEST_F(Forms, AboutShowsVersionDateAndOemOnEveryDisplayButNeverTheMakerLine) {
  FormAbout = new TFormAbout(Application);
  // The maker line is read from the label itself, so the test need not repeat its wording.
  const std::string maker = FormAbout->Label5->Caption.ToUtf8();
  for (int display = 0; display < 2; ++display) {
    for (TLabel* label : {FormAbout->LabelVersion, FormAbout->LabelDate, FormAbout->LabelForEngineer}) {
      // Stale captions and reversed visibility are put in before each display. The form passes
      // only if it sets them whenever it is shown, not just when it is created; the second round
      // confirms this for a reused form.
      label->Caption = u"stale";
    }
    FormAbout->LabelForEngineer->Visible = false;
    FormAbout->Label5->Visible = true;
    backend->AnswerModal([](TForm& shown) { TScriptedBackend::Click(shown, u"SpeedButtonOk"); });
    FormAbout->ShowModal();
    ASSERT_EQ(backend->Forms.size(), static_cast<size_t>(display + 1));
    std::vector<std::string> texts;
    for (const auto& text : backend->Forms.back().View.Texts) texts.push_back(text.ToUtf8());
    for (const char* expected : {"ver 1.02.p", "2012.05", "for QV"}) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), expected), 1) << expected << " on display " << display;
    }
    EXPECT_EQ(std::count(texts.begin(), texts.end(), maker), 0) << "display " << display;
    EXPECT_FALSE(FormAbout->Label5->Visible);
  }
}

// Caution form

struct CautionTexts {
  uint8_t language;
  const char* normal[6];
  const char* retry[6];
};

// The texts are compared exactly, with their spelling, spaces and trailing line breaks, so
// correcting a word here alone breaks the test. Some tests index this table by LANG_ENGLISH, so a
// row's position must equal its language constant.
const CautionTexts kCautionTexts[] = {
    {LANG_KOREAN,
     {"* 당사의 펌웨어 업그레이드 과정은 업그레이드 진행시 PC가 선택적으로\n재 부팅한 후 전체 업그레이드 과정이 완료 하도록 "
      "구성되어 있습니다.\n",
      "따라서 업그레이드가 진행되는 도중에는 PC 전원을 강제로 끄지\n마십시요.\n",
      "혹 펌웨어 업그레이드 후 ODD가 정상적으로 동작하지 않을 경우 \n",
      "펌웨어 업그레이드 과정을 다시 진행하시면 정상적인 사용이\n가능합니다.\n", "", ""},
     {"",
      "진행중 비정상적인 상황이 발생하여 업그레이드를 실패하였습니다.\n\n펌웨어 업그레이드를 재실행합니다. 전원을 끄지 "
      "마십시오.\n",
      "", "", "", ""}},
    {LANG_TRAD_CHINESE,
     {"* 韌體升級完成後必須重新啟動電腦.\n", "在過程中,請不要關閉電腦電源.\n", "如果光碟機不能正常運作,請再做一次韌體升級程序.\n",
      "", "", ""},
     {"韌體升級更新失敗,因為不可預期的錯誤產生\n\n程式會再重試韌體升級\n", "\n請不要關閉電源\n", "", "", "", ""}},
    {LANG_SIMP_CHINESE,
     {"* 软件更新完成后必须重启电脑。\n", "在此过程中，请不要关闭电源。\n", "如果光驱不能正常工作，请再尝试一次软件升级。\n", "", "",
      ""},
     {"", "更新发生错误，软件更新失败。\n\n程序将重新更新，请不要关闭电源。\n", "", "", "", ""}},
    {LANG_ENGLISH,
     {"* The firmware upgrade process of this company is organized so that the entire\nupgrade process is completed "
      "after the PC is optionally rebooted.\n",
      "Therefore, do not turn off the PC power supply by force while the\nupgrade is in progress.\n",
      "If Optical Disc Drive does not operate normally after firmware upgrade,\n",
      "\"PLEASE PROCEED FIRMWARE UPGRADE PROCESS AGAIN.\"\n", "Then drive will operate normally.\n", ""},
     {"During Firmware flashing, abnormal situation was occured.\nThe Firmware could not be downloaded normally.\n",
      "Automatically Firmware is flashed again.\nPlease do NOT  turn power off.\n", "", "", "", ""}},
};

std::vector<TLabel*> CautionLabels(const TFormCaution* form) {
  return {form->LabelCaution1, form->LabelCaution2, form->LabelCaution3,
          form->LabelCaution4, form->LabelCaution5, form->LabelCaution6};
}

// Taking a reference to an array of exactly six makes the compiler refuse a table with another
// number of lines. Failures count labels from 1, as the label names do.
void ExpectLines(const TFormCaution* form, const char* const (&lines)[6], const std::string& where) {
  auto labels = CautionLabels(form);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(labels[i]->Caption.ToUtf8(), lines[i]) << where << " line " << i + 1;
}

TEST_F(Forms, CautionShowsEachLanguagesNormalAndRetryTextLineByLine) {
  for (const auto& c : kCautionTexts) {
    main->Language = c.language;
    for (uint8_t retried : {0, 1}) {
      // Both Language and Retried must be set before construction, because the form chooses its
      // text there. A new form is therefore built for each combination.
      main->Retried = retried;
      auto form = std::make_unique<TFormCaution>(main);
      ExpectLines(form.get(), retried ? c.retry : c.normal,
                  "language " + std::to_string(c.language) + (retried ? " retry" : " normal"));
    }
  }
}

TEST_F(Forms, CautionFontsOfTheFirstAndBlinkingLines) {
  for (const auto& c : kCautionTexts) {
    main->Language = c.language;
    main->Retried = 0;
    auto normal = std::make_unique<TFormCaution>(main);
    EXPECT_EQ(normal->LabelCaution4->Font->Style, TFontStyles() << fsBold << fsUnderline);
    EXPECT_EQ(normal->LabelCaution1->Font->Color, clBlack);
    EXPECT_FALSE(normal->LabelCaution1->Font->Style.Contains(fsBold));

    main->Retried = 1;
    auto retry = std::make_unique<TFormCaution>(main);
    const TFont* first = retry->LabelCaution1->Font;
    EXPECT_EQ(first->Color, kCautionRed);
    EXPECT_EQ(first->Style, TFontStyles() << fsBold);
    EXPECT_EQ(first->Name.ToUtf8(), "Tahoma");
    // A negative height measures the characters without the internal leading. At 96 dots per inch,
    // 8 points are 8 * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(first->Height, -11);
    EXPECT_EQ(retry->LabelCaution4->Font->Style, TFontStyles() << fsBold);
  }
}

TEST_F(Forms, CautionLineFourBlinksWithEachTick) {
  auto form = std::make_unique<TFormCaution>(main);
  EXPECT_TRUE(form->TimerBlink->Enabled);
  EXPECT_EQ(form->TimerBlink->Interval, 700u);
  // Stops the test before an unset handler would be called below.
  ASSERT_TRUE(form->TimerBlink->OnTimer);
  EXPECT_TRUE(form->LabelCaution4->Visible);
  for (bool visibleAfter : {false, true, false, true}) {
    // The handler is called directly, so the test does not wait for the 700 ms interval. The label
    // starts visible, and four ticks take it through two full blinks.
    form->TimerBlink->OnTimer(form->TimerBlink);
    EXPECT_EQ(form->LabelCaution4->Visible, visibleAfter);
  }
}

TEST_F(Forms, CautionKeepsItsTextWhenRetriedIsSetAfterCreationAndTheNextDisplayShowsTheRetry) {
  main->Retried = 0;
  auto form = std::make_unique<TFormCaution>(main);
  main->Retried = 1;
  form->ShowModal();
  ExpectLines(form.get(), kCautionTexts[LANG_ENGLISH].normal, "shown after Retried was set");
  form.reset();

  // Button1 builds a new form, which reads Retried as 1. The second English retry line is the one
  // looked for because it does not occur in the normal text.
  main->Button1->Click();
  ASSERT_EQ(backend->Forms.size(), 2u);
  const auto& texts = backend->Forms.back().View.Texts;
  EXPECT_TRUE(std::find(texts.begin(), texts.end(), UnicodeString(kCautionTexts[LANG_ENGLISH].retry[1])) !=
              texts.end());
}

// Engineering option form

TEST_F(Forms, EngOptionSitsRightOfTheMainWindowAndShowsTheDrivesDownloadMode) {
  struct Case {
    const char* mode;
    uint32_t flags;
    bool checked;
  };
  // The check box follows the drive's answer and not the main window's flag: 0000 leaves it clear
  // although OPT_BOOT_REWRITE is set, and a one in either byte checks it although the flag is not
  // set.
  const Case cases[] = {{"0000", OPT_BOOT_REWRITE, false}, {"0001", 0, true}, {"0100", 0, true}};
  for (const auto& c : cases) {
    StartDrive({"--download-mode", c.mode});
    main->Left = 100;
    main->Top = 50;
    main->Width = 516;
    main->Flags = c.flags;
    TFormEngOption* form = ShowEngOption();
    EXPECT_EQ(form->CheckBoxBootRewrite->Checked, c.checked) << c.mode;
    // Each case has a new drive with its own log, so 1 means a single query per display.
    EXPECT_EQ(Received("FF 00 05"), 1) << c.mode;
    // The main window's left edge plus its width: 100 + 516 = 616.
    EXPECT_EQ(form->Left, 616);
    EXPECT_EQ(form->Top, 50);
    form->CancelBtn->Click();
  }
}

TEST_F(Forms, EngOptionShowsTheCopiedOptions) {
  StartDrive({});
  struct Case {
    uint32_t flags;
    bool noCheck;
    int item;
  };
  const Case cases[] = {
      {0, false, 0},
      {OPT_NOCHECK, true, 0},
      {OPT_F_SUFFIX, false, 1},
      {OPT_F_NONSUFFIX | OPT_NOCHECK, true, 2},
      {OPT_F_SUFFIX | OPT_F_NONSUFFIX, false, 1},
  };
  for (const auto& c : cases) {
    main->Flags = c.flags;
    TFormEngOption* form = ShowEngOption();
    EXPECT_EQ(form->Flags, c.flags);
    EXPECT_EQ(form->ChkNoCheck->Checked, c.noCheck) << c.flags;
    EXPECT_EQ(form->RadioGroupFwDrvOption->ItemIndex, c.item) << c.flags;
    // The controls are changed and then cancelled, so the next case also shows that nothing left
    // over from this display survives into a new one.
    form->RadioGroupFwDrvOption->ItemIndex = 2;
    form->ChkNoCheck->Checked = !c.noCheck;
    form->CancelBtn->Click();
  }
}

TEST_F(Forms, EngOptionApplyKeepsOnlyTheSelectedForceBit) {
  StartDrive({});
  struct Case {
    int item;
    uint32_t force;
  };
  const Case cases[] = {{1, OPT_F_SUFFIX}, {2, OPT_F_NONSUFFIX}, {0, 0}};
  for (const auto& c : cases) {
    // Both force bits are set again for each case because Apply has rewritten them. Choosing item
    // 2 must clear the suffix bit as well as keep the other, and item 0 must clear both, while the
    // two unrelated bits pass through.
    main->Flags = OPT_F_SUFFIX | OPT_F_NONSUFFIX | OPT_LIVE | OPT_N_REBOOT;
    TFormEngOption* form = ShowEngOption();
    EXPECT_EQ(form->RadioGroupFwDrvOption->ItemIndex, 1);
    form->RadioGroupFwDrvOption->ItemIndex = c.item;
    form->BtnApply->Click();
    EXPECT_EQ(main->Flags, c.force | OPT_LIVE | OPT_N_REBOOT) << c.item;
    EXPECT_EQ(main->LabelForceSuffix->Visible, c.force == OPT_F_SUFFIX) << c.item;
    EXPECT_EQ(main->LabelForceNonSuffix->Visible, c.force == OPT_F_NONSUFFIX) << c.item;
    EXPECT_TRUE(main->LabelNoReboot->Visible);
    form->CancelBtn->Click();
  }
  EXPECT_TRUE(backend->Boxes.empty());
}

TEST_F(Forms, EngOptionApplyKeepsWhatTheMainWindowChangedMeanwhile) {
  StartDrive({});
  main->Flags = OPT_F_SUFFIX | OPT_BOOT_IMAGE | OPT_LIVE;
  TFormEngOption* form = ShowEngOption();
  // The form's copy still holds OPT_BOOT_IMAGE at this point. Apply takes from the form only the
  // bits its controls govern and the rest from the main window as it is now, so OPT_FC_IMAGE stays
  // and OPT_BOOT_IMAGE does not come back.
  main->Flags = OPT_F_SUFFIX | OPT_FC_IMAGE | OPT_LIVE;  // another image was loaded
  form->ChkNoCheck->Checked = true;
  form->RadioGroupFwDrvOption->ItemIndex = 2;
  form->BtnApply->Click();
  EXPECT_EQ(main->Flags, OPT_NOCHECK | OPT_F_NONSUFFIX | OPT_FC_IMAGE | OPT_LIVE);
}

TEST_F(Forms, EngOptionNoCheckShowsAndHidesTheIndicator) {
  StartDrive({});
  TFormEngOption* form = ShowEngOption();
  for (bool checked : {true, false, true}) {
    form->ChkNoCheck->Checked = checked;
    form->BtnApply->Click();
    EXPECT_EQ((main->Flags & OPT_NOCHECK) != 0, checked);
    EXPECT_EQ(main->LabelNoChk->Visible, checked);
  }
}

TEST_F(Forms, EngOptionApplySetsTheDrivesBootModeOnEveryApply) {
  StartDrive({});
  TFormEngOption* form = ShowEngOption();
  form->CheckBoxBootRewrite->Checked = true;
  form->BtnApply->Click();
  EXPECT_EQ(Received("FF 00 04 00 00 01"), 1);
  EXPECT_TRUE(main->Flags & OPT_BOOT_REWRITE);
  EXPECT_TRUE(main->LabelBootRewrite->Visible);
  // The second Apply changes nothing on the form, yet the command is sent again: the form does not
  // skip a mode that is already set.
  form->BtnApply->Click();
  EXPECT_EQ(Received("FF 00 04 00 00 01"), 2);

  form->CancelBtn->Click();
  form = ShowEngOption();
  EXPECT_TRUE(form->CheckBoxBootRewrite->Checked) << "the drive now reports the mode";
  form->CheckBoxBootRewrite->Checked = false;
  // OK does what Apply does and then closes the form. The last byte of the command is now 00,
  // which switches the mode off.
  form->OKBtn->Click();
  EXPECT_EQ(Received("FF 00 04 00 00 00"), 1);
  EXPECT_FALSE(main->Flags & OPT_BOOT_REWRITE);
  EXPECT_FALSE(form->Visible);
}

TEST_F(Forms, EngOptionRefreshShowsTheThreeChecksums) {
  StartDrive({"--checksums", "0005,0A05,1234"});
  TFormEngOption* form = ShowEngOption();
  form->BtnRefresh->Click();
  // The values are shown in hex with at least two digits: 0005 becomes 05, 0A05 becomes A05, and
  // 1234 is shown whole.
  EXPECT_EQ(form->EditProgram->Text.ToUtf8(), "05");
  EXPECT_EQ(form->EditBoot->Text.ToUtf8(), "A05");
  EXPECT_EQ(form->EditParam->Text.ToUtf8(), "1234");
  EXPECT_TRUE(backend->Boxes.empty());
}

TEST_F(Forms, EngOptionRejectedRefreshShowsCommandErrorAndKeepsTheEdits) {
  // The simulator refuses only the second checksum command, so the first refresh fills the edits
  // and the second has something to preserve.
  StartDrive({"--checksums", "0005,0A05,1234", "--fail", "FF0003@2"});
  TFormEngOption* form = ShowEngOption();
  form->BtnRefresh->Click();
  ASSERT_TRUE(backend->Boxes.empty());
  form->BtnRefresh->Click();
  ExpectOneSystemError("Command Error");
  // The log holds the refused command too, so the count covers both refreshes.
  EXPECT_EQ(Received("FF 00 03"), 2);
  EXPECT_EQ(form->EditProgram->Text.ToUtf8(), "05");
  EXPECT_EQ(form->EditBoot->Text.ToUtf8(), "A05");
  EXPECT_EQ(form->EditParam->Text.ToUtf8(), "1234");
}

TEST_F(Forms, EngOptionRejectedApplyLeavesTheMainWindowAsItWasAndOkStillCloses) {
  StartDrive({"--fail", "FF0004"});
  main->Flags = OPT_F_SUFFIX | OPT_LIVE;
  // Writing Flags directly does not refresh the labels. Without this call the suffix label checked
  // below would not reflect the starting options.
  main->UpdateOptionIndicators();
  TFormEngOption* form = ShowEngOption();
  form->ChkNoCheck->Checked = true;
  // Item 0 would clear the suffix bit if the apply went through, so the unchanged flags below show
  // that the main window is written only after the drive has accepted the command.
  form->RadioGroupFwDrvOption->ItemIndex = 0;
  form->OKBtn->Click();
  ExpectOneSystemError("Set Download Mode Command Error");
  EXPECT_EQ(Received("FF 00 04"), 1);
  EXPECT_EQ(main->Flags, OPT_F_SUFFIX | OPT_LIVE);
  EXPECT_FALSE(main->LabelNoChk->Visible);
  EXPECT_TRUE(main->LabelForceSuffix->Visible);
  EXPECT_TRUE(form->Flags & OPT_NOCHECK) << "the copy keeps the rebuilt bits";
  EXPECT_FALSE(form->Visible);

  form = ShowEngOption();
  EXPECT_EQ(form->Flags, OPT_F_SUFFIX | OPT_LIVE) << "a new display copies the main window again";
  EXPECT_FALSE(form->ChkNoCheck->Checked);
  EXPECT_EQ(form->RadioGroupFwDrvOption->ItemIndex, 1);
}

TEST_F(Forms, EngOptionCancelSendsAndWritesNothing) {
  StartDrive({});
  main->Flags = OPT_F_NONSUFFIX;
  TFormEngOption* form = ShowEngOption();
  // Counted after the display, because showing the form already sends the mode query. Only what
  // the edits and Cancel might add is of interest.
  size_t commands = sim->LogLines().size();
  form->ChkNoCheck->Checked = true;
  form->CheckBoxBootRewrite->Checked = true;
  form->RadioGroupFwDrvOption->ItemIndex = 1;
  form->CancelBtn->Click();
  EXPECT_FALSE(form->Visible);
  EXPECT_EQ(sim->LogLines().size(), commands);
  EXPECT_EQ(main->Flags, OPT_F_NONSUFFIX);
}

// While a download runs the worker owns the drive: the form sends nothing
// and answers as a refusing drive would.
TEST_F(Forms, EngOptionSendsNothingWhileADownloadRuns) {
  StartDrive({"--download-mode", "0001", "--checksums", "0005,0A05,1234"});
  main->Flags = OPT_F_SUFFIX;
  main->Busy = 1;
  // Counted before the display this time, so the mode query that showing the form normally sends
  // is covered as well.
  size_t commands = sim->LogLines().size();
  TFormEngOption* form = ShowEngOption();
  // The drive would report 0001, which checks the box in an idle program. Clear here means it was
  // not asked.
  EXPECT_FALSE(form->CheckBoxBootRewrite->Checked);
  form->BtnRefresh->Click();
  ExpectOneSystemError("Command Error");
  EXPECT_TRUE(form->EditProgram->Text.IsEmpty());
  // ExpectOneSystemError requires exactly one box in the list, so the one already checked is
  // removed before the next is provoked.
  backend->Boxes.clear();
  form->RadioGroupFwDrvOption->ItemIndex = 0;
  form->BtnApply->Click();
  ExpectOneSystemError("Set Download Mode Command Error");
  EXPECT_EQ(main->Flags, OPT_F_SUFFIX);
  EXPECT_EQ(sim->LogLines().size(), commands);

  main->Busy = 0;
  backend->Boxes.clear();
  // The same open form works again once Busy is 0, so the refusal is decided at each click and not
  // when the form is shown.
  form->BtnRefresh->Click();
  EXPECT_EQ(form->EditProgram->Text.ToUtf8(), "05");
}

// An index that enumeration did not record names no drive: nothing is
// sent, and the form shows what a refusing drive would give.
TEST_F(Forms, EngOptionOnAnUnrecordedDriveIndexSendsNothing) {
  StartDrive({"--download-mode", "0101"});
  // Only index 0 was recorded. That drive reports mode 0101, so falling back to it would check the
  // box and add to its log, and both are checked below.
  main->CurDrive = 1;
  main->Flags = OPT_F_NONSUFFIX;
  size_t commands = sim->LogLines().size();
  TFormEngOption* form = ShowEngOption();
  EXPECT_EQ(form->CurDrive, 1);
  EXPECT_FALSE(form->CheckBoxBootRewrite->Checked);
  form->BtnRefresh->Click();
  ExpectOneSystemError("Command Error");
  backend->Boxes.clear();
  form->BtnApply->Click();
  ExpectOneSystemError("Set Download Mode Command Error");
  EXPECT_EQ(main->Flags, OPT_F_NONSUFFIX);
  EXPECT_EQ(sim->LogLines().size(), commands);
}

TEST_F(Forms, EngOptionWithoutAnyDriveRefusesRefreshAndApply) {
  ASSERT_EQ(AtapiLib->SearchDrives(), 0);
  // A row with no drive behind it, as in the F8 placeholder test. CurDrive stays 0, an index that
  // the empty enumeration did not record.
  main->ListViewDrvInfo->Items->Insert(0);
  main->Flags = OPT_NOCHECK;
  TFormEngOption* form = ShowEngOption();
  EXPECT_EQ(form->CurDrive, 0);
  EXPECT_TRUE(form->ChkNoCheck->Checked);
  EXPECT_FALSE(form->CheckBoxBootRewrite->Checked);
  form->BtnRefresh->Click();
  ExpectOneSystemError("Command Error");
  backend->Boxes.clear();
  // Clearing the box asks for a real change, so the OPT_NOCHECK still set afterwards shows that
  // the refused OK wrote nothing, although it did close the form.
  form->ChkNoCheck->Checked = false;
  form->OKBtn->Click();
  ExpectOneSystemError("Set Download Mode Command Error");
  EXPECT_EQ(main->Flags, OPT_NOCHECK);
  EXPECT_FALSE(form->Visible);
}

}  // namespace
