// Holds events under the names given, so that nothing else can be made
// under them, then makes the file READY and waits a minute.
//   hold_names READY NAME...
// Its exit code: 0 after the minute, or the Windows error of a name it
// could not take (ERROR_ALREADY_EXISTS: something stood under it).
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) return ERROR_INVALID_PARAMETER;
  for (int i = 2; i < argc; ++i) {
    if (!CreateEventA(nullptr, TRUE, FALSE, argv[i]) || GetLastError() != ERROR_SUCCESS) {
      return static_cast<int>(GetLastError());
    }
  }
  HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  CloseHandle(ready);
  Sleep(60000);
  return 0;
}
