/*
 * Binds the main window to its definition, sets the idle state that a run starts from, and handles
 * closing and dragging. Busy links this code with the download: SpeedButtonDownClick sets it to 1,
 * FormClose refuses to close while it is 1, and DownloadThreadDone clears it before closing the
 * window or starting again. The globals are shared with the rest of the program.
 */
#include "MovarekMain.h"

TMainForm* MainForm = nullptr;
UnicodeString AutoFwFileName;
FILE* ExitCodeFile = nullptr;
int32_t ExitCode = 0;

static void WINAPI EndThisProcess(UINT exitCode) { ExitProcess(exitCode); }
// A replacement may return, so callers must leave their own function properly after the call, as
// RefreshDriveList does with its return 0.
void(WINAPI* EndProcess)(UINT exitCode) = &EndThisProcess;

// creation_ is set before LoadDefinition runs, so anything the load sets off can already read it.
TMainForm::TMainForm(TComponent* Owner, TCreation creation) : TForm(Owner), creation_(creation) {
  LoadDefinition("MainForm.dfm");
}

TMainForm::~TMainForm() = default;

void TMainForm::BindComponents(TFormBinder& b) {
  // The strings have to match the component names in MainForm.dfm; the compiler cannot check them,
  // so rename a component in both places.
  b.Field("TimerAutorun", TimerAutorun);
  b.Field("OpenDialog1", OpenDialog1);
  b.Field("ImageListSearchDownKr", ImageListSearchDownKr);
  b.Field("ImageListDown_en", ImageListDown_en);
  b.Field("ImageListSearch_en", ImageListSearch_en);
  b.Field("LabelCopyprotect", LabelCopyprotect);
  b.Field("ProgressBar", ProgressBar);
  b.Field("SpeedButtonDown", SpeedButtonDown);
  b.Field("LabelStatusInfo", LabelStatusInfo);
  b.Field("LabelStatus", LabelStatus);
  b.Field("LabelNewVer", LabelNewVer);
  b.Field("LabelCurVer", LabelCurVer);
  b.Field("LabelTarDrv", LabelTarDrv);
  b.Field("LabelTarDrvInfo", LabelTarDrvInfo);
  b.Field("LabelCurVerInfo", LabelCurVerInfo);
  b.Field("LabelNewVerInfo", LabelNewVerInfo);
  b.Field("LabelDnFile", LabelDnFile);
  b.Field("StaticTextDnFileInfo", StaticTextDnFileInfo);
  b.Field("SpeedButtonSearch", SpeedButtonSearch);
  b.Field("LabelSelDrv", LabelSelDrv);
  b.Field("SpeedButtonHelp", SpeedButtonHelp);
  b.Field("SpeedButtonExit", SpeedButtonExit);
  b.Field("Label2", Label2);
  b.Field("ImageMain", ImageMain);
  b.Field("ImageListHelp", ImageListHelp);
  b.Field("ImageListExit", ImageListExit);
  b.Field("LabelCaution1", LabelCaution1);
  b.Field("LabelCaution2", LabelCaution2);
  b.Field("LabelCaution3", LabelCaution3);
  b.Field("ButtonOption", ButtonOption);
  b.Field("LabelNoChk", LabelNoChk);
  b.Field("LabelBootRewrite", LabelBootRewrite);
  b.Field("LabelForceSuffix", LabelForceSuffix);
  b.Field("LabelForceNonSuffix", LabelForceNonSuffix);
  b.Field("Button1", Button1);
  b.Field("LabelForceFlash", LabelForceFlash);
  b.Field("ListViewDrvInfo", ListViewDrvInfo);
  b.Field("LabelNoReboot", LabelNoReboot);

  // Handler names are bound by string as well, and need the same care when one is renamed.
  b.Event("FormCreate", this, &TMainForm::FormCreate);
  b.Event("FormShow", this, &TMainForm::FormShow);
  b.Event("FormClose", this, &TMainForm::FormClose);
  b.Event("FormKeyDown", this, &TMainForm::FormKeyDown);
  b.Event("FormMouseDown", this, &TMainForm::FormMouseDown);
  b.Event("TimerAutorunTimer", this, &TMainForm::TimerAutorunTimer);
  b.Event("SpeedButtonDownClick", this, &TMainForm::SpeedButtonDownClick);
  b.Event("SpeedButtonDownMouseMove", this, &TMainForm::SpeedButtonDownMouseMove);
  b.Event("SpeedButtonSearchClick", this, &TMainForm::SpeedButtonSearchClick);
  b.Event("SpeedButtonSearchMouseMove", this, &TMainForm::SpeedButtonSearchMouseMove);
  b.Event("SpeedButtonHelpClick", this, &TMainForm::SpeedButtonHelpClick);
  b.Event("SpeedButtonHelpMouseMove", this, &TMainForm::SpeedButtonHelpMouseMove);
  b.Event("SpeedButtonExitClick", this, &TMainForm::SpeedButtonExitClick);
  b.Event("SpeedButtonExitMouseMove", this, &TMainForm::SpeedButtonExitMouseMove);
  b.Event("ImageMainMouseDown", this, &TMainForm::ImageMainMouseDown);
  b.Event("ImageMainMouseMove", this, &TMainForm::ImageMainMouseMove);
  b.Event("ButtonOptionClick", this, &TMainForm::ButtonOptionClick);
  b.Event("Button1Click", this, &TMainForm::Button1Click);
  b.Event("ImageExitClick", this, &TMainForm::ImageExitClick);
}

void TMainForm::InitDefaults() {
  Busy = 0;
  FwFileName = u"AUTORUN.BIN";
  OemFromVendorCmd = 0;
  // A size of 0 stands for no image: SpeedButtonDownClick then reports RES_FILE_OPEN_FAIL for a
  // ticked drive and starts no worker.
  FwFileSize = 0;
  State = RES_NEED;
  // All MAX_DRIVES slots are set, not just those of drives found, so a result can be read for any
  // valid index.
  for (int i = 0; i < MAX_DRIVES; ++i) {
    DriveResult[i] = RES_NEED;
    DriveInBoot[i] = 0;
  }
}

// Empty, but BindComponents registers it by name, so it has to stay as long as that binding does.
void TMainForm::FormShow(TObject*) {}

void TMainForm::FormClose(TObject*, TCloseAction& Action) {
  // caNone cancels the close, which keeps the window alive for the worker's completion handler.
  if (Busy == 1) Action = caNone;
  // ES_CONTINUOUS with no other flag ends this thread's earlier requests to keep the system or
  // display awake.
  SetThreadExecutionState(ES_CONTINUOUS);
}

void DragForm(TForm* form) {
  // The pressed control holds the mouse capture; without releasing it the system's move loop would
  // not get the mouse. SC_MOVE | HTCAPTION is 0xF010 | 2 = 0xF012, which starts a move that
  // follows the pointer.
  ReleaseCapture();
  SendMessageA(form->Handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}
