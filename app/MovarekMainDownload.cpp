// The start of a download run and its end.
#include "MovarekMain.h"
#include "MovarekThread.h"

namespace {

const TextSet kNoSelectedDrive = {u"선택된 드라이브가 없습니다.", u"沒有選擇光碟機", u"没有选择光驱", u"No Seleted Drive!!"};
const TextSet kRescan = {u"드라이브를 재검색합니다.", u"光碟機尋找中..", u"正在扫描光驱", u"Scanning for drives..."};

constexpr DWORD kQuietClosePause = 2000;
constexpr DWORD kVerifyPause = 1000;
constexpr DWORD kRescanPause = 1500;
// With kRescanPause before each scan, a failed run waits at most 2 x 1500 = 3000 in these pauses.
constexpr int kRescans = 2;

}  // namespace

void TMainForm::TimerAutorunTimer(TObject* Sender) {
  // Stopped first, so the timer fires once and cannot press the button again during the run.
  TimerAutorun->Enabled = false;
  SpeedButtonDownClick(Sender);
}

// Passes over the rows three times: refuse a ticked drive that does not suit the image, refuse a
// loaded disc, then start the worker. A row's index is the drive's index, and CurDrive follows
// each loop so that later calls work on the row in hand.
void TMainForm::SpeedButtonDownClick(TObject*) {
  if (Busy == 1) return;
  if (State == RES_NO_DRIVE) {
    TimerAutorun->Enabled = false;
    ReportState(RES_FILE_NOT_OPENED);
    return;
  }
  WriteLog("P4");
  TListItems* items = ListViewDrvInfo->Items;
  for (int i = 0; i < items->Count; ++i) {
    CurDrive = static_cast<uint8_t>(i);
    // Without an image this check is skipped, and the third loop reports the missing file instead.
    if (!IsAccepted(DriveResult[i]) && items->Item[i]->Checked && FwFileSize != 0) {
      InsertStatusWord(i, StatusWord(DriveResult[i]));
      ReportState(RES_MODEL_NAME);
      return;
    }
  }
  for (int i = 0; i < items->Count; ++i) {
    CurDrive = static_cast<uint8_t>(i);
    if ((Flags & OPT_TEST) || DriveInBoot[i] != 0 || !items->Item[i]->Checked) continue;
    if (FwLib->CheckDiscLoaded(CurDrive, DriveResult[i]) == RES_REMOVE_DISC) {
      ReportState(RES_REMOVE_DISC);
      EndWithExitCode(EXIT_NG);
      return;
    }
  }
  // Tells "nothing ticked" from "ticked, but no image": the message and exit code at the end are
  // for the first case alone.
  bool checkedItemMet = false;
  for (int i = 0; i < items->Count; ++i) {
    CurDrive = static_cast<uint8_t>(i);
    if (!items->Item[i]->Checked) continue;
    checkedItemMet = true;
    if (FwFileSize != 0) {
      // Set before the worker exists, so a second click or a close is already refused. The capture
      // and the hourglass cursor are undone in DownloadThreadDone.
      Busy = 1;
      WriteLog("P5");
      SetCapture(Application->Handle);
      Screen->Cursor = crHourGlass;
      KillInterferingProcesses();
      StartDownloadThread();
      // One worker is started, for the first ticked row: with rows 1 and 2 ticked, CurDrive stays
      // 1.
      break;
    }
    ReportState(RES_FILE_OPEN_FAIL);
  }
  if (checkedItemMet) return;
  ShowLocalizedMessage(kNoSelectedDrive);
  EndWithExitCode(EXIT_NG);
}

void TMainForm::KillInterferingProcesses() {
  SysFun->KillProcess("directcd.exe");
  SysFun->KillProcess("Quennard.exe");
}

void TMainForm::StartDownloadThread() {
  // Created suspended, so that all its fields are filled in before Resume lets it run.
  auto* worker = new TThreadDown(true);
  worker->Flags = Flags;
  worker->CurDrive = CurDrive;
  worker->FwFileName = IsAutomaticRun() ? AutoFwFileName : FwFileName;
  worker->FwFileSize = FwFileSize;
  worker->Image = FwImage;
  worker->CmdCount = CmdCount;
  worker->BlockKB = BlockKB;
  // The VCL calls OnTerminate in the main thread, so the handler may touch controls.
  worker->OnTerminate = MakeEvent(this, &TMainForm::DownloadThreadDone);
  worker->Resume();
}

// Every end of a run that ends the process goes through the exit-code
// file; none restarts the machine.
void TMainForm::DownloadThreadDone(TObject*) {
  Screen->Cursor = crDefault;
  ReleaseCapture();
  // Cleared before the branches below, because both Close and a repeated SpeedButtonDownClick are
  // refused while it is 1.
  Busy = 0;
  const int32_t result = ThreadResult;
  if (result == RES_FILE_OPEN_FAIL || result == RES_FLASH_CMD_FAIL) {
    ReportState(result);
    EndWithExitCode(EXIT_NG);
  } else if ((Flags & (OPT_LIVE | OPT_TEST)) || FileFromCmdLine == 1) {
    Close();
  } else if (Flags & OPT_QUIET) {
    if (result == RES_FAIL) {
      EndWithExitCode(EXIT_NG);
    } else {
      Pause(kQuietClosePause);
      Close();
    }
  } else if (AutorunMode == 0) {
    EndWithExitCode(EXIT_NG);
  } else if (result == RES_NEED) {
    // When the verification returns false it has already restarted the run or ended the tool, so
    // nothing is left to do here.
    if (!(Flags & OPT_VERIFY_RETRY) || VerifyDrivesAfterRun()) EndWithExitCode(EXIT_OK);
  } else if (!(Flags & OPT_VERIFY_RETRY) || RetryCount != 0 || !RescanAfterFailedRun()) {
    EndWithExitCode(EXIT_NG);
  }
}

// True when no drive runs its boot firmware after the run; otherwise the
// run is repeated once, and a second time ends the tool with 259.
bool TMainForm::VerifyDrivesAfterRun() {
  for (int i = 0; i < ListViewDrvInfo->Items->Count; ++i) {
    CurDrive = static_cast<uint8_t>(i);
    Pause(kVerifyPause);
    ReadDriveIdent(CurDrive);
    // Updated before any restart, so the repeated run skips the disc check for a drive still in
    // its boot firmware.
    DriveInBoot[i] = FwLib->IsBootRevision(Drives[i].Revision) ? 1 : 0;
    if (DriveInBoot[i] != 1) continue;
    if (RetryCount == 0) {
      RestartDownload();
    } else {
      EndWithExitCode(EXIT_NG);
    }
    return false;
  }
  return true;
}

// True when a rescan found the drives of the start again and the run was
// started anew.
bool TMainForm::RescanAfterFailedRun() {
  // Counted before scanning, so the one retry is used up even if neither scan finds the drives.
  Retried = 1;
  ++RetryCount;
  for (int attempt = 0; attempt < kRescans; ++attempt) {
    Pause(kRescanPause);
    ShowLocalizedMessage(kRescan);
    // Compares row counts, not identities: with 2 drives at the start, a scan that lists 1 leads
    // to another attempt.
    if (RefreshDriveList() == DriveCountAtStart) {
      ProgressBar->Position = 0;
      SpeedButtonDownClick(this);
      return true;
    }
  }
  return false;
}

void TMainForm::RestartDownload() {
  Retried = 1;
  ++RetryCount;
  ProgressBar->Position = 0;
  // Relies on Busy being 0 by now, as DownloadThreadDone leaves it; otherwise the click would
  // return at once.
  SpeedButtonDownClick(this);
}
