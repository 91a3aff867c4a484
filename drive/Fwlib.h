// System services and firmware checks.
#pragma once

#include <windows.h>

#include <cstdint>

// UiLanguage: the index into every four-language text set.
constexpr uint8_t LANG_KOREAN = 0;
constexpr uint8_t LANG_TRAD_CHINESE = 1;
constexpr uint8_t LANG_SIMP_CHINESE = 2;
constexpr uint8_t LANG_ENGLISH = 3;

constexpr DWORD KILL_PROCESS_PAUSE_MS = 7000;

class TSysFun {
 public:
  uint8_t GetLanguageIndex();
  int32_t KillProcess(const char* exeName);
  int32_t RebootSystem();
  bool IsWinNT();
};

extern TSysFun* SysFun;
