// The read-only byte source beneath the unzip core: an archive behind a
// caller's file handle, in a file named by a path, or in memory.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ArchiveResult.h"

constexpr int32_t SOURCE_HANDLE = 1;  // origin: a caller's open file handle (duplicated)
constexpr int32_t SOURCE_PATH = 2;    // origin: a zero-terminated path
constexpr int32_t SOURCE_MEMORY = 3;  // origin: a block of length bytes, owned by the caller

constexpr int32_t SOURCE_SEEK_BAD_WHENCE = 19;
constexpr int32_t SOURCE_SEEK_UNSEEKABLE = 29;

// The unzip core reads the archive's fields byte by byte: a disk file is
// read ahead by this much, so that a field is not a system read of its own.
constexpr uint32_t SOURCE_WINDOW_SIZE = 4096;

struct ArchiveSource {
  uint8_t has_handle;   // 1 in modes 1 and 2
  uint8_t seekable;     // a disk file, or memory
  HANDLE handle;        // the source's own handle
  uint8_t error;        // set by the first failed system read, never cleared
  uint32_t start;       // the handle's position at open; positions are relative to it
  const uint8_t* block;
  uint32_t length;
  uint32_t position;    // of the next byte of the block; may lie beyond it
  // A disk file's bytes read ahead. The handle stands at window_start +
  // window_length; the source's own position is window_start + window_next.
  uint32_t window_start;
  uint32_t window_length;
  uint32_t window_next;
  uint8_t window[SOURCE_WINDOW_SIZE];
};

// None when *result is not 0.
ArchiveSource* source_open(const void* origin, uint32_t length, int32_t mode, int32_t* result);
int32_t source_close(ArchiveSource* source);  // -1 for none
int32_t source_error(const ArchiveSource* source);
int32_t source_tell(const ArchiveSource* source);
// whence 0 from the start, 1 from the current position, 2 from the end.
int32_t source_seek(ArchiveSource* source, int32_t offset, int32_t whence);
// The number of whole items delivered.
uint32_t source_read(void* buffer, uint32_t size, uint32_t count, ArchiveSource* source);
