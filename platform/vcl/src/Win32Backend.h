// The Windows host's own backend: forms as real windows painted from the
// component model, the boxes and the open dialog of the system, the wait
// of the system's message loop.
#pragma once

#include <windows.h>

#include <memory>

#include "vcl/Backend.h"

namespace vcl::detail {

std::unique_ptr<TBackend> MakeWin32Backend();
bool CanShowWindows();  // false without a display (Wine without X)
// A hidden top-level window that points back at its form; EComponentError
// when the system cannot make it.
HWND CreateFormWindow(TWinControl* form);
ATOM FormWindowClass();
// A class of this program's windows, with the arrow cursor; 0 on failure.
ATOM RegisterWindowClass(const wchar_t* name, WNDPROC procedure);

}  // namespace vcl::detail
