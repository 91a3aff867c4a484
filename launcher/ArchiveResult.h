// Result codes of the byte source, the archive reader and its handle
// interface: one code space, 0 for success.
#pragma once

#include <cstdint>

constexpr int32_t ARCHIVE_OK = 0;
constexpr int32_t ARCHIVE_HANDLE_NOT_DUPLICATED = 0x100;  // open, source mode 1
constexpr int32_t ARCHIVE_CANNOT_OPEN = 0x200;            // the archive file, or the target of an extraction
constexpr int32_t ARCHIVE_COPY_FAILED = 0x400;            // extraction modes 1 and 2: read, write or CRC-32
constexpr int32_t ARCHIVE_NOT_FOUND = 0x500;
constexpr int32_t ARCHIVE_MORE_DATA = 0x600;              // extraction mode 3: a piece, and more follows
constexpr int32_t ARCHIVE_LOCAL_HEADER_MISMATCH = 0x700;
constexpr int32_t ARCHIVE_EXTRA_FIELD_UNREADABLE = 0x800;
constexpr int32_t ARCHIVE_DIRECTORY_DAMAGED = 0x900;      // the directory is short of its count, or a walk failed
constexpr int32_t ARCHIVE_PATH_TOO_LONG = 0xA00;          // a name or path does not fit in 260 characters
constexpr int32_t ARCHIVE_BAD_ARGUMENT = 0x10000;
constexpr int32_t ARCHIVE_NOT_FOR_UNZIP = 0x80000;
constexpr int32_t ARCHIVE_ALREADY_OPEN = 0x1000000;
constexpr int32_t ARCHIVE_NOT_DISK_FILE = 0x2000000;      // open, source mode 1
constexpr int32_t ARCHIVE_NOT_AN_ARCHIVE = 0x3000000;     // the unzip core cannot open it
constexpr int32_t ARCHIVE_OUT_OF_MEMORY = 0x4000000;
constexpr int32_t ARCHIVE_PIECE_FAILED = 0x5000000;       // extraction mode 3: read or CRC-32
