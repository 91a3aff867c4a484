// The preparation: everything before the first download command.
#include "MovarekMain.h"

void TMainForm::FormCreate(TObject*) {
  if (creation_ == TCreation::Prepare) PrepareRun();
}

void TMainForm::PrepareRun() {
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  RetryCount = 0;
  RebootRequest = 0;
  Language = SysFun->GetLanguageIndex();
  InitMainWindow();
  // Before anything reaches a drive, the exit-code file or the trace log:
  // those belong to the run that holds the claim.
  TSoleRun claim = SysFun->ClaimSoleRun();
  if (claim != TSoleRun::Held) {
    ShowClaimRefusal(claim);
    EndProcess(EXIT_NG);
    return;
  }
  InitDefaults();
  AutorunMode = FileExists(FwFileName) ? 1 : 0;
  ParseCommandLine();
  Flags |= OPT_OEM_MODE;
  LabelCopyprotect->Visible = false;
  DriveCountAtStart = RefreshDriveList();

  if (IsAutomaticRun() && State != RES_DRIVE_NOT_FOUND) {
    WriteLog("P1");
    State = RES_FILE_NOT_OPENED;
    AutorunMode = 1;
    if (LoadFirmwareFile(FwFileName) == 1) {
      WriteLog("P3");
      State = RES_NO_DRIVE;
      RunCompatibilityPass(DriveCountAtStart);
      ShowTargetDrive();
    }
  }
  UpdateOptionIndicators();
  ButtonOption->Visible = false;

  UnicodeString startDir = GetCurrentDir();
  // Without its log folders or its exit-code file the tool cannot report
  // an outcome; it must not wait for a timer that nothing arms.
  try {
    CreateLogFolders();
  } catch (Exception& e) {
    Application->ShowException(&e);
    EndProcess(EXIT_NG);
    return;
  }
  ExitCodeFile = fopen(AnsiString(ExitCodeFileName).c_str(), "w+");
  if (!ExitCodeFile) {
    EndProcess(EXIT_NG);
    return;
  }
  SetCurrentDir(startDir);
  ForceCurrentDirectory = true;

  if ((AutorunMode == 1 || FileFromCmdLine == 1) && State != RES_NEED) {
    ReportState(State);
    EndWithExitCode(EXIT_NG);
  } else if (AutorunMode == 0) {
    ReportState(RES_FILE_NOT_OPENED);
    EndWithExitCode(EXIT_NG);
  } else {
    AutoFwFileName = FwFileName;
    TimerAutorun->Enabled = true;
  }
}
