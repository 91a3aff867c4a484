// Started by tests to act from another process through the Windows API;
// its exit code is the outcome: 0, or the Windows error.
//   delete FILE       DeleteFileA
//   move FROM TO      MoveFileA
//   mutex NAME        CreateMutexA: 0, or ERROR_ALREADY_EXISTS
//   hold file|mutex WHAT INHERITABLE PASS-ON READY GO
//                     holds a lock file (share mode 0, deleted on close) or
//                     a named mutex through a handle made inheritable or
//                     not (1 or 0), starts "wait GO" with bInheritHandles
//                     PASS-ON, makes the file READY and waits a minute
//   wait GO           waits until the file GO is there and can be deleted
//                     (a minute at most), then deletes it
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kMinuteMs = 60000;
constexpr DWORD kLookEveryMs = 10;

int Outcome(BOOL done) { return done ? 0 : static_cast<int>(GetLastError()); }

// Its handle stays open until the process ends.
int ClaimName(const char* name) {
  CreateMutexA(nullptr, FALSE, name);
  return static_cast<int>(GetLastError());
}

// The handle that holds it; nullptr when it cannot be held.
HANDLE Hold(const std::string& kind, const char* what, bool inheritable) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, inheritable};
  if (kind == "mutex") {
    HANDLE mutex = CreateMutexA(&security, FALSE, what);
    return mutex && GetLastError() == ERROR_SUCCESS ? mutex : nullptr;
  }
  HANDLE file = CreateFileA(what, GENERIC_READ | GENERIC_WRITE, 0, &security, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

BOOL StartWaiter(const char* go, bool passOn) {
  char self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return FALSE;
  std::string line = "\"" + std::string(self) + "\" wait \"" + go + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(self, line.data(), nullptr, nullptr, passOn, 0, nullptr, nullptr, &startup, &started)) {
    return FALSE;
  }
  CloseHandle(started.hProcess);
  if (started.hThread) CloseHandle(started.hThread);
  return TRUE;
}

BOOL MakeFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE && CloseHandle(file);
}

int HoldThenWait(char** argv) {
  if (!Hold(argv[2], argv[3], argv[4][0] == '1')) return Outcome(FALSE);
  if (!StartWaiter(argv[7], argv[5][0] == '1') || !MakeFile(argv[6])) return Outcome(FALSE);
  Sleep(kMinuteMs);
  return 0;
}

// Its maker may still hold it open, without delete sharing, for a moment
// after it appears: the delete is tried again then.
int WaitForFile(const char* go) {
  for (DWORD waited = 0; waited < kMinuteMs; waited += kLookEveryMs) {
    if (GetFileAttributesA(go) != INVALID_FILE_ATTRIBUTES) {
      if (DeleteFileA(go)) return 0;
      if (GetLastError() != ERROR_SHARING_VIOLATION) return Outcome(FALSE);
    }
    Sleep(kLookEveryMs);
  }
  return ERROR_SEM_TIMEOUT;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "delete" && argc == 3) return Outcome(DeleteFileA(argv[2]));
  if (command == "move" && argc == 4) return Outcome(MoveFileA(argv[2], argv[3]));
  if (command == "mutex" && argc == 3) return ClaimName(argv[2]);
  if (command == "hold" && argc == 8) return HoldThenWait(argv);
  if (command == "wait" && argc == 3) return WaitForFile(argv[2]);
  return ERROR_INVALID_PARAMETER;
}
