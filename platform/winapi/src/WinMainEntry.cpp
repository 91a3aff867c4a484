// The C entry of a Windows GUI program on this host: hands over to WinMain
// as the system would.
#include <windows.h>

#include "Kernel.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

int main() {
  winapi::DriveCFolder();  // a malformed drive C: ends the program before it writes anything
  return WinMain(nullptr, nullptr, GetCommandLineA(), 10 /* SW_SHOWDEFAULT */);
}
