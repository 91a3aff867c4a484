// Windows, regions, messages and message boxes on a host without a window
// system: windows are records that the component library registers, so
// that what the program does to them can be read back.
#include <windows.h>

#include <MessageBoxTable.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The box is kept as it will be reported, with any shortening for rounded corners already applied.
// Both ellipse sizes are 0 for a plain rectangle, and RegionKind relies on that.
struct Region {
  RECT box;
  int ellipseWidth;
  int ellipseHeight;
};

struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The window owns its region, so erasing the record frees it. The sent list only grows while the
// window lives and keeps messages in the order they were sent.
struct Window {
  winapi::HostWindowProc procedure;
  void* context;
  std::unique_ptr<Region> region;
  std::vector<Message> sent;
};

// Guards both tables, the id counter and the capture. It is not recursive: the lookup helpers and
// NextHandle expect the caller to hold it, while AddRegion takes it itself and must be called
// without it.
std::mutex tableLock;
uintptr_t lastId = 0;  // never reused, so a stale handle finds nothing
HWND capture = nullptr;

// Allocated once and never freed, so the table can still be used by code that runs during static
// destruction. The region table follows the same rule.
std::map<HWND, Window>& Windows() {
  static auto* windows = new std::map<HWND, Window>;
  return *windows;
}

std::map<HRGN, std::unique_ptr<Region>>& Regions() {
  static auto* regions = new std::map<HRGN, std::unique_ptr<Region>>;
  return *regions;
}

// Windows and regions draw from one counter: the first handle is 8, the next 16, whatever their
// kinds. No handle is null, so a lookup of null finds nothing.
template <class Handle>
Handle NextHandle() {
  lastId += 8;
  return reinterpret_cast<Handle>(lastId);
}

// The pointer refers into the table and is good only while the lock is held, since another thread
// could erase the window as soon as it is released.
Window* LookupWindow(HWND window) {
  auto found = Windows().find(window);
  return found == Windows().end() ? nullptr : &found->second;
}

Region* FindRegion(HRGN region) {
  auto found = Regions().find(region);
  return found == Regions().end() ? nullptr : found->second.get();
}

HRGN AddRegion(const Region& region) {
  std::lock_guard<std::mutex> guard(tableLock);
  HRGN handle = NextHandle<HRGN>();
  Regions()[handle] = std::make_unique<Region>(region);
  return handle;
}

// Emptiness is tested before the corners: a rounded region made from 0, 0, 1, 1 is stored as 0, 0,
// 0, 0 and so counts as NULLREGION, not COMPLEXREGION.
int RegionKind(const Region& region) {
  if (region.box.right <= region.box.left || region.box.bottom <= region.box.top) return NULLREGION;
  return region.ellipseWidth > 0 && region.ellipseHeight > 0 ? COMPLEXREGION : SIMPLEREGION;
}

// The answer is the default button whatever is typed; the read only holds the program until the
// user has seen the text. The flush comes first so that the prompt is visible before that wait.
int PresentOnTerminal(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  int ids[3];
  int count = winapi::MessageBoxButtons(type, ids);
  std::printf("== %s ==\n%s\n", caption ? caption : "Error", text ? text : "");
  for (int i = 0; i < count; ++i) std::printf("%s[%s]", i ? " " : "", winapi::MessageBoxButtonLabel(ids[i]));
  std::printf("\n");
  std::fflush(stdout);
  char line[256];
  (void)std::fgets(line, sizeof line, stdin);  // a line or the end of input: both confirm
  return winapi::MessageBoxDefaultButton(type);
}

// Atomic, because MessageBoxA reads it without the table lock. A presenter can therefore be
// exchanged while another thread is showing a box.
std::atomic<winapi::MessageBoxPresenter> presenter{&PresentOnTerminal};

}  // namespace

