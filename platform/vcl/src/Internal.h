// Between the library's own files: the message loop and the host seam.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "vcl/Forms.h"

namespace vcl {
class TBackend;
class TThread;
class TTimer;

// One code point as UTF-16, a surrogate pair above the basic plane.
void AppendUtf16(std::u16string& out, char32_t code);
}  // namespace vcl

namespace vcl::detail {

using Clock = std::chrono::steady_clock;

// The message loop of the UI thread.
void SetMainThread();
void PostCall(std::function<void()> call);                  // any thread
void RunSynchronized(const std::function<void()>& method);  // from a worker: waits
bool CheckSynchronize();                                    // UI thread: the waiting synchronized calls
bool ProcessPending();  // UI thread: synchronized, posted, threads to start, due timers
void WaitForWork();     // UI thread: until something is pending or a timer is due
std::optional<Clock::time_point> NextTimerDue();  // UI thread: none when no timer runs
void DefaultWait(Clock::time_point deadline);
void ScheduleStart(TThread* thread);                 // started by the loop, after construction
bool CancelStart(TThread* thread);                   // true when it was waiting
void RunGuarded(const std::function<void()>& call);  // exceptions go to the error box

// The host: its backend, window handles, the system message box, the ANSI
// code page.
std::unique_ptr<TBackend> MakeDefaultBackend();
// nullptr: the application's window; a top-level one is a form's.
HWND CreateWindowHandle(TWinControl* control, bool topLevel = false);
void DestroyWindowHandle(HWND window);
TWinControl* FindControl(HWND window);  // nullptr when gone
void RouteSystemMessageBoxes();
int BoxButtons(unsigned type, int ids[3]);  // left to right
int BoxDefaultButton(unsigned type);        // what Enter chooses
const char* BoxButtonLabel(int id);

}  // namespace vcl::detail
