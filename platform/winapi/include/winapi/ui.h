// Message boxes and the window services that the forms use.
#pragma once

typedef struct HWND__* HWND;
typedef struct HRGN__* HRGN;
typedef void* HGDIOBJ;
typedef uintptr_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) LOBYTE(rgb)
#define GetGValue(rgb) LOBYTE(static_cast<WORD>(rgb) >> 8)
#define GetBValue(rgb) LOBYTE((rgb) >> 16)

// Message boxes
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Regions
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
HRGN WINAPI CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
int WINAPI SetWindowRgn(HWND window, HRGN region, BOOL redraw);
int WINAPI GetWindowRgn(HWND window, HRGN region);
int WINAPI GetRgnBox(HRGN region, LPRECT rect);
BOOL WINAPI DeleteObject(HGDIOBJ object);

// Messages
#define WM_CLOSE 0x0010u
#define WM_NCLBUTTONDOWN 0x00A1u
#define WM_SYSCOMMAND 0x0112u
#define WM_USER 0x0400u
#define SC_MOVE 0xF010u
#define SC_CLOSE 0xF060u
#define HTCAPTION 2

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI IsWindow(HWND window);
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture();
HWND WINAPI GetCapture();

// Virtual keys
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// Character sets of fonts
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255

// Linux host only: what stands behind the calls above. The component
// library registers its windows here and shows message boxes its own way.
namespace winapi {

// A window's procedure: gets every message sent to the window.
typedef LRESULT (*HostWindowProc)(void* context, UINT message, WPARAM wParam, LPARAM lParam);

HWND CreateHostWindow(HostWindowProc procedure, void* context);
void DestroyHostWindow(HWND window);
void* HostWindowContext(HWND window);  // nullptr when no such window

// The messages sent to a window, oldest first.
size_t SentMessageCount(HWND window);
BOOL GetSentMessage(HWND window, size_t index, UINT* message, WPARAM* wParam, LPARAM* lParam);

// The rounded corners of a region (0 for a plain rectangle).
BOOL GetRegionCorners(HRGN region, int* ellipseWidth, int* ellipseHeight);

// MessageBoxA hands the box to the presenter; nullptr restores the default,
// which prints caption, text and buttons to stdout and waits for Enter
// (end of input confirms at once). Returns the previous presenter.
typedef int (*MessageBoxPresenter)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The buttons of a box type, left to right, and the one Enter chooses.
int MessageBoxButtons(UINT type, int ids[3]);
int MessageBoxDefaultButton(UINT type);
const char* MessageBoxButtonLabel(int id);

}  // namespace winapi
