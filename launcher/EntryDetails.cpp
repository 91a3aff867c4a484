/*
 * Turns raw ZIP fields into Windows times and attributes, and checks names from an archive before
 * they become paths on disk. For paths the order matters: is_safe_relative_path judges the text
 * alone, folders_stay_inside then looks at what exists on disk, and make_directory_path creates
 * folders only afterwards, without repeating the disk check. Nothing is kept between calls.
 */
#include "EntryDetails.h"

#include <chrono>
#include <cstring>

namespace {

constexpr uint16_t kExtendedTimestampTag = 0x5455;  // "UT"

uint16_t Little16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Little32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

FILETIME FileTimeOfUnixSeconds(int64_t seconds) {
  using namespace std::chrono;
  sys_seconds moment{std::chrono::seconds{seconds}};
  // Rounds down, also before 1970: -1 second becomes 31 December 1969 with 23:59:59 left, where
  // truncation would leave a negative clock.
  sys_days day = floor<days>(moment);
  year_month_day date{day};
  hh_mm_ss<std::chrono::seconds> clock{moment - day};
  SYSTEMTIME broken{static_cast<WORD>(static_cast<int>(date.year())),
                    static_cast<WORD>(static_cast<unsigned>(date.month())),
                    0,
                    static_cast<WORD>(static_cast<unsigned>(date.day())),
                    static_cast<WORD>(clock.hours().count()),
                    static_cast<WORD>(clock.minutes().count()),
                    static_cast<WORD>(clock.seconds().count()),
                    0};
  FILETIME result{};
  SystemTimeToFileTime(&broken, &result);
  return result;
}

// ZIP dates start in 1980, so a time with its top bit set is read as one
// after January 2038 (a 32-bit writer's wrap), not as one before 1970.
FILETIME FileTimeOfExtendedTimestamp(uint32_t t) { return FileTimeOfUnixSeconds(static_cast<int64_t>(t)); }

// The caller has checked that the flags byte at "at" lies in the field. Times follow without gaps
// for clear bits: flags 5 means the write time, then the creation time 4 bytes later. An absent
// time keeps the entry's earlier value.
void TakeTimes(const uint8_t* field, uint32_t length, uint32_t at, ArchiveEntry* entry) {
  uint8_t flags = field[at++];
  FILETIME* targets[] = {&entry->write_time, &entry->access_time, &entry->creation_time};
  for (int bit = 0; bit < 3; ++bit) {
    if (!(flags & (1u << bit))) continue;
    if (at + 4 > length) return;  // a time cut off by the end of the field
    *targets[bit] = FileTimeOfExtendedTimestamp(Little32(field + at));
    at += 4;
  }
}

bool IsParentStep(const char* begin, const char* end) {
  int dots = 0;
  for (const char* c = begin; c < end; ++c) {
    if (*c != '.' && *c != ' ') return false;
    dots += *c == '.';
  }
  return dots >= 2;  // Windows drops trailing dots and blanks: ". ." and "..." lead up too
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

FILETIME unix_time_to_file_time(int32_t t) { return FileTimeOfUnixSeconds(t); }

// The low byte carries DOS attributes, the upper half a Unix mode: bit 30 is its directory bit,
// bit 23 the owner's write permission. 0x41ED0000 (mode 040755) gives a directory that is not
// read-only.
uint32_t windows_attributes(uint32_t external) {
  uint32_t attributes = FILE_ATTRIBUTE_NORMAL;
  if ((external & (1u << 30)) || (external & 0x10)) attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL;
  if (external & 0x20) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  if (external & 0x02) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (!(external & (1u << 23)) || (external & 0x01)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (external & 0x04) attributes |= FILE_ATTRIBUTE_SYSTEM;
  return attributes;
}

void apply_extended_timestamp(const uint8_t* field, uint32_t length, ArchiveEntry* entry) {
  if (!field || length <= 4) return;
  // A block is a 2-byte tag, a 2-byte size and the data: size 8 moves on by 12, size 0 still by 4.
  // The 5 bytes cover the header and the flags byte.
  for (uint32_t at = 0; at + 5 <= length; at += 4u + Little16(field + at + 2)) {
    if (Little16(field + at) == kExtendedTimestampTag) {
      TakeTimes(field, length, at + 4, entry);
      return;
    }
  }
}

bool is_safe_relative_path(const char* path) {
  if (!path || IsSeparator(path[0]) || std::strchr(path, ':')) return false;
  const char* begin = path;
  // The terminator ends a step as well, so the ".." in "a/.." is found.
  for (const char* c = path;; ++c) {
    if (*c && !IsSeparator(*c)) continue;
    if (IsParentStep(begin, c)) return false;
    if (!*c) return true;
    begin = c + 1;
  }
}

const char* last_separator(const char* path) {
  const char* last = nullptr;
  for (const char* c = path; *c; ++c) {
    if (IsSeparator(*c)) last = c;
  }
  return last;
}

// Looks up each folder prefix of path on the disk: for "a/b.txt" it checks "a" and, if
// path_is_folder, "a/b.txt" too. root has to end with a separator, as the two are joined without
// one.
bool folders_stay_inside(const char* root, const char* path, bool path_is_folder) {
  size_t rootLength = std::strlen(root), pathLength = std::strlen(path);
  if (rootLength + pathLength >= MAX_PATH) return false;
  char step[MAX_PATH];
  std::memcpy(step, root, rootLength);
  for (const char* c = path;; ++c) {
    bool end = !*c;
    if (end && !path_is_folder) return true;
    if (!end && !IsSeparator(*c)) continue;
    size_t length = static_cast<size_t>(c - path);
    std::memcpy(step + rootLength, path, length);
    step[rootLength + length] = '\0';
    DWORD attributes = GetFileAttributesA(step);
    // A missing step passes, since make_directory_path can still create it as a plain folder.
    bool leads_away = attributes != INVALID_FILE_ATTRIBUTES &&
                      (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    if (leads_away) return false;
    if (end) return true;
  }
}

void make_directory_path(const char* root, const char* path) {
  if (!root || !path || !*path || !is_safe_relative_path(path)) return;
  size_t rootLength = std::strlen(root), pathLength = std::strlen(path);
  if (rootLength + pathLength >= MAX_PATH) return;
  const char* last = last_separator(path);
  if (last && last != path) {
    char parent[MAX_PATH];
    std::memcpy(parent, path, static_cast<size_t>(last - path));
    parent[last - path] = '\0';
    // Parents first, as CreateDirectoryA makes only the last folder: "a/b/c" creates "a", "a/b",
    // then "a/b/c".
    make_directory_path(root, parent);
  }
  char folder[MAX_PATH];
  std::memcpy(folder, root, rootLength);
  std::memcpy(folder + rootLength, path, pathLength + 1);
  // The result is ignored, because the call also fails for a folder that already exists.
  CreateDirectoryA(folder, nullptr);
}
