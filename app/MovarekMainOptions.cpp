// The option word: the command line and the option indicators.
#include "MovarekMain.h"

namespace {

constexpr const char* kProgramPathEnd = ".EXE\"";
constexpr const char* kFirmwareSuffix = ".BIN";

// Case-sensitive, 1-based, 0 when absent.
int Find(const AnsiString& text, const char* sub) { return text.Pos(sub); }

}  // namespace

void TMainForm::ParseCommandLine() { ApplyCommandLine(GetCommandLineA()); }

void TMainForm::ApplyCommandLine(const AnsiString& commandLine) {
  AnsiString cmd = commandLine;
  Flags = 0;

  // A quoted program path must be followed by exactly one character.
  int gate = Find(cmd.UpperCase(), kProgramPathEnd);
  if (gate != 0 && cmd.Length() != gate + 5) {
    EndProcess(0);
    return;
  }

  int bin = Find(cmd.UpperCase(), kFirmwareSuffix);
  int blank = 0;
  for (int i = bin - 1; i >= 1 && blank == 0; --i) {
    if (cmd[i] == ' ') blank = i;
  }
  // A path needs a blank before it; a ".BIN" glued to the start of the
  // line is the program's own path, not a firmware path.
  if (bin != 0 && blank != 0) {
    FwFileName = cmd.SubString(blank + 1, bin + 3 - blank);
    AutorunMode = 0;
    Flags = OPT_NOCHECK;
    FileFromCmdLine = 1;
  } else {
    cmd = cmd.UpperCase();
    if (Find(cmd, "-NOCHECK")) Flags = OPT_NOCHECK;
    if (Find(cmd, "-LIVE")) Flags = OPT_LIVE;
  }
  bool test = Find(cmd, "-TEST") != 0;
  if (test) Flags = OPT_TEST;

  if (KeepsTraceLog()) {
    // The run's log starts empty; a log in use is appended to instead.
    AnsiString log = (Flags & OPT_LIVE) || FileFromCmdLine ? "MOVAREK.TMP" : "C:\\FLASHTEST\\MOVAREK.TMP";
    if (FileExists(log)) DeleteFile(log);
  }
  if (test) WriteLog("FLASH TEST");
  WriteLog("START");
}

bool TMainForm::KeepsTraceLog() const { return (Flags & (OPT_LIVE | OPT_TEST)) || FileFromCmdLine; }

bool TMainForm::IsAutomaticRun() const { return (Flags & (OPT_LIVE | OPT_TEST)) || AutorunMode == 1 || FileFromCmdLine == 1; }

void TMainForm::UpdateOptionIndicators() {
  struct Indicator {
    TLabel* label;
    uint32_t bit;
  };
  const Indicator indicators[] = {
      {LabelNoReboot, OPT_N_REBOOT},          {LabelNoChk, OPT_NOCHECK},       {LabelBootRewrite, OPT_BOOT_REWRITE},
      {LabelForceNonSuffix, OPT_F_NONSUFFIX}, {LabelForceSuffix, OPT_F_SUFFIX}, {LabelForceFlash, OPT_F_FLASH},
  };
  for (const auto& indicator : indicators) indicator.label->Visible = false;
  for (const auto& indicator : indicators) {
    if (Flags & indicator.bit) indicator.label->Visible = true;
  }
}
