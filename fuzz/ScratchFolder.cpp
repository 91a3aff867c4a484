#include "ScratchFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace {

// A file is written for every input: in memory where the machine has a
// memory-backed folder, as a disk file's rewrite waits for its blocks.
std::string BaseFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

std::string MakeParent() {
  std::string pattern = BaseFolder() + "/movarek-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) abort();
  std::string parent = name.data();
  std::filesystem::create_directory(parent + "/scratch");
  atexit([] { std::filesystem::remove_all(ScratchParent()); });
  return parent;
}

}  // namespace

// Kept past the static destructors: the removal at exit still needs it.
const std::string& ScratchParent() {
  static const std::string& parent = *new std::string(MakeParent());
  return parent;
}

const std::string& ScratchFolder() {
  static const std::string& folder = *new std::string(ScratchParent() + "/scratch");
  return folder;
}
