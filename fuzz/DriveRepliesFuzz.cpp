// A drive's replies through the system's real transport (the ASPI route
// of the command service) from a drive whose answers are the input: the
// identity read, the compatibility judgement, the disc test, the download
// mode and the checksums of the engineer's form.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "FuzzMainForm.h"
#include "MovarekEngineerOption.h"
#include "RecordingDrive.h"
#include "Require.h"

namespace {

// Every vendor command but the download chunk carries the guard byte, and
// every command is of a length the drive accepts.
void CheckCommands(const std::vector<SentCommand>& sent) {
  for (const SentCommand& command : sent) {
    Require(command.cdb.size() == CDB6_LENGTH || command.cdb.size() == CDB12_LENGTH,
            "a command block is 6 or 12 bytes");
    if (command.cdb[0] == 0xFF && !IsDownloadChunk(command.cdb))
      Require(command.cdb[11] == VENDOR_GUARD_BYTE, "a vendor command carries its guard byte");
  }
}

void CheckIdentity(const DriveIdent& ident) {
  for (size_t i = 0; i < sizeof ident.OemCode && ident.OemCode[i]; ++i) {
    Require(!std::islower(static_cast<unsigned char>(ident.OemCode[i])), "an OEM code is upper case");
  }
}

TFormEngOption& EngineerForm() {
  static auto* form = new TFormEngOption(Application);
  return *form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMainForm& form = FuzzMainForm();
  ForgetShownForms();
  RecordingDrive& drive = RecordingDrive::Install();
  drive.Reset(data, size);
  std::memset(&form.Drives[0], 0, sizeof form.Drives[0]);
  form.ListViewDrvInfo->Items->Clear();
  if (form.ReadDriveIdent(0) == 1) {
    CheckIdentity(form.Drives[0]);
    form.AddDriveRow(FixedText(form.Drives[0].Model, 24), FixedText(form.Drives[0].Revision, 4));
    form.RunCompatibilityPass(1);
    Require(form.DriveSelected[0] == (form.IsAccepted(form.DriveResult[0]) ? 1 : 0),
            "a drive is selected exactly when it is accepted");
  }
  int32_t loaded = FwLib->CheckDiscLoaded(0, RES_NEED);
  Require(loaded == RES_NEED || loaded == RES_REMOVE_DISC, "the disc test gives the code or asks for the disc out");
  TFormEngOption& engineer = EngineerForm();
  engineer.CurDrive = 0;
  engineer.Flags = form.Flags;
  engineer.FormShow(nullptr);
  engineer.BtnRefreshClick(nullptr);
  engineer.BtnApplyClick(nullptr);
  CheckCommands(drive.sent);
  return 0;
}
