#include "ZipReader.h"

#include <unzip.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "ArchiveSource.h"
#include "EntryDetails.h"

namespace {

constexpr int kByteForByte = 1;
constexpr int kAsciiLettersFolded = 2;
constexpr uint32_t kCopyBufferSize = 16384;
constexpr uint32_t kCentralRecordSize = 46;  // without its name, extra field and comment
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kLongestComment = 0xFFFF;

// The unzip core's I/O table over a byte source. The source is open
// already: the core's "open" only takes it over.
voidpf ZCALLBACK TakeSource(voidpf, const void* source, int) { return const_cast<void*>(source); }

uLong ZCALLBACK ReadSource(voidpf, voidpf source, void* buffer, uLong size) {
  return source_read(buffer, 1, static_cast<uint32_t>(size), static_cast<ArchiveSource*>(source));
}

ZPOS64_T ZCALLBACK TellSource(voidpf, voidpf source) {
  int32_t position = source_tell(static_cast<ArchiveSource*>(source));
  return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK SeekSource(voidpf, voidpf source, ZPOS64_T offset, int origin) {
  return source_seek(static_cast<ArchiveSource*>(source), static_cast<int32_t>(offset), origin);
}

int ZCALLBACK CloseSource(voidpf, voidpf source) { return source_close(static_cast<ArchiveSource*>(source)); }

int ZCALLBACK SourceError(voidpf, voidpf source) { return source_error(static_cast<ArchiveSource*>(source)); }

zlib_filefunc64_def SourceTable() {
  zlib_filefunc64_def table{};
  table.zopen64_file = TakeSource;
  table.zread_file = ReadSource;
  table.zwrite_file = nullptr;  // read-only
  table.ztell64_file = TellSource;
  table.zseek64_file = SeekSource;
  table.zclose_file = CloseSource;
  table.zerror_file = SourceError;
  return table;
}

unzFile Core(void* core) { return static_cast<unzFile>(core); }

uint32_t Little32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The central directory's size as the end record nearest the end of the
// source declares it, and never more than the source holds (a zip64
// record declares its size elsewhere and leaves all bits set here).
uint32_t DirectorySizeBound(ArchiveSource* source) {
  if (source_seek(source, 0, 2) != 0) return 0;
  int32_t end = source_tell(source);
  if (end < 0) return 0;
  uint32_t length = static_cast<uint32_t>(end);
  // The core takes a shorter source with a cut end record: nothing holds a directory.
  if (length < kEndRecordSize) return 0;
  uint32_t tail = length < kEndRecordSize + kLongestComment ? length : kEndRecordSize + kLongestComment;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[tail]);
  if (!bytes || source_seek(source, static_cast<int32_t>(length - tail), 0) != 0 ||
      source_read(bytes.get(), tail, 1, source) != 1) {
    return 0;
  }
  for (uint32_t at = tail - kEndRecordSize + 1; at-- > 0;) {
    if (Little32(bytes.get() + at) == 0x06054b50) {
      uint32_t declared = Little32(bytes.get() + at + 12);
      return declared < length ? declared : length;
    }
  }
  return 0;
}

void FillFromDirectory(const unz_file_info64& info, ArchiveEntry* entry) {
  entry->attributes = windows_attributes(static_cast<uint32_t>(info.external_fa));
  entry->compressed_size = static_cast<uint32_t>(info.compressed_size);
  entry->uncompressed_size = static_cast<uint32_t>(info.uncompressed_size);
  // The DOS date and time stand as they are, without a time zone.
  FILETIME dos{};
  DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &dos);
  entry->access_time = entry->creation_time = entry->write_time = dos;
}

}  // namespace

ZipReader::ZipReader()
    : core_(nullptr), open_entry_(-1), cached_{}, cached_index_(-1), root_{}, source_(nullptr), count_(0),
      reachable_(0) {}

ZipReader::~ZipReader() { close(); }

