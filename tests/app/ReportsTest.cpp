// Status words, the acceptance rule, state reports and the compatibility pass.
#include "FirmwareImage.h"
#include "MainWindowFixture.h"
#include "TestFiles.h"

namespace {

using Reports = MainWindowTest;

// Each code is judged twice, first with no option bits and then with both version bits set. Code 1
// is accepted either way; 10 and 11 turn from a plain word and acceptance into an (NG) word and
// refusal. The other codes are refused in both rounds, whether they have a word or not.
TEST_F(Reports, StatusWordsAndAcceptanceByCode) {
  struct {
    int32_t code;
    const char* clear;
    const char* ng;
    bool acceptedClear;
    bool acceptedNg;
  } cases[] = {
      {-1, "", "", false, false},
      {0, "", "", false, false},
      {1, "(NEED)", "(NEED)", true, true},
      {2, "(NG)DMA MODE", "(NG)DMA MODE", false, false},
      {3, "(NG)REGISTRY", "(NG)REGISTRY", false, false},
      {4, "(NG)REMOVE DISC", "(NG)REMOVE DISC", false, false},
      {5, "(NG)NO DRIVE", "(NG)NO DRIVE", false, false},
      {6, "", "", false, false},
      {7, "(NG)OEM", "(NG)OEM", false, false},
      {8, "(NG)MODEL NAME", "(NG)MODEL NAME", false, false},
      {9, "", "", false, false},
      {10, "OLD VERSION", "(NG)OLD VERSION", true, false},
      {11, "SAME VERSION", "(NG)SAME VERSION", true, false},
      {12, "", "", false, false},
      {13, "", "", false, false},
      {14, "", "", false, false},
      {15, "(NG)FAIL", "(NG)FAIL", false, false},
      {16, "", "", false, false},
      {17, "(OK)COMPLETE", "(OK)COMPLETE", false, false},
      {18, "", "", false, false},
  };
  for (const auto& c : cases) {
    form->Flags = 0;
    EXPECT_EQ(form->StatusWord(c.code).str(), c.clear) << c.code;
    EXPECT_EQ(form->IsAccepted(c.code), c.acceptedClear) << c.code;
    form->Flags = OPT_OLD_VER_NG | OPT_SAME_VER_NG;
    EXPECT_EQ(form->StatusWord(c.code).str(), c.ng) << c.code;
    EXPECT_EQ(form->IsAccepted(c.code), c.acceptedNg) << c.code;
  }
}

// The order matters: the value indexes the flags array in the report test, so Live (1) must meet
// OPT_LIVE and Quiet (3) OPT_QUIET.
enum class Run { Plain, Live, Test, Quiet };

// What one code must cause in one kind of run. A null message means that no message form appears
// at all, and a null marker that the log stays without a line.
struct ReportCase {
  int32_t code;
  Run run;
  const char* message;  // nullptr: none
  const char* marker;   // nullptr: none
  bool closes;
  bool ejects;
};

// The same code can end differently by run. Code 14 shows its message in a plain and a quiet run
// but closes the window in a live one, with E6 logged each time; code 13 keeps its message for the
// plain run and closes in the test and quiet runs.
TEST_F(Reports, EachCodeReportsByKindOfRun) {
  const ReportCase cases[] = {
      {4, Run::Plain, "Remove the Disc in the Drive !!", nullptr, false, true},
      {4, Run::Live, nullptr, "E4", true, false},
      {5, Run::Plain, "Can't Find Suitable Drive for F/W", nullptr, false, false},
      {5, Run::Test, nullptr, "E2", true, false},
      {5, Run::Quiet, "Can't Find Suitable Drive for F/W", nullptr, false, false},
      {7, Run::Live, "This Firmware is not compatible with the \nselected drive.Contact your system\nmanufacturer for "
                     "information on firmware \nupdates available for this drive.",
       nullptr, false, false},
      {12, Run::Plain, "This Firmware is not compatible with the \nselected drive.Contact your system\nmanufacturer for "
                       "information on firmware \nupdates available for this drive.",
       nullptr, false, false},
      {8, Run::Live, "This Firmware is not compatible\n with the selected drive.", nullptr, false, false},
      {9, Run::Plain, "File Not Opened!!", nullptr, false, false},
      {9, Run::Live, nullptr, nullptr, false, false},
      {9, Run::Quiet, nullptr, nullptr, false, false},
      {10, Run::Plain, " Old Version Opened!!", nullptr, false, false},
      {10, Run::Test, nullptr, nullptr, false, false},
      {11, Run::Plain, " Same Version Opened!!", nullptr, false, false},
      {11, Run::Quiet, nullptr, nullptr, false, false},
      {13, Run::Plain, "File Not Opened!!", "E1", false, false},
      {13, Run::Test, nullptr, "E1", true, false},
      {13, Run::Quiet, nullptr, "E1", true, false},
      {14, Run::Plain, "Flash Cmd Fail!!", "E6", false, false},
      {14, Run::Live, nullptr, "E6", true, false},
      {14, Run::Quiet, "Flash Cmd Fail!!", "E6", false, false},
      {1, Run::Plain, nullptr, nullptr, false, false},
      {6, Run::Live, nullptr, nullptr, false, false},
      {15, Run::Plain, nullptr, nullptr, false, false},
      {16, Run::Plain, nullptr, nullptr, false, false},
      {17, Run::Plain, nullptr, nullptr, false, false},
  };
  StartDrives({{"--disc"}});
  // The loop sets CurDrive to 0 and reads the commands of sims[0], so exactly this one drive has
  // to be found first.
  ASSERT_EQ(AtapiLib->SearchDrives(), 1);
  TForm* previousMain = Application->MainForm;
  Application->MainForm = form;  // a close would end the application
  for (const auto& c : cases) {
    const uint32_t flags[] = {0, OPT_LIVE, OPT_TEST, OPT_QUIET};
    form->Flags = flags[static_cast<int>(c.run)];
    // The log of every kind of run goes to the working directory here.
    form->FileFromCmdLine = 1;
    form->CurDrive = 0;
    backend->Forms.clear();
    Application->Terminated = false;
    // WriteLog appends, so a file left by the previous case would add its marker to this one's.
    std::remove(Path("MOVAREK.TMP").c_str());
    // The simulated drive's log grows over all cases. Without this count, the eject of the first
    // row could be taken for one by a later row that sends no command.
    size_t commandsBefore = sims[0]->LogLines().size();
    form->ReportState(c.code);
    std::string name = std::to_string(c.code) + " run " + std::to_string(static_cast<int>(c.run));
    EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << name;
    EXPECT_EQ(TraceLog(), c.marker ? std::vector<std::string>{c.marker} : std::vector<std::string>{}) << name;
    EXPECT_EQ(Application->Terminated, c.closes) << name;
    auto commands = sims[0]->LogLines();
    // 1B is the SCSI START STOP UNIT command, and 02 in its fifth byte asks for the tray to open.
    // It must be both new and the last command sent.
    bool ejected = commands.size() > commandsBefore && commands.back().rfind("1B 00 00 00 02 00", 0) == 0;
    EXPECT_EQ(ejected, c.ejects) << name;
  }
  // Undone before TearDown deletes the form, so the application is not left with a deleted main
  // form or marked as terminated for the next test.
  Application->MainForm = previousMain;
  Application->Terminated = false;
}

// With a checked row the refusal keeps the size at 1024; once the row is unchecked, the next
// refusal sets it to 0 and the caption back to "Not Open".
TEST_F(Reports, RefusalResetsTheFileDisplayOnlyWhenNothingIsChecked) {
  form->ListViewDrvInfo->Items->Add()->Checked = true;
  form->FwFileSize = 1024;
  form->ReportState(RES_NO_DRIVE);
  EXPECT_EQ(form->FwFileSize, 1024);
  form->ListViewDrvInfo->Items->Item[0]->Checked = false;
  form->ReportState(RES_MODEL_NAME);
  EXPECT_EQ(form->FwFileSize, 0);
  EXPECT_EQ(form->StaticTextDnFileInfo->Caption.ToUtf8(), "Not Open");
}

// Sets the stage for RunCompatibilityPass without opening an image file: the drives are listed and
// the image's identity is written straight into the form.
class Pass : public MainWindowTest {
 protected:
  void ListDrives(const std::vector<std::vector<std::string>>& drives) {
    StartDrives(drives);
    form->DriveCountAtStart = form->RefreshDriveList();
    // The starting state matters: a pass that accepts no drive leaves it as it is, and one that
    // accepts a drive moves it to RES_NEED.
    form->State = RES_NO_DRIVE;
    // Model holds 8 characters of vendor and 16 of product, padded with blanks. Exactly 24 and 4
    // bytes are copied, without a terminating zero.
    std::memcpy(form->FwIdent.Model, "QV      DVD-RW DRIVE    ", 24);
    std::memcpy(form->FwIdent.Revision, "1.10", 4);
  }
  bool Checked(int i) { return form->ListViewDrvInfo->Items->Item[i]->Checked; }
};

// One drive differs from the image in vendor and the other in product, so both would need the
// check to be off to be accepted.
TEST_F(Pass, NoCheckAcceptsEveryDrive) {
  ListDrives({{"--vendor", "AAA"}, {"--product", "OTHER"}});
  form->Flags = OPT_NOCHECK;
  form->RunCompatibilityPass(form->DriveCountAtStart);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Checked(i));
    EXPECT_EQ(Cell(i, 2), "(NEED)");
    EXPECT_EQ(form->DriveSelected[i], 1);
  }
  EXPECT_EQ(form->State, RES_NEED);
}

