#include "SysFun.h"

#include <tlhelp32.h>

#include <cstring>
#include <string>

#include "Pause.h"

static TSysFun sysFunInstance;
// The claim of the sole run, held until the process ends: Windows closes it
// with the process, also one that is killed.
static HANDLE soleRun = nullptr;
TSysFun* SysFun = &sysFunInstance;
BOOL(WINAPI* RestartWindows)(UINT, DWORD) = ExitWindowsEx;

namespace {

std::string UpperCase(const char* text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Ends the process and closes both handles; the process is handed its own
// exit code as it stood.
void EndProcess(DWORD processId, HANDLE snapshot, bool* opened) {
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  *opened = process != nullptr;
  if (process) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    TerminateProcess(process, exitCode);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

}  // namespace

uint8_t TSysFun::GetLanguageIndex() {
  LANGID id = GetSystemDefaultLangID();
  if (id == 0x0412 || id == 0x0812) return LANG_KOREAN;
  if (id == 0x0404) return LANG_TRAD_CHINESE;
  if (id == 0x0804) return LANG_SIMP_CHINESE;
  return LANG_ENGLISH;
}

int32_t TSysFun::KillProcess(const char* exeName) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  std::string wanted = UpperCase(exeName);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (UpperCase(entry.szExeFile) != wanted) continue;
    bool opened;
    EndProcess(entry.th32ProcessID, snapshot, &opened);
    if (!opened) return 0;
    Pause(KILL_PROCESS_PAUSE_MS);
    return 1;
  }
  CloseHandle(snapshot);
  return 0;
}

int32_t TSysFun::RebootSystem() {
  if (IsWinNT()) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return 0;
    TOKEN_PRIVILEGES privileges;
    std::memset(&privileges, 0, sizeof privileges);
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    bool granted = GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (!granted) return 0;
  }
  return RestartWindows(EWX_REBOOT, 0) ? 1 : 0;
}

bool TSysFun::IsWinNT() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Every session's runs reach the same drives: the claim is the machine's.
// Windows 9x knows no namespaces and refuses a backslash in a name.
const char* TSysFun::SoleRunName() { return IsWinNT() ? "Global\\Movarek.FlashRun" : "Movarek.FlashRun"; }

TSoleRun TSysFun::ClaimSoleRun() {
  if (soleRun) return TSoleRun::Held;
  HANDLE claim = CreateMutexA(nullptr, FALSE, SoleRunName());
  // Refused for want of rights: the object is there as another user's,
  // and a Windows object lasts only while a process holds it.
  if (!claim) return GetLastError() == ERROR_ACCESS_DENIED ? TSoleRun::Busy : TSoleRun::Unavailable;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(claim);
    return TSoleRun::Busy;
  }
  soleRun = claim;
  return TSoleRun::Held;
}
