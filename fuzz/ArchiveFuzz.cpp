// The launcher's archive reader over a package held in memory (a launcher
// followed by a ZIP archive): every entry is described, found by its name
// and extracted into memory in pieces. With MOVAREK_FUZZ_FILES=1 each entry
// is also extracted to a file in a scratch folder, as the launcher stages
// it, and nothing may appear outside that folder.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ArchiveHandle.h"
#include "ArchiveSource.h"
#include "Require.h"
#include "ScratchFolder.h"

namespace {

constexpr uint32_t kPieceSize = 4096;
constexpr uint32_t kMostExtracted = 1 << 20;  // what one entry may unpack to here
bool toFiles = false;

void CheckFound(ArchiveHandle* archive, const ArchiveEntry& entry) {
  int32_t index = -2;
  ArchiveEntry found;
  if (archive_find_entry(archive, entry.name, 0, &index, &found) != ARCHIVE_OK) return;
  // A duplicate name finds the first entry that carries it.
  Require(index >= 0 && index <= entry.index, "a name finds its first entry");
  Require(std::strcmp(found.name, entry.name) == 0, "the entry found carries the name");
}

// Each piece stays in its buffer and holds at least a byte of the entry:
// no more pieces than the entry's size, whatever its data claims.
void ExtractToMemory(ArchiveHandle* archive, const ArchiveEntry& entry) {
  if (entry.uncompressed_size > kMostExtracted) return;
  std::vector<uint8_t> piece(kPieceSize + 1, 0xA5);
  uint32_t pieces = 0;
  while (archive_extract_entry(archive, entry.index, piece.data(), kPieceSize, EXTRACT_TO_MEMORY) ==
         ARCHIVE_MORE_DATA) {
    Require(piece[kPieceSize] == 0xA5, "a piece stays in its buffer");
    Require(++pieces <= entry.uncompressed_size, "no more pieces than the entry has bytes");
  }
}

void ExtractToFile(ArchiveHandle* archive, const ArchiveEntry& entry) {
  if (entry.uncompressed_size > kMostExtracted) return;
  archive_extract_entry(archive, entry.index, const_cast<char*>(entry.name), 0, EXTRACT_TO_PATH);
}

// The scratch folder is the parent's only content, and is emptied.
void CheckNothingOutside() {
  for (const auto& item : std::filesystem::directory_iterator(ScratchParent())) {
    Require(item.path() == ScratchFolder(), "nothing is written outside the scratch folder");
  }
  for (const auto& item : std::filesystem::directory_iterator(ScratchFolder())) {
    std::filesystem::permissions(item.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(item.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* files = std::getenv("MOVAREK_FUZZ_FILES");
  toFiles = files && std::strcmp(files, "1") == 0;
  if (chdir(ScratchFolder().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArchiveHandle* archive = archive_open(data, static_cast<uint32_t>(size), SOURCE_MEMORY);
  if (!archive) return 0;
  ArchiveEntry summary;
  if (archive_get_entry(archive, -1, &summary) == ARCHIVE_OK) {
    Require(summary.index >= 0, "the summary counts entries");
    for (int32_t i = 0; i < summary.index; ++i) {
      ArchiveEntry entry;
      if (archive_get_entry(archive, i, &entry) != ARCHIVE_OK) break;
      Require(entry.index == i, "an entry is described under its own index");
      Require(std::memchr(entry.name, 0, sizeof entry.name) != nullptr, "a name is terminated in its field");
      CheckFound(archive, entry);
      ExtractToMemory(archive, entry);
      if (toFiles) ExtractToFile(archive, entry);
    }
  }
  Require(archive_close(archive) == ARCHIVE_OK, "an open archive closes");
  if (toFiles) CheckNothingOutside();
  return 0;
}
