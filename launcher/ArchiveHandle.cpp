/*
 * Wraps a ZipReader in a handle for callers of plain functions. Each call checks the handle,
 * passes the work to the reader and leaves its result in last_archive_result as well as returning
 * it. As archive_open returns only a pointer, that variable is where the reason for a null handle
 * is found. The variable is shared by all handles, so the next call overwrites it.
 */
#include "ArchiveHandle.h"

#include <new>

int32_t last_archive_result = ARCHIVE_OK;

namespace {

int32_t Leave(int32_t code) {
  last_archive_result = code;
  return code;
}

ArchiveHandle* LeaveNone(int32_t code) {
  Leave(code);
  return nullptr;
}

// Tells whether a handle can be used: ARCHIVE_OK, or the code with which the call is refused
// before it reaches the reader.
int32_t Refusal(const ArchiveHandle* handle) {
  if (!handle || !handle->reader) return ARCHIVE_BAD_ARGUMENT;
  return handle->mode == ARCHIVE_MODE_UNZIP ? ARCHIVE_OK : ARCHIVE_NOT_FOR_UNZIP;
}

}  // namespace

ArchiveHandle* archive_open(const void* origin, uint32_t length, int32_t mode) {
  auto* reader = new (std::nothrow) ZipReader;
  if (!reader) return LeaveNone(ARCHIVE_OUT_OF_MEMORY);
  int32_t code = reader->open(origin, length, mode);
  // The handle is allocated only after a successful open, so a null handle here means either a
  // failed open or lack of memory; code tells the two apart below.
  auto* handle = code == ARCHIVE_OK ? new (std::nothrow) ArchiveHandle{ARCHIVE_MODE_UNZIP, reader} : nullptr;
  if (!handle) {
    // No handle took ownership of the reader, so it is freed here.
    delete reader;
    return LeaveNone(code == ARCHIVE_OK ? ARCHIVE_OUT_OF_MEMORY : code);
  }
  Leave(ARCHIVE_OK);
  return handle;
}

int32_t archive_get_entry(ArchiveHandle* handle, int32_t index, ArchiveEntry* entry) {
  int32_t refusal = Refusal(handle);
  return Leave(refusal != ARCHIVE_OK ? refusal : handle->reader->get_entry(index, entry));
}

int32_t archive_find_entry(ArchiveHandle* handle, const char* name, uint8_t ignore_case, int32_t* index_out,
                           ArchiveEntry* entry_out) {
  int32_t refusal = Refusal(handle);
  return Leave(refusal != ARCHIVE_OK ? refusal : handle->reader->find_entry(name, ignore_case, index_out, entry_out));
}

int32_t archive_extract_entry(ArchiveHandle* handle, int32_t index, void* target, uint32_t length, int32_t mode) {
  int32_t refusal = Refusal(handle);
  return Leave(refusal != ARCHIVE_OK ? refusal : handle->reader->extract(index, target, length, mode));
}

int32_t archive_close(ArchiveHandle* handle) {
  int32_t refusal = Refusal(handle);
  if (refusal != ARCHIVE_OK) return Leave(refusal);
  // The close result is kept first, because reader and handle are freed even when closing reports
  // an error. The handle must not be used after this.
  int32_t code = handle->reader->close();
  delete handle->reader;
  delete handle;
  return Leave(code);
}
