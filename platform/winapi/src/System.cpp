/*
 * Stands in for the Windows calls on version, libraries and sleeping, with dlopen and nanosleep
 * beneath. A library handle is the dlopen handle itself, so GetProcAddress and FreeLibrary pass it
 * straight on.
 */
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "Kernel.h"

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller must fill in the size beforehand; any other size, also a larger one, is refused.
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (winapi::IsWin9xFamily()) {  // Windows 98 SE
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 2222;
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  } else {  // Windows 7 SP1
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  }
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  // The only library this system loads is the ASPI layer; on this host it
  // is the shared library named by MOVAREK_ASPI.
  std::string path = fileName && strcasecmp(fileName, "WNASPI32.DLL") == 0 ? winapi::AspiLibraryPath() : "";
  // RTLD_NOW makes unresolved symbols fail here, not at the first call into the library.
  void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) SetLastError(ERROR_MOD_NOT_FOUND);
  return static_cast<HMODULE>(library);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  void* symbol = module && procName ? dlsym(module, procName) : nullptr;
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
  // 1500 milliseconds become 1 second and 500000000 nanoseconds, as the second part must stay
  // below one second.
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // On a signal nanosleep writes the time left into wait, so the repeat sleeps only the rest.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
