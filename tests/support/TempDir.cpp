/*
 * Creates a folder under a name that no other run holds, and deletes it with its contents when the
 * object goes. Both hosts' versions report a test failure and return an empty path if no folder
 * could be made.
 */
#include "TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

#ifdef _WIN32
// The user's temporary folder; a name taken by another run is skipped.
std::string MakeUniqueFolder() {
  std::random_device seed;
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("movarek-" + std::to_string(seed()));
    // An existing folder gives false without an error, so the next number is tried; a real error
    // ends the loop.
    if (std::filesystem::create_directory(candidate, error)) return candidate.string();
  }
  ADD_FAILURE() << "no temporary folder in " << base.string() << ": " << error.message();
  return "";
}
#else
// Socket paths must fit in 108 bytes, so prefer a short base folder.
std::string MakeUniqueFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/movarek-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen letters over the X's, so it needs a writable, terminated copy.
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return "";
  }
  return name.data();
}
#endif

}  // namespace

TempDir::TempDir() : path_(MakeUniqueFolder()) {}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
