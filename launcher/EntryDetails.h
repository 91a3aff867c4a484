// What the reader derives from an entry beyond the unzip core's record:
// the times of a "UT" extra block, and whether a name may be written.
#pragma once

#include <cstdint>

#include "ZipReader.h"

// Takes the times of the first "UT" block of a local extra field.
void apply_extended_timestamp(const uint8_t* field, uint32_t length, ArchiveEntry* entry);

// A relative path that stays under its root: not absolute, no drive or
// other colon, no parent step.
bool is_safe_relative_path(const char* path);

// The position of the last "/" or "\" in path, or none.
const char* last_separator(const char* path);
