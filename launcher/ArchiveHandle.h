// The flat interface of the archive reader: free functions on an opaque
// handle; every call leaves its result code in last_archive_result.
#pragma once

#include <cstdint>

#include "ZipReader.h"

constexpr int32_t ARCHIVE_MODE_UNZIP = 1;

struct ArchiveHandle {
  int32_t mode;  // ARCHIVE_MODE_UNZIP; any other value is refused
  ZipReader* reader;
};

extern int32_t last_archive_result;

ArchiveHandle* archive_open(const void* origin, uint32_t length, int32_t mode);  // none on failure
int32_t archive_get_entry(ArchiveHandle* handle, int32_t index, ArchiveEntry* entry);
int32_t archive_find_entry(ArchiveHandle* handle, const char* name, uint8_t ignore_case, int32_t* index_out,
                           ArchiveEntry* entry_out);
int32_t archive_extract_entry(ArchiveHandle* handle, int32_t index, void* target, uint32_t length, int32_t mode);
int32_t archive_close(ArchiveHandle* handle);  // the handle is gone afterwards