namespace winapi {

HWND CreateHostWindow(HostWindowProc procedure, void* context) {
  std::lock_guard<std::mutex> guard(tableLock);
  HWND window = NextHandle<HWND>();
  Windows()[window] = Window{procedure, context, nullptr, {}};
  return window;
}

// The capture is dropped together with the window, so GetCapture cannot return a handle that was
// just destroyed. An unknown handle changes nothing.
void DestroyHostWindow(HWND window) {
  std::lock_guard<std::mutex> guard(tableLock);
  Windows().erase(window);
  if (capture == window) capture = nullptr;
}

void* HostWindowContext(HWND window) {
  std::lock_guard<std::mutex> guard(tableLock);
  Window* found = LookupWindow(window);
  return found ? found->context : nullptr;
}

size_t SentMessageCount(HWND window) {
  std::lock_guard<std::mutex> guard(tableLock);
  Window* found = LookupWindow(window);
  return found ? found->sent.size() : 0;
}

BOOL GetSentMessage(HWND window, size_t index, UINT* message, WPARAM* wParam, LPARAM* lParam) {
  std::lock_guard<std::mutex> guard(tableLock);
  Window* found = LookupWindow(window);
  if (!found || index >= found->sent.size()) return FALSE;
  const Message& sent = found->sent[index];
  if (message) *message = sent.message;
  if (wParam) *wParam = sent.wParam;
  if (lParam) *lParam = sent.lParam;
  return TRUE;
}

BOOL GetRegionCorners(HRGN region, int* ellipseWidth, int* ellipseHeight) {
  std::lock_guard<std::mutex> guard(tableLock);
  Region* found = FindRegion(region);
  if (!found) return FALSE;
  if (ellipseWidth) *ellipseWidth = found->ellipseWidth;
  if (ellipseHeight) *ellipseHeight = found->ellipseHeight;
  return TRUE;
}

// Returns the presenter that was in use, so a caller can put it back later. Null selects the
// terminal one, which keeps the stored pointer callable at all times.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter replacement) {
  return presenter.exchange(replacement ? replacement : &PresentOnTerminal);
}

int MessageBoxButtons(UINT type, int ids[3]) { return msgbox::Buttons(type, ids); }
int MessageBoxDefaultButton(UINT type) { return msgbox::DefaultButton(type); }
const char* MessageBoxButtonLabel(int id) { return msgbox::ButtonLabel(id); }

}  // namespace winapi

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return presenter.load()(owner, text, caption, type);
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  return AddRegion(Region{{left, top, right, bottom}, 0, 0});
}

// As on Windows, a rounded region stops one pixel short of the right and
// bottom edges that a rectangular one reaches.
HRGN WINAPI CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  return AddRegion(Region{{left, top, right - 1, bottom - 1}, ellipseWidth, ellipseHeight});
}

// A region handed to SetWindowRgn has left the table, so deleting its old handle gives FALSE and
// the window's region stays intact.
BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> guard(tableLock);
  return Regions().erase(static_cast<HRGN>(object)) ? TRUE : FALSE;
}

// The window takes the region over: it is no longer an object of the caller.
int WINAPI SetWindowRgn(HWND window, HRGN region, BOOL) {
  std::lock_guard<std::mutex> guard(tableLock);
  Window* target = LookupWindow(window);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Both handles are checked before the window is changed, so a failed call leaves its old region
  // in place. A null region passes with nothing taken, which clears the window's region.
  std::unique_ptr<Region> taken;
  if (region) {
    auto found = Regions().find(region);
    if (found == Regions().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    taken = std::move(found->second);
    Regions().erase(found);
  }
  target->region = std::move(taken);
  return 1;
}

// The caller supplies an existing region, which is overwritten with a copy; the window keeps its
// own. A window without a region gives ERROR.
int WINAPI GetWindowRgn(HWND window, HRGN region) {
  std::lock_guard<std::mutex> guard(tableLock);
  Window* source = LookupWindow(window);
  Region* target = FindRegion(region);
  if (!source || !source->region || !target) return ERROR;
  *target = *source->region;
  return RegionKind(*target);
}

int WINAPI GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard<std::mutex> guard(tableLock);
  Region* found = FindRegion(region);
  if (!found || !rect) return ERROR;
  *rect = found->box;
  return RegionKind(*found);
}

// The procedure runs outside the lock: it may send messages itself.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Procedure and context are copied out under the lock for the call after it. The message is
  // recorded before the procedure runs, so messages sent from inside it come later in the list.
  winapi::HostWindowProc procedure;
  void* context;
  {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* target = LookupWindow(window);
    if (!target) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    target->sent.push_back(Message{message, wParam, lParam});
    procedure = target->procedure;
    context = target->context;
  }
  return procedure ? procedure(context, message, wParam, lParam) : 0;
}

BOOL WINAPI IsWindow(HWND window) {
  std::lock_guard<std::mutex> guard(tableLock);
  return LookupWindow(window) ? TRUE : FALSE;
}

// Null or an unknown handle leaves the capture as it was; only ReleaseCapture or the end of the
// capturing window clears it.
HWND WINAPI SetCapture(HWND window) {
  std::lock_guard<std::mutex> guard(tableLock);
  HWND previous = capture;
  if (LookupWindow(window)) capture = window;
  return previous;
}

BOOL WINAPI ReleaseCapture() {
  std::lock_guard<std::mutex> guard(tableLock);
  capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture() {
  std::lock_guard<std::mutex> guard(tableLock);
  return capture;
}
