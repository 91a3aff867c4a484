// The common controls' messages that the component library handles.
#pragma once

#include <windows.h>

#define PBM_SETBARCOLOR (WM_USER + 9)
#define CLR_DEFAULT 0xFF000000u
