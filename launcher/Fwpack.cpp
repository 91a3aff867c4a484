// The package launcher: stages the firmware image and the flash tool from
// the archive appended to its own executable, runs the tool and ends with
// the tool's exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveHandle.h"
#include "ArchiveSource.h"

namespace {

// What callers of a package read as a failed update; also the answer when
// the tool cannot be started or its end cannot be learned.
constexpr DWORD kUpdateFailed = 259;
// After "File Error" for an archive that cannot be opened, or is damaged.
constexpr DWORD kNoArchive = 0;
constexpr DWORD kPause = 300;

// "%s\name" with the folder: a string of its own length, so no buffer to
// overrun.
std::string InFolder(const char* folder, const char* name) {
  int length = std::snprintf(nullptr, 0, "%s\\%s", folder, name);
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%s\\%s", folder, name);
  return text;
}

bool IsImage(const char* name) {
  size_t length = std::strlen(name);
  if (length < 3) return false;
  char last[4] = {};
  for (int i = 0; i < 3; ++i) {
    char c = name[length - 3 + i];
    last[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return std::strcmp(last, "BIN") == 0;
}

void Discard(const char* path) {
  SetFileAttributesA(path, 0);
  DeleteFileA(path);
}

// Replaces the target with the member that the extraction wrote under its
// name, and removes that file. A member that did not come out whole and
// intact is not copied; a file that the extraction did not write (a name
// refused, a file not created) is not this package's and stays. False
// unless the target now holds the whole member.
bool Stage(const char* name, int32_t extraction, const std::string& target) {
  Discard(target.c_str());
  bool written = extraction == ARCHIVE_OK || extraction == ARCHIVE_COPY_FAILED;
  if (!written) return false;
  SetFileAttributesA(name, 0);
  bool copied = extraction == ARCHIVE_OK && CopyFileA(name, target.c_str(), FALSE);
  DeleteFileA(name);
  return copied;
}

enum class Staging { Done, MemberFailed, DirectoryDamaged };

// Each member in archive order, under its fixed name in the staging
// folder. On a failure what this run staged is withdrawn: a later tool run
// must not find part of a package.
Staging StageMembers(ArchiveHandle* archive, const char* stagingFolder) {
  ArchiveEntry summary;
  int32_t count = archive_get_entry(archive, -1, &summary) == ARCHIVE_OK ? summary.index : 0;
  std::vector<std::string> staged;
  Staging outcome = Staging::Done;
  for (int32_t i = 0; i < count && outcome == Staging::Done; ++i) {
    ArchiveEntry entry, found;
    int32_t foundIndex = -1;
    int32_t described = archive_get_entry(archive, i, &entry);
    if (described == ARCHIVE_OK) described = archive_find_entry(archive, entry.name, 1, &foundIndex, &found);
    if (described == ARCHIVE_DIRECTORY_DAMAGED) {
      outcome = Staging::DirectoryDamaged;
    } else if (described == ARCHIVE_OK) {
      int32_t extraction = archive_extract_entry(archive, foundIndex, entry.name, 0, EXTRACT_TO_PATH);
      staged.push_back(InFolder(stagingFolder, IsImage(entry.name) ? "autorun.bin" : "MOVAREK.exe"));
      if (!Stage(entry.name, extraction, staged.back())) outcome = Staging::MemberFailed;
    }
    if (outcome == Staging::Done) Sleep(kPause);
  }
  if (outcome != Staging::Done) {
    for (const std::string& target : staged) Discard(target.c_str());
  }
  return outcome;
}

DWORD FileError(DWORD exitCode) {
  MessageBoxA(nullptr, "File Error", "Message", MB_OK);
  return exitCode;
}

// The tool starts in the launcher's current directory, the staging folder.
DWORD RunTool(const char* stagingFolder, const std::string& toolPath) {
  char commandLine[256];
  // The staging folder is two characters and "\Temp": the line always fits.
  wsprintfA(commandLine, "%s\\movarek.exe", stagingFolder);
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  // The full path as the application name as well: no search, and no blank
  // in a path, can start another program.
  if (!CreateProcessA(toolPath.c_str(), commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process)) {
    return kUpdateFailed;
  }
  DWORD code = kUpdateFailed;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    code = kUpdateFailed;
  }
  if (process.hThread) CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A start directory that does not fit is not remembered (never cut): the
  // process ends right after the return to it anyway.
  char startDirectory[256];
  DWORD startLength = GetCurrentDirectoryA(sizeof startDirectory, startDirectory);
  bool startKnown = startLength > 0 && startLength < sizeof startDirectory;

  char windowsDirectory[260];
  UINT windowsLength = GetWindowsDirectoryA(windowsDirectory, sizeof windowsDirectory);
  if (windowsLength < 2 || windowsLength >= sizeof windowsDirectory) return static_cast<int>(kUpdateFailed);
  char stagingFolder[260];
  std::snprintf(stagingFolder, sizeof stagingFolder, "%.2s\\Temp", windowsDirectory);
  CreateDirectoryA(stagingFolder, nullptr);

  // A cut path would name another file: a path that does not fit is taken
  // as an archive that cannot be opened.
  char ownPath[256];
  DWORD ownLength = GetModuleFileNameA(nullptr, ownPath, sizeof ownPath);
  bool ownPathWhole = ownLength > 0 && ownLength < sizeof ownPath;
  ArchiveHandle* archive = ownPathWhole ? archive_open(ownPath, 0, SOURCE_PATH) : nullptr;
  if (!archive) {
    // A start directory too long for the reader's folder paths leaves a
    // sound archive unopened: the update did not happen.
    bool startTooLong = ownPathWhole && last_archive_result == ARCHIVE_PATH_TOO_LONG;
    return static_cast<int>(FileError(startTooLong ? kUpdateFailed : kNoArchive));
  }

  Staging staging = StageMembers(archive, stagingFolder);
  archive_close(archive);
  if (staging == Staging::MemberFailed) return static_cast<int>(FileError(kUpdateFailed));
  if (staging == Staging::DirectoryDamaged) return static_cast<int>(FileError(kNoArchive));
  Sleep(kPause);

  SetCurrentDirectoryA(stagingFolder);
  DWORD code = RunTool(stagingFolder, InFolder(stagingFolder, "MOVAREK.exe"));
  if (startKnown) SetCurrentDirectoryA(startDirectory);
  return static_cast<int>(code);
}
