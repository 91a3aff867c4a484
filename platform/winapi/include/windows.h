// The Windows API subset that this system calls, for the Linux host.
// Types have the sizes of the Windows ABI (DWORD and LONG are 32 bits);
// semantics are described in platform/winapi/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define __cdecl
#define __stdcall
#define CALLBACK

// The integer types rest on fixed-width ones because long has 64 bits on 64-bit Linux: a DWORD or
// LONG made from it would change the layout of structures such as SCSI_PASS_THROUGH_DIRECT.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
// Wide enough for a pointer, unlike ULONG, which would cut a 64-bit address in half.
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef char CHAR;
// By default four bytes on Linux, not the two of Windows, so buffers of this type do not have the
// Windows layout.
typedef wchar_t WCHAR;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WORD LANGID;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Points to a structure that has no definition here. It converts to HANDLE by itself, but a HANDLE
// needs a cast to become one.
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// Only a placeholder signature: the caller casts the pointer to the function's real type before
// calling it.
typedef INT_PTR(WINAPI* FARPROC)();

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

// Not null: a caller that tests a handle from OpenDevice only against nullptr would take a failure
// for success.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// The low byte comes first: MAKEWORD(0x34, 0x12) is 0x1234. Both arguments are cut to a byte, so
// higher bits of a cannot spill into b.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// LOWORD(0x12345678) is 0x5678, and HIWORD of the same value is 0x1234.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))

// Errors
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
// ErrorFromErrno gives this code for EEXIST, not ERROR_FILE_EXISTS.
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_IO_DEVICE 1117L
#define ERROR_DEVICE_NOT_CONNECTED 1167L

// Belongs to the calling thread. Read it straight after the call that failed: DeviceIoControl, for
// one, does not reset it on success.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// Handles
BOOL WINAPI CloseHandle(HANDLE handle);

// Files and devices
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
// Contains neither generic right, so OpenDevice given this alone returns a handle without a
// descriptor, and a pass-through on it fails with ERROR_ACCESS_DENIED.
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The structure is left incomplete, as overlapped I/O is not offered for devices: DeviceIoControl
// refuses a non-null pointer with ERROR_NOT_SUPPORTED.
typedef struct _OVERLAPPED* LPOVERLAPPED;

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);

// A pass-through also writes to inBuffer: the SCSI status, sense data and transfer length go back
// into the request there, and outBuffer, if given and different, receives a copy.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED overlapped);

// Drives
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// A null path stands for drive C:.
UINT WINAPI GetDriveTypeA(LPCSTR rootPathName);

// Versions
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
  // The caller sets this to the size of the structure before GetVersionExA, as on Windows.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInformation);

// Libraries
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);

// Time
void WINAPI Sleep(DWORD milliseconds);

#include "winapi/files.h"
#include "winapi/process.h"
#include "winapi/ui.h"
