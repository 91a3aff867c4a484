// The Linux host: windows are records of platform/winapi, message boxes
// of its API go to the current backend, and the ANSI code page is UTF-8.
#include "Internal.h"
#include "vcl/Backend.h"

namespace vcl {

std::u16string AnsiToUtf16(std::string_view ansi) { return Utf8ToUtf16(ansi); }
std::string Utf16ToAnsi(std::u16string_view text) { return Utf16ToUtf8(text); }

namespace detail {

std::unique_ptr<TBackend> MakeDefaultBackend() { return std::make_unique<TTerminalBackend>(); }

namespace {

// Windows get their messages on the UI thread, as on Windows, where a
// message sent from another thread waits for the window's own.
LRESULT Dispatch(void* context, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<TWinControl*>(context);
  LRESULT result = 0;
  RunSynchronized([&] { result = control->WndProc(message, wParam, lParam); });
  return result;
}

int PresentSystemBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return Backend().SystemMessageBox(owner, UnicodeString(text ? text : ""), UnicodeString(caption ? caption : "Error"),
                                    type);
}

}  // namespace

HWND CreateWindowHandle(TWinControl* control, bool) {
  return winapi::CreateHostWindow(control ? &Dispatch : nullptr, control);
}

void DestroyWindowHandle(HWND window) { winapi::DestroyHostWindow(window); }

TWinControl* FindControl(HWND window) { return static_cast<TWinControl*>(winapi::HostWindowContext(window)); }

void RouteSystemMessageBoxes() { winapi::SetMessageBoxPresenter(&PresentSystemBox); }

int BoxButtons(unsigned type, int ids[3]) { return winapi::MessageBoxButtons(type, ids); }
int BoxDefaultButton(unsigned type) { return winapi::MessageBoxDefaultButton(type); }
const char* BoxButtonLabel(int id) { return winapi::MessageBoxButtonLabel(id); }

}  // namespace detail
}  // namespace vcl