TEST_F(Pass, SameVersionIsAcceptedUnlessRefusedByItsBit) {
  ListDrives({{"--revision", "1.10"}});
  form->RunCompatibilityPass(1);
  EXPECT_TRUE(Checked(0));
  EXPECT_EQ(Cell(0, 2), "SAME VERSION");
  form->Flags = OPT_SAME_VER_NG;
  // Put back to the value ListDrives gave it, so that the last check can tell whether the refused
  // pass touched it.
  form->State = RES_NO_DRIVE;
  form->RunCompatibilityPass(1);
  EXPECT_FALSE(Checked(0));
  EXPECT_EQ(Cell(0, 2), "(NG)SAME VERSION");
  // The new word enters at column 2 and pushes the earlier one to column 3.
  EXPECT_EQ(Cell(0, 3), "SAME VERSION") << "a second pass adds a second word";
  EXPECT_EQ(form->State, RES_NO_DRIVE);
}

TEST_F(Pass, RefusedThenAcceptedPutsTheTargetOnTheSecondDrive) {
  // The first drive fails on its model; the second has the image's model and revision 1.00 against
  // the image's 1.10, so it needs the update.
  ListDrives({{"--product", "OTHER DRIVE"}, {"--revision", "1.00"}});
  form->RunCompatibilityPass(2);
  EXPECT_FALSE(Checked(0));
  EXPECT_EQ(Cell(0, 2), "(NG)MODEL NAME");
  EXPECT_EQ(form->DriveResult[0], RES_MODEL_NAME);
  EXPECT_TRUE(Checked(1));
  EXPECT_EQ(Cell(1, 2), "(NEED)");
  EXPECT_EQ(form->State, RES_NEED);
  form->ShowTargetDrive();
  EXPECT_EQ(form->CurDrive, 1);
  // The 24-character model keeps its four padding blanks, and one more separates it from the
  // revision.
  EXPECT_EQ(form->LabelTarDrvInfo->Caption.ToUtf8(), "QV      DVD-RW DRIVE     1.00");
  EXPECT_EQ(form->LabelCurVerInfo->Caption.ToUtf8(), "1.00");
}