int32_t ZipReader::take_root() {
  DWORD length = GetCurrentDirectoryA(MAX_PATH, root_);
  if (length == 0 || length + 2 > MAX_PATH) {
    root_[0] = '\0';
    return ARCHIVE_PATH_TOO_LONG;
  }
  // A drive's root ("C:\\") has its backslash already.
  if (root_[length - 1] != '\\' && root_[length - 1] != '/') root_[length++] = '\\';
  root_[length] = '\0';
  return ARCHIVE_OK;
}

int32_t ZipReader::open(const void* origin, uint32_t length, int32_t mode) {
  if (core_ || open_entry_ != -1) return ARCHIVE_ALREADY_OPEN;
  int32_t code = take_root();
  if (code != ARCHIVE_OK) return code;
  if (mode == SOURCE_HANDLE && GetFileType(const_cast<void*>(origin)) != FILE_TYPE_DISK) return ARCHIVE_NOT_DISK_FILE;
  ArchiveSource* source = source_open(origin, length, mode, &code);
  if (!source) return code;
  zlib_filefunc64_def table = SourceTable();
  unzFile core = unzOpen2_64(source, &table);  // on failure the core has closed the source
  unz_global_info64 info{};
  if (core && unzGetGlobalInfo64(core, &info) != UNZ_OK) {
    unzClose(core);
    core = nullptr;
  }
  if (!core) return ARCHIVE_NOT_AN_ARCHIVE;
  core_ = core;
  source_ = source;
  if (!count_fits_directory(info.number_entry)) {
    close();
    return ARCHIVE_DIRECTORY_DAMAGED;
  }
  count_ = reachable_ = static_cast<int32_t>(info.number_entry);
  cached_index_ = -1;
  return ARCHIVE_OK;
}

// Every index past what the directory can hold would walk it in vain.
bool ZipReader::count_fits_directory(uint64_t entries) {
  return entries <= DirectorySizeBound(source_) / kCentralRecordSize;
}

int32_t ZipReader::close() {
  close_open_entry();
  if (core_) unzClose(Core(core_));
  core_ = nullptr;
  source_ = nullptr;
  count_ = reachable_ = 0;
  cached_index_ = -1;
  return ARCHIVE_OK;
}

