// The hidden main window: the program state of the flash tool and the
// whole flow of a run.
#pragma once

#include <vcl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Atapilib.h"
#include "DriveIdent.h"
#include "Fwlib.h"
#include "Pause.h"
#include "SysFun.h"

// The codes of ResultCode that the window and the run add to those of the
// drive checks (DriveIdent.h); 2 and 3 have a status word only.
enum : int32_t {
  RES_DMA_MODE = 2,
  RES_REGISTRY = 3,
  RES_NO_DRIVE = 5,
  RES_DRIVE_NOT_FOUND = 6,
  RES_FILE_NOT_OPENED = 9,
  RES_FILE_OPEN_FAIL = 13,
  RES_FLASH_CMD_FAIL = 14,
  RES_FAIL = 15,
  RES_SEEK_FAIL = 16,
  RES_COMPLETE = 17,
};

constexpr int32_t EXIT_OK = 0;
constexpr int32_t EXIT_NG = 259;

// TextTarget: where SetLocalizedText puts its text.
constexpr int32_t TT_DRIVE_LIST = 0;
constexpr int32_t TT_FILE_INFO = 1;
constexpr int32_t TT_TARGET_DRIVE = 2;
constexpr int32_t TT_CURRENT_VERSION = 3;
constexpr int32_t TT_NEW_VERSION = 4;
constexpr int32_t TT_STATUS = 5;

constexpr DWORD EXIT_CODE_PAUSE_MS = 10000;

// A four-language text set, in the order of UiLanguage.
struct TextSet {
  const char16_t* Korean;
  const char16_t* TradChinese;
  const char16_t* SimpChinese;
  const char16_t* English;
};

class TMainForm : public TForm {
 public:
  // Tests build the window without running its preparation.
  enum class TCreation { Prepare, BuildOnly };

  explicit TMainForm(TComponent* Owner, TCreation creation = TCreation::Prepare);
  ~TMainForm() override;

  // Components, in the order of the form definition.
  TTimer* TimerAutorun;
  TOpenDialog* OpenDialog1;
  TImageList* ImageListSearchDownKr;
  TImageList* ImageListDown_en;
  TImageList* ImageListSearch_en;
  TLabel* LabelCopyprotect;
  TProgressBar* ProgressBar;
  TSpeedButton* SpeedButtonDown;
  TLabel* LabelStatusInfo;
  TLabel* LabelStatus;
  TLabel* LabelNewVer;
  TLabel* LabelCurVer;
  TLabel* LabelTarDrv;
  TLabel* LabelTarDrvInfo;
  TLabel* LabelCurVerInfo;
  TLabel* LabelNewVerInfo;
  TLabel* LabelDnFile;
  TStaticText* StaticTextDnFileInfo;
  TSpeedButton* SpeedButtonSearch;
  TLabel* LabelSelDrv;
  TSpeedButton* SpeedButtonHelp;
  TSpeedButton* SpeedButtonExit;
  TLabel* Label2;
  TImage* ImageMain;
  TImageList* ImageListHelp;
  TImageList* ImageListExit;
  TLabel* LabelCaution1;
  TLabel* LabelCaution2;
  TLabel* LabelCaution3;
  TButton* ButtonOption;
  TLabel* LabelNoChk;
  TLabel* LabelBootRewrite;
  TLabel* LabelForceSuffix;
  TLabel* LabelForceNonSuffix;
  TButton* Button1;
  TLabel* LabelForceFlash;
  TListView* ListViewDrvInfo;
  TLabel* LabelNoReboot;

  // Members: the program state.
  DriveIdent Drives[MAX_DRIVES];
  DriveIdent FwIdent;
  int32_t HoverButton;
  uint8_t AutorunMode;
  uint8_t FileFromCmdLine;
  uint8_t Language;
  uint32_t Flags;
  uint8_t CurDrive;
  uint8_t Busy;
  UnicodeString FwFileName;
  UnicodeString WorkDir;
  UnicodeString ExitCodeFileName;
  uint8_t DriveInBoot[MAX_DRIVES];
  uint8_t OemFromVendorCmd;
  int32_t FwFileSize;
  // The image's bytes as the image checks took them: what the worker sends,
  // and what the file must still hold when a run starts. None while no
  // image is accepted.
  std::shared_ptr<const std::vector<uint8_t>> FwImage;
  int32_t CmdCount;
  int32_t BlockKB;
  int32_t DriveResult[MAX_DRIVES];
  int32_t State;
  int32_t ThreadResult;
  uint8_t DriveSelected[MAX_DRIVES];
  uint8_t RebootRequest;
  uint8_t DriveCountAtStart;
  int32_t RetryCount;
  uint8_t Retried;

