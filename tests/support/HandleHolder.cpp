// Started by tests to act from another process through the Windows API;
// its exit code is the outcome: 0, or the Windows error.
//   delete FILE       DeleteFileA
//   move FROM TO      MoveFileA
//   mutex NAME        CreateMutexA: 0, or ERROR_ALREADY_EXISTS
#include <windows.h>

#include <string>

namespace {

int Outcome(BOOL done) { return done ? 0 : static_cast<int>(GetLastError()); }

// Its handle stays open until the process ends.
int ClaimName(const char* name) {
  CreateMutexA(nullptr, FALSE, name);
  return static_cast<int>(GetLastError());
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "delete" && argc == 3) return Outcome(DeleteFileA(argv[2]));
  if (command == "move" && argc == 4) return Outcome(MoveFileA(argv[2], argv[3]));
  if (command == "mutex" && argc == 3) return ClaimName(argv[2]);
  return ERROR_INVALID_PARAMETER;
}
