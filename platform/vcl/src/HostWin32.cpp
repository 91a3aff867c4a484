// The Windows host: every window control has a window of the system, so
// that messages sent to its handle reach its WndProc. A form's is a real
// top-level window that the Win32 backend paints; the controls inside it
// are drawn by their form and keep message-only windows. The system shows
// the boxes of its API itself; texts take the ANSI code page.
#include <windows.h>

#include <MessageBoxTable.h>
#include <string>

#include "Internal.h"
#include "Win32Backend.h"
#include "vcl/Backend.h"

namespace vcl {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide API takes UTF-16");

std::u16string AnsiToUtf16(std::string_view ansi) {
  if (ansi.empty()) return {};
  int size = static_cast<int>(ansi.size());
  int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  std::u16string text(static_cast<size_t>(length), u'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, reinterpret_cast<wchar_t*>(text.data()), length);
  return text;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  auto wide = reinterpret_cast<const wchar_t*>(text.data());
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, size, ansi.data(), length, nullptr, nullptr);
  return ansi;
}

namespace detail {
namespace {

constexpr wchar_t kWindowClass[] = L"MovarekWinControl";

TWinControl* ControlOf(HWND window) { return reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The control sees every message, as on the Linux host; the system's own
// messages also get the system's handling.
LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = ControlOf(window);
  LRESULT result = control ? control->WndProc(message, wParam, lParam) : 0;
  return message < WM_USER ? DefWindowProcW(window, message, wParam, lParam) : result;
}

ATOM WindowClass() {
  static const ATOM atom = RegisterWindowClass(kWindowClass, &ControlProcedure);
  return atom;
}

}  // namespace

// Real windows; without a display, the terminal.
std::unique_ptr<TBackend> MakeDefaultBackend() {
  if (CanShowWindows()) return MakeWin32Backend();
  return std::make_unique<TTerminalBackend>();
}

HWND CreateWindowHandle(TWinControl* control, bool topLevel) {
  if (topLevel) return CreateFormWindow(control);
  HWND window = WindowClass() ? CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                GetModuleHandleW(nullptr), nullptr)
                              : nullptr;
  if (!window) {
    throw EComponentError(("Cannot create a window, error " + std::to_string(GetLastError())).c_str());
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
  return window;
}

// The control is going: its last messages are the system's alone.
void DestroyWindowHandle(HWND window) {
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

TWinControl* FindControl(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  ATOM atom = static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM));
  if (atom != WindowClass() && atom != FormWindowClass()) return nullptr;
  return ControlOf(window);
}

void RouteSystemMessageBoxes() {}

int BoxButtons(unsigned type, int ids[3]) { return msgbox::Buttons(type, ids); }
int BoxDefaultButton(unsigned type) { return msgbox::DefaultButton(type); }
const char* BoxButtonLabel(int id) { return msgbox::ButtonLabel(id); }

}  // namespace detail
}  // namespace vcl
