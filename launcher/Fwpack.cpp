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

// What callers of a package read as a failed update: every failure of the
// launcher's own, and the answer when the tool cannot be started or its
// end cannot be learned.
constexpr DWORD kUpdateFailed = 259;
constexpr DWORD kPause = 300;
// How soon a launcher that waits for the staging folder looks again.
constexpr DWORD kHoldRetry = 250;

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

// A file of the disk under its own name, not a link or a junction.
bool IsPlainFile(HANDLE file, const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return GetFileType(file) == FILE_TYPE_DISK && attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

void Discard(const char* path) {
  SetFileAttributesA(path, 0);
  DeleteFileA(path);
}

// The staging folder belongs to one package from its first staging step
// until its tool has ended: a second package waits, so that it never
// stages over the image that a running tool judged and is about to send.
// The hold is a file that no one else may open, delete or rename meanwhile;
// the tool inherits it, so that it ends with the last of the two processes,
// also when the launcher is killed while its tool runs. Whatever else stands
// under its name (a link, a pipe, a device) holds nothing: the package is
// refused.
HANDLE HoldStagingFolder(const char* stagingFolder) {
  std::string lock = InFolder(stagingFolder, "fwpack.lck");
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  for (;;) {
    HANDLE hold = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hold == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
      Sleep(kHoldRetry);
      continue;
    }
    if (hold == INVALID_HANDLE_VALUE || IsPlainFile(hold, lock.c_str())) return hold;
    CloseHandle(hold);
    return INVALID_HANDLE_VALUE;
  }
}

// The folders of a member's name that do not exist yet, deepest first: the
// extraction makes them, and the start folder is to keep none of them.
std::vector<std::string> MissingFolders(const char* name) {
  std::vector<std::string> missing;
  for (const char* c = name; *c; ++c) {
    if (*c != '/' && *c != '\\') continue;
    std::string folder(name, static_cast<size_t>(c - name));
    if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) missing.insert(missing.begin(), folder);
  }
  return missing;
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

// Extracts the member under its own name into the start folder and stages
// it; the start folder keeps nothing of it.
bool StageMember(ArchiveHandle* archive, int32_t index, char* name, const std::string& target) {
  std::vector<std::string> made = MissingFolders(name);
  bool staged = Stage(name, archive_extract_entry(archive, index, name, 0, EXTRACT_TO_PATH), target);
  for (const std::string& folder : made) RemoveDirectoryA(folder.c_str());
  return staged;
}

// Each member in archive order, under its fixed name in the staging
// folder. True only when every member came out whole and an image and the
// tool were both staged by this run; otherwise what this run staged is
// withdrawn: the tool must never run on an earlier run's file in place of
// one that this package could not deliver.
bool StageMembers(ArchiveHandle* archive, const char* stagingFolder) {
  ArchiveEntry summary;
  if (archive_get_entry(archive, -1, &summary) != ARCHIVE_OK) return false;
  std::vector<std::string> staged;
  bool whole = true, image = false, tool = false;
  for (int32_t i = 0; i < summary.index && whole; ++i) {
    ArchiveEntry entry, found;
    int32_t foundIndex = -1;
    // A folder is neither the image nor the tool: nothing of it is made.
    whole = archive_get_entry(archive, i, &entry) == ARCHIVE_OK &&
            archive_find_entry(archive, entry.name, 1, &foundIndex, &found) == ARCHIVE_OK &&
            !(found.attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!whole) break;
    bool isImage = IsImage(entry.name);
    staged.push_back(InFolder(stagingFolder, isImage ? "autorun.bin" : "MOVAREK.exe"));
    whole = StageMember(archive, foundIndex, entry.name, staged.back());
    (isImage ? image : tool) = whole;
    if (whole) Sleep(kPause);
  }
  if (whole && image && tool) return true;
  for (const std::string& target : staged) Discard(target.c_str());
  return false;
}

DWORD FileError() {
  MessageBoxA(nullptr, "File Error", "Message", MB_OK);
  return kUpdateFailed;
}

// The tool starts in the launcher's current directory, the staging folder,
// and inherits the hold of the folder, the one handle that the launcher
// makes inheritable.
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
  if (!CreateProcessA(toolPath.c_str(), commandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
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
  if (!archive) return static_cast<int>(FileError());

  HANDLE hold = HoldStagingFolder(stagingFolder);
  bool staged = hold != INVALID_HANDLE_VALUE && StageMembers(archive, stagingFolder);
  archive_close(archive);
  if (!staged) {
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    return static_cast<int>(FileError());
  }
  Sleep(kPause);

  SetCurrentDirectoryA(stagingFolder);
  DWORD code = RunTool(stagingFolder, InFolder(stagingFolder, "MOVAREK.exe"));
  CloseHandle(hold);
  if (startKnown) SetCurrentDirectoryA(startDirectory);
  return static_cast<int>(code);
}