  // Start-up and state
  void InitDefaults();
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  // Texts
  void SetLocalizedText(int32_t target, UnicodeString korean, UnicodeString tradChinese, UnicodeString simpChinese,
                        UnicodeString english);
  void ShowLocalizedMessage(UnicodeString korean, UnicodeString tradChinese, UnicodeString simpChinese,
                            UnicodeString english);
  void SetLocalizedText(int32_t target, const TextSet& texts);
  void ShowLocalizedMessage(const TextSet& texts);

  // Command line and options
  void ParseCommandLine();
  void ApplyCommandLine(const AnsiString& commandLine);
  void UpdateOptionIndicators();
  bool KeepsTraceLog() const;
  bool IsAutomaticRun() const;

  // Trace log and exit-code file
  uint8_t WriteLog(const AnsiString& text);
  void CreateLogFolders();
  void EndWithExitCode(int32_t code);

  // Drives
  int32_t ReadDriveIdent(uint8_t drive);
  uint8_t RefreshDriveList();
  bool CheckAuthority();
  void ShowClaimRefusal(TSoleRun claim);
  void AddDriveRow(const AnsiString& model, const AnsiString& revision);

  // Firmware image
  int32_t LoadFirmwareFile(UnicodeString path);
  void ShowDriveVersions(uint8_t drive);
  void ResetFileDisplay();

  // Results and reports
  AnsiString StatusWord(int32_t code) const;
  bool IsAccepted(int32_t code) const;
  void ReportState(int32_t code);
  void InsertStatusWord(int item, const AnsiString& word);

  // Compatibility pass
  void RunCompatibilityPass(int32_t count);
  void ShowTargetDrive();
  void ShowTargetText(uint8_t drive);
  void SpeedButtonSearchClick(TObject* Sender);

  // Download start and completion
  void TimerAutorunTimer(TObject* Sender);
  void SpeedButtonDownClick(TObject* Sender);
  void KillInterferingProcesses();
  void StartDownloadThread();
  void DownloadThreadDone(TObject* Sender);

  // Look
  void InitMainWindow();
  void ApplyLanguageFonts();
  void ApplyLanguageCaptions();
  void InitButtonGlyphs();
  void SetButtonGlyph(int32_t button, int32_t state);

  // Interaction
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ImageMainMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ImageMainMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonHelpMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonExitMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonSearchMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonDownMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonHelpClick(TObject* Sender);
  void SpeedButtonExitClick(TObject* Sender);
  void ButtonOptionClick(TObject* Sender);
  void Button1Click(TObject* Sender);
  void ImageExitClick(TObject* Sender);
  void ShowCautionForm();

 protected:
  void BindComponents(TFormBinder& binder) override;

 private:
  void PrepareRun();
  bool VerifyDrivesAfterRun();
  bool RescanAfterFailedRun();
  void RestartDownload();

  TCreation creation_;
};

extern TMainForm* MainForm;
extern UnicodeString AutoFwFileName;
extern FILE* ExitCodeFile;
extern int32_t ExitCode;

// How the tool ends its process; tests record it instead.
extern void(WINAPI* EndProcess)(UINT exitCode);

// The KB count of an image's last chunk: what remains after the full ones,
// as the 8-bit mode byte of the download command carries it.
uint8_t LastChunkKB(int32_t fileSize, int32_t blockKB, int32_t cmdCount);

// A fixed-width field of a DriveIdent up to its first zero byte.
AnsiString FixedText(const char* field, int width);

// Drags a borderless form by its background, as a caption would.
void DragForm(TForm* form);
