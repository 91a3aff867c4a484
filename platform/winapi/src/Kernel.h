// Internals of the Linux side of the Windows API: kernel objects behind
// handles, settings, the path mapping.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace winapi {

// Errors
DWORD ErrorFromErrno(int error);
void SetLastErrorFromErrno();

// Handles: every HANDLE is a live KernelObject registered here.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
bool UnregisterHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Settings of the Linux host, read from the environment at each use. A
// malformed entry is reported once on stderr and ignored; a malformed
// drive C: is reported and ends the process with the failure status.
struct CdromEntry {
  char letter;         // lower case
  std::string target;  // a device node or a simulated drive's socket
};

std::vector<CdromEntry> ParseCdromList(const std::string& value, std::vector<std::string>& problems);
std::vector<CdromEntry> CdromDrives();
std::optional<std::string> CdromTarget(char letter);
std::string DriveCFolder();
std::string AspiLibraryPath();
bool IsWin9xFamily();
void ReportSettingProblem(const char* setting, const std::string& problem);
[[noreturn]] void StopForSetting(const char* setting, const std::string& problem);
constexpr UINT kFailureStatus = 259;  // the system's own for a run that failed

// Paths
bool IsDevicePath(const std::string& path, char* letter);
std::string MapPath(const std::string& windowsPath);  // empty when it names no host folder
std::string ResolveIgnoringCase(const std::string& hostPath);
std::string ToWindowsPath(const std::string& hostPath);

// Language
LANGID LanguageIdOfLocale(const std::string& locale);

}  // namespace winapi
