// The compatibility pass over the listed drives, and the image chooser.
#include "MovarekMain.h"

namespace {

// A row kept only to hold a drive's place: its identity was never read.
bool IsUnreadDrive(TListItem* item) { return item->SubItems->Count > 0 && item->SubItems->Strings[0].IsEmpty(); }

}  // namespace

// The caller sets State first: RES_NO_DRIVE when an image is loaded, RES_FILE_NOT_OPENED when not.
// One accepted drive raises State to RES_NEED and later refusals do not lower it. The count must
// not exceed the rows in the list.
void TMainForm::RunCompatibilityPass(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    CurDrive = static_cast<uint8_t>(i);
    DriveResult[i] = RES_NONE;
    DriveInBoot[i] = FwLib->IsBootRevision(Drives[i].Revision) ? 1 : 0;
    TListItem* item = ListViewDrvInfo->Items->Item[i];
    if (State != RES_FILE_NOT_OPENED) {
      if (!IsUnreadDrive(item)) {
        DriveResult[i] = FwLib->CheckCompatibility(Flags, Drives[i], FwIdent, OemFromVendorCmd, DriveInBoot[i]);
      }
      bool accepted = IsAccepted(DriveResult[i]);
      if (accepted) State = RES_NEED;
      DriveSelected[i] = accepted ? 1 : 0;
      item->Checked = accepted;
    }
    InsertStatusWord(i, StatusWord(DriveResult[i]));
  }
}

void TMainForm::ShowTargetText(uint8_t drive) {
  LabelTarDrvInfo->Caption =
      UnicodeString(FixedText(Drives[drive].Model, 24) + " " + FixedText(Drives[drive].Revision, 4));
}

// The first checked row wins and CurDrive stays on it. With no row checked the labels keep their
// text.
void TMainForm::ShowTargetDrive() {
  for (int j = 0; j < ListViewDrvInfo->Items->Count; ++j) {
    CurDrive = static_cast<uint8_t>(j);
    if (!ListViewDrvInfo->Items->Item[j]->Checked) continue;
    ShowTargetText(CurDrive);
    ShowDriveVersions(CurDrive);
    return;
  }
}

void TMainForm::SpeedButtonSearchClick(TObject*) {
  if (Busy) return;
  // A stay-on-top window could cover the file dialog, so the style is normal until the dialog is
  // done.
  FormStyle = fsNormal;
  if (OpenDialog1->Execute()) {
    FwFileName = OpenDialog1->FileName;
    State = LoadFirmwareFile(FwFileName) == 1 ? RES_NO_DRIVE : RES_FILE_NOT_OPENED;
    RunCompatibilityPass(ListViewDrvInfo->Items->Count);
    // RES_NEED brings no message. This comes before ShowTargetDrive because a report may blank the
    // version and file fields.
    ReportState(State);
    ShowTargetDrive();
  }
  FormStyle = fsStayOnTop;
}
