/*
 * Pauses call the platform's Sleep until another function is put here.
 */
#include "Pause.h"

void(WINAPI* Pause)(DWORD milliseconds) = &Sleep;
