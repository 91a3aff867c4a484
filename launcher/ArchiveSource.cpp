#include "ArchiveSource.h"

#include <cstring>
#include <new>

namespace {

HANDLE DuplicateCallersHandle(const void* origin) {
  HANDLE duplicate = nullptr;
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, const_cast<HANDLE>(origin), process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return duplicate;
}

// Others may read the archive meanwhile, but not write it.
HANDLE OpenPath(const void* origin) {
  if (!origin) return INVALID_HANDLE_VALUE;
  return CreateFileA(static_cast<const char*>(origin), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

ArchiveSource* HandleSource(HANDLE handle, int32_t* result) {
  auto* source = new (std::nothrow) ArchiveSource{};
  if (!source) {
    CloseHandle(handle);
    *result = ARCHIVE_OUT_OF_MEMORY;
    return nullptr;
  }
  source->has_handle = 1;
  source->handle = handle;
  source->seekable = GetFileType(handle) == FILE_TYPE_DISK;
  if (source->seekable) {
    DWORD here = SetFilePointer(handle, 0, nullptr, FILE_CURRENT);
    source->start = here == INVALID_SET_FILE_POINTER ? 0 : here;
  }
  return source;
}

ArchiveSource* MemorySource(const void* origin, uint32_t length, int32_t* result) {
  auto* source = new (std::nothrow) ArchiveSource{};
  if (!source) {
    *result = ARCHIVE_OUT_OF_MEMORY;
    return nullptr;
  }
  source->seekable = 1;
  source->block = static_cast<const uint8_t*>(origin);
  source->length = length;
  return source;
}

int32_t SeekHandle(ArchiveSource* source, int32_t offset, int32_t whence) {
  if (!source->seekable) return SOURCE_SEEK_UNSEEKABLE;
  if (whence < 0 || whence > 2) return SOURCE_SEEK_BAD_WHENCE;
  // From the start: the start offset comes first; from the end: the file's end.
  LONG distance = whence == 0 ? static_cast<LONG>(source->start + static_cast<uint32_t>(offset)) : offset;
  DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
  return SetFilePointer(source->handle, distance, nullptr, method) == INVALID_SET_FILE_POINTER ? -1 : 0;
}

int32_t SeekMemory(ArchiveSource* source, int32_t offset, int32_t whence) {
  if (whence < 0 || whence > 2) return SOURCE_SEEK_BAD_WHENCE;
  uint32_t base = whence == 0 ? 0 : whence == 1 ? source->position : source->length;
  source->position = base + static_cast<uint32_t>(offset);
  return 0;
}

uint32_t ReadHandle(void* buffer, uint32_t bytes, ArchiveSource* source) {
  DWORD done = 0;
  if (!ReadFile(source->handle, buffer, bytes, &done, nullptr)) source->error = 1;
  return done;
}

uint32_t ReadMemory(void* buffer, uint32_t bytes, ArchiveSource* source) {
  uint32_t left = source->position < source->length ? source->length - source->position : 0;
  uint32_t copied = bytes < left ? bytes : left;
  if (copied > 0) std::memcpy(buffer, source->block + source->position, copied);
  source->position += copied;
  return copied;
}

}  // namespace

ArchiveSource* source_open(const void* origin, uint32_t length, int32_t mode, int32_t* result) {
  int32_t ignored;
  if (!result) result = &ignored;
  *result = ARCHIVE_OK;
  bool blockMissing = mode == SOURCE_MEMORY && !origin && length > 0;
  if (mode == SOURCE_MEMORY && !blockMissing) return MemorySource(origin, length, result);
  if (blockMissing || (mode != SOURCE_HANDLE && mode != SOURCE_PATH)) {
    *result = ARCHIVE_BAD_ARGUMENT;
    return nullptr;
  }
  HANDLE handle = mode == SOURCE_HANDLE ? DuplicateCallersHandle(origin) : OpenPath(origin);
  if (handle == INVALID_HANDLE_VALUE) {
    *result = mode == SOURCE_HANDLE ? ARCHIVE_HANDLE_NOT_DUPLICATED : ARCHIVE_CANNOT_OPEN;
    return nullptr;
  }
  return HandleSource(handle, result);
}

int32_t source_close(ArchiveSource* source) {
  if (!source) return -1;
  if (source->has_handle) CloseHandle(source->handle);
  delete source;
  return 0;
}

int32_t source_error(const ArchiveSource* source) { return source && source->has_handle && source->error ? 1 : 0; }

int32_t source_tell(const ArchiveSource* source) {
  if (!source) return -1;
  if (!source->has_handle) return static_cast<int32_t>(source->position);
  if (!source->seekable) return 0;
  DWORD here = SetFilePointer(source->handle, 0, nullptr, FILE_CURRENT);
  return here == INVALID_SET_FILE_POINTER ? -1 : static_cast<int32_t>(here - source->start);
}

int32_t source_seek(ArchiveSource* source, int32_t offset, int32_t whence) {
  if (!source) return -1;
  return source->has_handle ? SeekHandle(source, offset, whence) : SeekMemory(source, offset, whence);
}

uint32_t source_read(void* buffer, uint32_t size, uint32_t count, ArchiveSource* source) {
  if (!source || !buffer || size == 0) return 0;
  uint64_t wanted = static_cast<uint64_t>(size) * count;
  uint32_t bytes = wanted > UINT32_MAX ? UINT32_MAX / size * size : static_cast<uint32_t>(wanted);
  uint32_t delivered = source->has_handle ? ReadHandle(buffer, bytes, source) : ReadMemory(buffer, bytes, source);
  return delivered / size;
}