// Stored and deflated data only: the core hands out data of other methods
// (bzip2) as its raw compressed bytes, unchecked, and a member must never
// come out as anything but its own content.
bool ZipReader::open_current_data() {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(Core(core_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return false;
  return unzOpenCurrentFile(Core(core_)) == UNZ_OK;
}

void ZipReader::close_open_entry() {
  if (open_entry_ == -1) return;
  unzCloseCurrentFile(Core(core_));
  open_entry_ = -1;
}

int32_t ZipReader::current_index() const {
  unz64_file_pos position{};
  if (unzGetFilePos64(Core(core_), &position) != UNZ_OK) return -1;
  return static_cast<int32_t>(position.num_of_file);
}

// Forward from the current entry; back to the first only when needed. A
// step that the core refuses ends the walk, and no later walk goes there
// again.
int32_t ZipReader::walk_to(int32_t index) {
  if (index >= reachable_) return ARCHIVE_DIRECTORY_DAMAGED;
  int32_t current = current_index();
  if (current < 0 || index < current) {
    if (unzGoToFirstFile(Core(core_)) != UNZ_OK) {
      reachable_ = 0;
      return ARCHIVE_DIRECTORY_DAMAGED;
    }
    current = 0;
  }
  for (; current < index; ++current) {
    if (unzGoToNextFile(Core(core_)) != UNZ_OK) {
      reachable_ = current + 1;
      return ARCHIVE_DIRECTORY_DAMAGED;
    }
  }
  return ARCHIVE_OK;
}

int32_t ZipReader::get_entry(int32_t index, ArchiveEntry* entry) {
  if (!core_ || !entry || index < -1 || index >= count_) return ARCHIVE_BAD_ARGUMENT;
  close_open_entry();
  if (index != -1 && index == cached_index_) {
    *entry = cached_;
    return ARCHIVE_OK;
  }
  if (index == -1) {
    *entry = ArchiveEntry{};
    entry->index = count_;
    return ARCHIVE_OK;
  }
  int32_t code = walk_to(index);
  ArchiveEntry described{};
  if (code == ARCHIVE_OK) code = describe_current(&described);
  if (code != ARCHIVE_OK) return code;
  *entry = cached_ = described;
  cached_index_ = index;
  return ARCHIVE_OK;
}

int32_t ZipReader::describe_current(ArchiveEntry* entry) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(Core(core_), &info, entry->name, sizeof entry->name, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return ARCHIVE_DIRECTORY_DAMAGED;
  }
  if (info.size_filename >= sizeof entry->name) return ARCHIVE_PATH_TOO_LONG;
  entry->name[info.size_filename] = '\0';
  // Opening the data is the core's check of the local header.
  if (!open_current_data()) return ARCHIVE_LOCAL_HEADER_MISMATCH;
  std::unique_ptr<uint8_t[]> field;
  uint32_t fieldLength = 0;
  int32_t code = read_local_extra(&field, &fieldLength);
  unzCloseCurrentFile(Core(core_));
  if (code != ARCHIVE_OK) return code;
  entry->index = current_index();
  FillFromDirectory(info, entry);
  apply_extended_timestamp(field.get(), fieldLength, entry);
  return ARCHIVE_OK;
}

// Read through the source itself: the core's own reading of this field
// misses the data that precedes an appended archive.
int32_t ZipReader::read_local_extra(std::unique_ptr<uint8_t[]>* field, uint32_t* length) {
  int size = unzGetLocalExtrafield(Core(core_), nullptr, 0);
  if (size < 0) return ARCHIVE_EXTRA_FIELD_UNREADABLE;
  if (size == 0) return ARCHIVE_OK;
  ZPOS64_T data = unzGetCurrentFileZStreamPos64(Core(core_));
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!buffer) return ARCHIVE_OUT_OF_MEMORY;
  uint32_t bytes = static_cast<uint32_t>(size);
  if (data < bytes || source_seek(source_, static_cast<int32_t>(data - bytes), 0) != 0 ||
      source_read(buffer.get(), bytes, 1, source_) != 1) {
    return ARCHIVE_EXTRA_FIELD_UNREADABLE;
  }
  *field = std::move(buffer);
  *length = bytes;
  return ARCHIVE_OK;
}

int32_t ZipReader::find_entry(const char* name, uint8_t ignore_case, int32_t* index_out, ArchiveEntry* entry_out) {
  if (!core_ || !name) return ARCHIVE_BAD_ARGUMENT;
  if (unzLocateFile(Core(core_), name, ignore_case ? kAsciiLettersFolded : kByteForByte) != UNZ_OK) {
    if (index_out) *index_out = -1;
    if (entry_out) {
      *entry_out = ArchiveEntry{};
      entry_out->index = -1;
    }
    return ARCHIVE_NOT_FOUND;
  }
  close_open_entry();
  int32_t index = current_index();
  if (index_out) *index_out = index;
  return entry_out ? get_entry(index, entry_out) : ARCHIVE_OK;
}

int32_t ZipReader::extract(int32_t index, void* target, uint32_t length, int32_t mode) {
  if (!core_ || mode < EXTRACT_TO_HANDLE || mode > EXTRACT_TO_MEMORY) return ARCHIVE_BAD_ARGUMENT;
  return mode == EXTRACT_TO_MEMORY ? extract_piece(index, target, length) : extract_to_file(index, target, mode);
}

