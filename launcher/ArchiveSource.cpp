/*
 * Gives the unzip core one read, seek and tell interface over a duplicated handle, a file opened
 * by path, or a memory block. source_open picks the origin; the later calls branch on has_handle
 * and seekable. Disk files go through a read-ahead window, so the system file pointer can stand
 * ahead of the position that callers see, and code that moves the handle has to update the window
 * fields with it. An unseekable handle is read directly, without the window.
 */
#include "ArchiveSource.h"

#include <cstring>
#include <new>

namespace {

HANDLE DuplicateCallersHandle(const void* origin) {
  HANDLE duplicate = nullptr;
  HANDLE process = GetCurrentProcess();
  // The caller may close its own handle afterwards. Both handles refer to one file object and
  // share its file pointer, so a read here moves the caller's position too.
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

// Takes ownership of the handle, also on failure: it is closed here when no source can be made for
// it.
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
    source->window_start = source->start;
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
  // Borrowed, not copied: the block has to outlive the source, and source_close leaves it alone.
  source->block = static_cast<const uint8_t*>(origin);
  source->length = length;
  return source;
}

// The handle moved to here: nothing is read ahead any more.
void EmptyWindow(ArchiveSource* source, uint32_t here) {
  source->window_start = here;
  source->window_length = 0;
  source->window_next = 0;
}

// A seek that lands on what was read ahead only moves within it.
int32_t SeekHandle(ArchiveSource* source, int32_t offset, int32_t whence) {
  if (!source->seekable) return SOURCE_SEEK_UNSEEKABLE;
  if (whence < 0 || whence > 2) return SOURCE_SEEK_BAD_WHENCE;
  // From the start: the start offset comes first; from the end: the file's end.
  uint32_t here = source->window_start + source->window_next;
  // Unsigned addition lets a negative offset step back by wrapping: 5010 with offset -10 gives
  // 5000.
  uint32_t target = (whence == 0 ? source->start : here) + static_cast<uint32_t>(offset);
  // A target before the window wraps to a huge difference and fails the test: 4000 - 5000 gives
  // 4294966296. A target right at the window's end still counts as inside, because the handle
  // already stands there.
  if (whence != 2 && target - source->window_start <= source->window_length) {
    source->window_next = target - source->window_start;
    return 0;
  }
  LONG distance = whence == 2 ? offset : static_cast<LONG>(target);
  DWORD moved = SetFilePointer(source->handle, distance, nullptr, whence == 2 ? FILE_END : FILE_BEGIN);
  // The window is untouched so far, so a failed seek keeps the old position.
  if (moved == INVALID_SET_FILE_POINTER) return -1;
  EmptyWindow(source, moved);
  return 0;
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

uint32_t TakeFromWindow(uint8_t* buffer, uint32_t bytes, ArchiveSource* source) {
  uint32_t held = source->window_length - source->window_next;
  uint32_t taken = bytes < held ? bytes : held;
  if (taken > 0) std::memcpy(buffer, source->window + source->window_next, taken);
  source->window_next += taken;
  return taken;
}

// What the window holds, then one system read: into the window for a
// small rest, straight into the caller's buffer for a large one.
uint32_t ReadDiskFile(void* buffer, uint32_t bytes, ArchiveSource* source) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t taken = TakeFromWindow(out, bytes, source);
  if (taken == bytes) return taken;
  uint32_t handlePosition = source->window_start + source->window_length;
  // With 100 bytes held, a request for 5000 leaves 4900 and goes straight to the caller; a request
  // for 300 leaves 200 and refills the window with up to 4096 bytes.
  if (bytes - taken >= SOURCE_WINDOW_SIZE) {
    uint32_t read = ReadHandle(out + taken, bytes - taken, source);
    EmptyWindow(source, handlePosition + read);
    return taken + read;
  }
  // Moved first, so that a failed or short read still leaves a window that matches the handle.
  EmptyWindow(source, handlePosition);
  source->window_length = ReadHandle(source->window, SOURCE_WINDOW_SIZE, source);
  return taken + TakeFromWindow(out + taken, bytes - taken, source);
}

uint32_t ReadMemory(void* buffer, uint32_t bytes, ArchiveSource* source) {
  // Clamped at 0: the plain difference would wrap for a position beyond the block.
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
  // A null block is accepted with length 0, as an empty source.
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
  // With start 1000, window_start 5000 and window_next 20 the caller sees 4020.
  return static_cast<int32_t>(source->window_start + source->window_next - source->start);
}

int32_t source_seek(ArchiveSource* source, int32_t offset, int32_t whence) {
  if (!source) return -1;
  return source->has_handle ? SeekHandle(source, offset, whence) : SeekMemory(source, offset, whence);
}

uint32_t source_read(void* buffer, uint32_t size, uint32_t count, ArchiveSource* source) {
  if (!source || !buffer || size == 0) return 0;
  uint64_t wanted = static_cast<uint64_t>(size) * count;
  // A product beyond 32 bits is cut to whole items: for size 4 to 4294967292 bytes.
  uint32_t bytes = wanted > UINT32_MAX ? UINT32_MAX / size * size : static_cast<uint32_t>(wanted);
  uint32_t delivered = !source->has_handle ? ReadMemory(buffer, bytes, source)
                       : source->seekable  ? ReadDiskFile(buffer, bytes, source)
                                           : ReadHandle(buffer, bytes, source);
  // A cut item is not counted, though its bytes are in the buffer and the position is past them:
  // 10 bytes with size 4 count as 2.
  return delivered / size;
}
