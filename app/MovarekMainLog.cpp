// The trace log, the log folders and the exit-code file.
#include "MovarekMain.h"

namespace {

const char* const kLogFolders[] = {"C:\\qv", "C:\\qv\\bin", "C:\\qv\\bin\\logs"};

}  // namespace

uint8_t TMainForm::WriteLog(const AnsiString& text) {
  const char* file;
  if ((Flags & OPT_LIVE) || FileFromCmdLine == 1) {
    file = "MOVAREK.TMP";
  } else if (Flags & OPT_TEST) {
    file = "C:\\FLASHTEST\\MOVAREK.TMP";
  } else {
    return 0;
  }
  // One open and close per line: the log is complete on disk after each marker.
  if (FILE* log = fopen(file, "at+")) {
    fprintf(log, "%s\n", text.c_str());
    fclose(log);
  }
  return 1;
}

void TMainForm::CreateLogFolders() {
  for (const char* folder : kLogFolders) {
    WorkDir = folder;
    if (!DirectoryExists(WorkDir) && !CreateDir(WorkDir)) throw Exception("Cannot create Test Directory.");
    SetCurrentDir(WorkDir);
    ForceCurrentDirectory = true;
  }
  ExitCodeFileName = WorkDir + u"\\ryxExitCode.txt";
}

void TMainForm::EndWithExitCode(int32_t code) {
  ExitCode = code;
  if (ExitCodeFile) {
    fprintf(ExitCodeFile, "ExitCode=%d\n", ExitCode);
    fclose(ExitCodeFile);
    ExitCodeFile = nullptr;
  }
  Pause(EXIT_CODE_PAUSE_MS);
  EndProcess(static_cast<UINT>(ExitCode));
}