int32_t ZipReader::extract_piece(int32_t index, void* target, uint32_t length) {
  if (!target || length == 0) return ARCHIVE_BAD_ARGUMENT;  // an empty piece would read as the end
  if (open_entry_ == -1 || index != open_entry_) {
    close_open_entry();
    if (index < 0 || index >= count_) return ARCHIVE_BAD_ARGUMENT;
    int32_t code = walk_to(index);
    if (code != ARCHIVE_OK) return code;
    if (!open_current_data()) return ARCHIVE_PIECE_FAILED;
    open_entry_ = index;
  }
  int got = unzReadCurrentFile(Core(core_), target, length > INT_MAX ? INT_MAX : length);
  if (got > 0) return ARCHIVE_MORE_DATA;
  // The core compares the CRC-32 only now that the data was read to its end.
  int closed = unzCloseCurrentFile(Core(core_));
  open_entry_ = -1;
  return got == 0 && closed == UNZ_OK ? ARCHIVE_OK : ARCHIVE_PIECE_FAILED;
}

int32_t ZipReader::extract_to_file(int32_t index, void* target, int32_t mode) {
  close_open_entry();
  if (index < 0 || index >= count_) return ARCHIVE_BAD_ARGUMENT;
  ArchiveEntry entry{};
  int32_t code = get_entry(index, &entry);
  if (code == ARCHIVE_OK) code = walk_to(index);
  if (code != ARCHIVE_OK) return code;
  if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (mode == EXTRACT_TO_HANDLE) return ARCHIVE_OK;
    if (!is_safe_relative_path(entry.name) || !folders_stay_inside(root_, entry.name, true)) {
      return ARCHIVE_CANNOT_OPEN;
    }
    make_directory_path(root_, entry.name);
    return ARCHIVE_OK;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  code = open_target(target, mode, entry.attributes, &file);
  if (code != ARCHIVE_OK) return code;
  bool copied = copy_current(file);
  if (copied && GetFileType(file) == FILE_TYPE_DISK) {
    SetFileTime(file, &entry.creation_time, &entry.access_time, &entry.write_time);
  }
  if (mode == EXTRACT_TO_PATH) CloseHandle(file);
  bool crcMatches = unzCloseCurrentFile(Core(core_)) == UNZ_OK;
  return copied && crcMatches ? ARCHIVE_OK : ARCHIVE_COPY_FAILED;
}

// The target of mode 2 comes from the archive: whatever could lead
// outside the root folder is refused before anything is written.
int32_t ZipReader::open_target(void* target, int32_t mode, uint32_t attributes, HANDLE* file) {
  if (mode == EXTRACT_TO_HANDLE) {
    *file = static_cast<HANDLE>(target);
    return target && *file != INVALID_HANDLE_VALUE ? ARCHIVE_OK : ARCHIVE_CANNOT_OPEN;
  }
  const char* path = static_cast<const char*>(target);
  if (!path) return ARCHIVE_BAD_ARGUMENT;
  if (!is_safe_relative_path(path)) return ARCHIVE_CANNOT_OPEN;
  size_t pathLength = std::strlen(path);
  if (pathLength >= MAX_PATH) return ARCHIVE_PATH_TOO_LONG;
  if (!folders_stay_inside(root_, path, false)) return ARCHIVE_CANNOT_OPEN;
  const char* last = last_separator(path);
  if (last) {
    char folder[MAX_PATH];
    std::memcpy(folder, path, static_cast<size_t>(last - path));
    folder[last - path] = '\0';
    make_directory_path(root_, folder);
  }
  // What stands under that name is replaced, never written through: a
  // link there would send the member to its target, outside the root.
  DeleteFileA(path);
  *file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  return *file == INVALID_HANDLE_VALUE ? ARCHIVE_CANNOT_OPEN : ARCHIVE_OK;
}

bool ZipReader::copy_current(HANDLE file) {
  if (!open_current_data()) return false;
  static_assert(kCopyBufferSize <= INT_MAX);
  char buffer[kCopyBufferSize];
  for (;;) {
    int got = unzReadCurrentFile(Core(core_), buffer, kCopyBufferSize);
    if (got <= 0) return got == 0;
    DWORD written = 0;
    if (!WriteFile(file, buffer, static_cast<DWORD>(got), &written, nullptr) || written != static_cast<DWORD>(got)) {
      return false;
    }
  }
}