// In state RES_FILE_NOT_OPENED there is nothing to compare with, so the pass notes the BOOT
// revision in DriveInBoot but leaves result, check mark, selection and status column alone.
TEST_F(Pass, WithoutImageOnlyBootStateIsRefreshed) {
  ListDrives({{"--revision", "BOOT"}});
  form->ListViewDrvInfo->Items->Item[0]->Checked = true;
  form->DriveSelected[0] = 1;
  form->State = RES_FILE_NOT_OPENED;
  form->RunCompatibilityPass(1);
  EXPECT_EQ(form->DriveInBoot[0], 1);
  EXPECT_EQ(form->DriveResult[0], RES_NONE);
  EXPECT_TRUE(Checked(0));
  EXPECT_EQ(form->DriveSelected[0], 1);
  EXPECT_EQ(Cell(0, 2), "");
}

TEST_F(Pass, SearchAfterNoDriveJudgesTheEmptySlot) {
  form->RefreshDriveList();  // no drive: the message row
  // The message row occupies row 0 although no drive stands behind it, and the pass judges slot 0
  // all the same. Zeroing the slot makes sure that its model differs from the image's.
  std::memset(&form->Drives[0], 0, sizeof(DriveIdent));
  WriteFile(Path("image.bin"), MakeFirmwareImage(ImageSpec{}));
  // The scripted dialog's answer. The bare name is enough because the fixture made the test's
  // folder the working directory.
  backend->DialogAnswers.push_back(UnicodeString(u"image.bin"));
  form->SpeedButtonSearchClick(form);
  EXPECT_EQ(form->DriveResult[0], RES_MODEL_NAME);
  EXPECT_FALSE(Checked(0));
  EXPECT_EQ(form->State, RES_NO_DRIVE);
  EXPECT_EQ(Messages().back(), "Can't Find Suitable Drive for F/W");
  EXPECT_EQ(form->FormStyle, fsStayOnTop);
}

TEST_F(Pass, SearchDoesNothingWhileBusy) {
  form->Busy = 1;
  // Set beforehand so that a handler that got past the busy check and changed the style would be
  // noticed.
  form->FormStyle = fsStayOnTop;
  form->SpeedButtonSearchClick(form);
  EXPECT_TRUE(backend->Dialogs.empty());
  EXPECT_EQ(form->FormStyle, fsStayOnTop);
}

}  // namespace
