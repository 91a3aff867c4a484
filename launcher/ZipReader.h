// The launcher's archive reader over the unzip core: describes, finds and
// extracts the entries of a ZIP archive read through a byte source.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ArchiveResult.h"

struct ArchiveSource;

struct ArchiveEntry {
  int32_t index;         // the number of entries in the summary; -1 after a failed find
  char name[MAX_PATH];   // as stored, separators included
  uint32_t attributes;   // Windows file attributes
  FILETIME access_time;
  FILETIME creation_time;
  FILETIME write_time;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
};

constexpr int32_t EXTRACT_TO_HANDLE = 1;  // target: a caller's open file handle
constexpr int32_t EXTRACT_TO_PATH = 2;    // target: a relative path under the root folder
constexpr int32_t EXTRACT_TO_MEMORY = 3;  // target: a buffer of length bytes, filled piece by piece

// Windows attributes from a ZIP entry's external attributes (MS-DOS bits
// low, Unix mode bits high); without Unix owner-write, read-only.
uint32_t windows_attributes(uint32_t external);
FILETIME unix_time_to_file_time(int32_t t);
// Creates the folders of path under root, parents first; silently passes
// over what exists, what cannot be made, what does not fit in 260
// characters and any path that could lead outside root.
void make_directory_path(const char* root, const char* path);
// False when a folder of path that exists under root is a link (or a
// junction) or no folder at all: what is written there would land outside
// root. With path_is_folder, path's own last step counts as a folder too.
bool folders_stay_inside(const char* root, const char* path, bool path_is_folder);

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  int32_t open(const void* origin, uint32_t length, int32_t mode);
  int32_t get_entry(int32_t index, ArchiveEntry* entry);  // index -1: the summary
  int32_t find_entry(const char* name, uint8_t ignore_case, int32_t* index_out, ArchiveEntry* entry_out);
  int32_t extract(int32_t index, void* target, uint32_t length, int32_t mode);
  int32_t close();

 private:
  int32_t take_root();
  bool count_fits_directory(uint64_t entries);
  int32_t walk_to(int32_t index);
  int32_t current_index() const;
  int32_t describe_current(ArchiveEntry* entry);
  bool open_current_data();
  int32_t read_local_extra(std::unique_ptr<uint8_t[]>* field, uint32_t* length);
  void close_open_entry();
  int32_t extract_piece(int32_t index, void* target, uint32_t length);
  int32_t extract_to_file(int32_t index, void* target, int32_t mode);
  int32_t open_target(void* target, int32_t mode, uint32_t attributes, HANDLE* file);
  bool copy_current(HANDLE file);

  void* core_;             // the unzip core's archive; none while closed
  int32_t open_entry_;     // the entry held open for extraction into memory, or -1
  ArchiveEntry cached_;
  int32_t cached_index_;
  char root_[MAX_PATH];    // the current directory at opening, with a backslash
  ArchiveSource* source_;  // owned by the core once handed over
  int32_t count_;
  int32_t reachable_;      // the entries before the first one that a walk failed to reach
};
