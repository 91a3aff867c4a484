// Every pause of the tool goes through one pointer, so that tests can
// count pauses instead of waiting them out.
#pragma once

#include <windows.h>

extern void(WINAPI* Pause)(DWORD milliseconds);
