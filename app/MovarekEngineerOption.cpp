#include "MovarekEngineerOption.h"

#include "MovarekMain.h"

TFormEngOption* FormEngOption = nullptr;

namespace {

enum : int { kItemNone = 0, kItemSuffix = 1, kItemNonSuffix = 2 };

// The bits the form rebuilds; the others are the main window's.
constexpr uint32_t kFormBits = OPT_NOCHECK | OPT_BOOT_REWRITE | OPT_F_SUFFIX | OPT_F_NONSUFFIX;

// A big-endian 16-bit value of a reply, as "%02X" shows it.
UnicodeString ChecksumText(const uint8_t* reply, int offset) {
  AnsiString text;
  text.sprintf("%02X", static_cast<unsigned>(reply[offset] << 8 | reply[offset + 1]));
  return text;
}

}  // namespace

TFormEngOption::TFormEngOption(TComponent* Owner) : TForm(Owner) { LoadDefinition("FormEngOption.dfm"); }

void TFormEngOption::BindComponents(TFormBinder& b) {
  b.Field("OKBtn", OKBtn);
  b.Field("CancelBtn", CancelBtn);
  b.Field("GroupBox1", GroupBox1);
  b.Field("ChkNoCheck", ChkNoCheck);
  b.Field("CheckBoxBootRewrite", CheckBoxBootRewrite);
  b.Field("RadioGroupFwDrvOption", RadioGroupFwDrvOption);
  b.Field("BtnApply", BtnApply);
  b.Field("GroupBox2", GroupBox2);
  b.Field("Label1", Label1);
  b.Field("Label2", Label2);
  b.Field("Label3", Label3);
  b.Field("EditProgram", EditProgram);
  b.Field("BtnRefresh", BtnRefresh);
  b.Field("EditBoot", EditBoot);
  b.Field("EditParam", EditParam);
  b.Event("FormShow", this, &TFormEngOption::FormShow);
  b.Event("BtnRefreshClick", this, &TFormEngOption::BtnRefreshClick);
  b.Event("BtnApplyClick", this, &TFormEngOption::BtnApplyClick);
  b.Event("OKBtnClick", this, &TFormEngOption::OKBtnClick);
  b.Event("CancelBtnClick", this, &TFormEngOption::CancelBtnClick);
}

// The worker owns the drives while a download runs, and an index that the
// last enumeration did not record names no drive: the form then sends
// nothing and shows what a refusing drive would give.
bool TFormEngOption::MayCommandDrive() const { return !MainForm->Busy && CurDrive < DriveCount; }

void TFormEngOption::ShowError(const char* text) { MessageBoxA(Handle, text, "Error", MB_OK); }

void TFormEngOption::FormShow(TObject*) {
  Left = MainForm->Left + MainForm->Width;
  Top = MainForm->Top;
  CurDrive = MainForm->CurDrive;
  Flags = MainForm->Flags;
  ChkNoCheck->Checked = (Flags & OPT_NOCHECK) != 0;
  // The drive's own mode, not the copy's bit.
  CheckBoxBootRewrite->Checked = DriveBootRewriteOn();
  RadioGroupFwDrvOption->ItemIndex = kItemNone;
  if (Flags & OPT_F_SUFFIX) {
    RadioGroupFwDrvOption->ItemIndex = kItemSuffix;
  } else if (Flags & OPT_F_NONSUFFIX) {
    RadioGroupFwDrvOption->ItemIndex = kItemNonSuffix;
  }
}

bool TFormEngOption::DriveBootRewriteOn() {
  if (!MayCommandDrive()) return false;
  uint8_t reply[SCRATCH_BUFFER_SIZE] = {};
  return AtapiLib->GetDownloadMode(CurDrive, reply) == CMD_OK && (reply[0] != 0 || reply[1] != 0);
}

void TFormEngOption::BtnRefreshClick(TObject*) {
  uint8_t reply[SCRATCH_BUFFER_SIZE] = {};
  if (!MayCommandDrive() || AtapiLib->ReadChecksums(CurDrive, reply) != CMD_OK) {
    ShowError("Command Error");
    return;
  }
  EditProgram->Text = ChecksumText(reply, 0);
  EditBoot->Text = ChecksumText(reply, 2);
  EditParam->Text = ChecksumText(reply, 4);
}

void TFormEngOption::BtnApplyClick(TObject*) {
  Flags &= ~(OPT_NOCHECK | OPT_BOOT_REWRITE);
  if (ChkNoCheck->Checked) Flags |= OPT_NOCHECK;
  if (CheckBoxBootRewrite->Checked) Flags |= OPT_BOOT_REWRITE;
  if (!MayCommandDrive() || FwLib->ApplyDownloadMode(CurDrive, static_cast<uint16_t>(Flags)) != CMD_OK) {
    ShowError("Set Download Mode Command Error");
    return;
  }
  Flags &= ~(OPT_F_SUFFIX | OPT_F_NONSUFFIX);
  if (RadioGroupFwDrvOption->ItemIndex == kItemSuffix) Flags |= OPT_F_SUFFIX;
  if (RadioGroupFwDrvOption->ItemIndex == kItemNonSuffix) Flags |= OPT_F_NONSUFFIX;
  // The rest of the word may have changed since the form was shown (another
  // image loaded): writing the old copy back would undo that.
  MainForm->Flags = (MainForm->Flags & ~kFormBits) | (Flags & kFormBits);
  MainForm->UpdateOptionIndicators();
}

// Closes also after a failed Apply, once its message was seen.
void TFormEngOption::OKBtnClick(TObject* Sender) {
  BtnApplyClick(Sender);
  Close();
}

void TFormEngOption::CancelBtnClick(TObject*) { Close(); }
