// The C entry of a Windows GUI program on this host: hands over to WinMain
// as the system would.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

int main() { return WinMain(nullptr, nullptr, GetCommandLineA(), 10 /* SW_SHOWDEFAULT */); }
