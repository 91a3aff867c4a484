// System services: the UI language, ending interfering programs, restarting
// Windows, telling the Windows families apart and the one flash run of the
// machine.
#pragma once

#include <windows.h>

#include <cstdint>

// UiLanguage: the index into every four-language text set. Its names
// replace winnt.h's primary language identifiers, which nothing here uses.
#undef LANG_KOREAN
#undef LANG_ENGLISH
constexpr uint8_t LANG_KOREAN = 0;
constexpr uint8_t LANG_TRAD_CHINESE = 1;
constexpr uint8_t LANG_SIMP_CHINESE = 2;
constexpr uint8_t LANG_ENGLISH = 3;

constexpr DWORD KILL_PROCESS_PAUSE_MS = 7000;

// What a process's try at the machine's one flash run found.
enum class TSoleRun {
  Held,         // this process holds it, until it ends
  Busy,         // another process holds it
  Unavailable,  // its object can be neither made nor opened, whoever asks
};

class TSysFun {
 public:
  uint8_t GetLanguageIndex();
  int32_t KillProcess(const char* exeName);
  int32_t RebootSystem();
  bool IsWinNT();
  // Takes the machine's one flash run at the first call that finds it free.
  TSoleRun ClaimSoleRun();
  // The name of the object that stands for the claim.
  const char* SoleRunName();
};

extern TSysFun* SysFun;

// The restart of the machine goes through one pointer (the platform's
// ExitWindowsEx), so that no test can ever reach the real one.
extern BOOL(WINAPI* RestartWindows)(UINT flags, DWORD reason);
