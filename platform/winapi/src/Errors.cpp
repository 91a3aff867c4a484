/*
 * Keeps the last error code and translates errno values into Windows codes, so that a failed Linux
 * call can be reported through GetLastError.
 */
#include <cerrno>

#include "Kernel.h"

namespace {
// One per thread, so a failure in one thread cannot overwrite the code another is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

namespace winapi {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENOMEDIUM: return ERROR_NOT_READY;
    case ECONNREFUSED:
    case ECONNRESET:
    case EPIPE:
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    case EIO:
    case EPROTO: return ERROR_IO_DEVICE;
    // An errno value not listed still gives an error, never ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it straight after the failure, before another library call can change errno.
void SetLastErrorFromErrno() { SetLastError(ErrorFromErrno(errno)); }

}  // namespace winapi
