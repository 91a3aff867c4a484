/*
 * Translates between Windows paths and host paths, with drive C: standing for one host folder.
 * Towards the host, slashes are turned, the drive is replaced by its folder, and names are then
 * matched to what is on disk without regard to letter case. The way back only compares and
 * rewrites text and never looks at the disk.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Kernel.h"

namespace winapi {
namespace {

// ASCII letters only, whatever the locale; the bytes of UTF-8 names pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// lstat does not follow links, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && Lower(path[0]) >= 'a' && Lower(path[0]) <= 'z';
}

// The first entry of folder whose name matches name when letter case is
// ignored, in sorted order so that the choice does not depend on the disk.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(dir)) {
    if (EqualIgnoringCase(entry->d_name, name)) matches.push_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return std::nullopt;
  // Byte order puts capitals first: of README and readme, README is chosen.
  return *std::min_element(matches.begin(), matches.end());
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

bool IsDevicePath(const std::string& path, char* letter) {
  // Accepts exactly the form \\.\D: with nothing after the colon; letter is written only on
  // success.
  if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || !HasDriveLetter(path.substr(4))) return false;
  *letter = Lower(path[4]);
  return true;
}

// A path that exists as spelled wins at once. Otherwise each name is corrected in turn, and from
// the first one without a match the rest is kept as given, so a file about to be created still
// lands in the right existing folder.
std::string ResolveIgnoringCase(const std::string& hostPath) {
  if (hostPath.empty() || Exists(hostPath)) return hostPath;
  std::string resolved = hostPath[0] == '/' ? "/" : "";
  size_t start = hostPath[0] == '/' ? 1 : 0;
  bool matching = true;
  while (start <= hostPath.size()) {
    size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    std::string name = hostPath.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    std::string next = Join(resolved, name);
    if (matching && name != ".." && !Exists(next)) {
      auto found = FindIgnoringCase(resolved, name);
      if (found) {
        next = Join(resolved, *found);
      } else {
        matching = false;  // the rest does not exist in any case
      }
    }
    resolved = next;
  }
  if (!hostPath.empty() && hostPath.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::string MapPath(const std::string& windowsPath) {
  std::string path = windowsPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (HasDriveLetter(path)) {
    if (Lower(path[0]) != 'c') return "";
    std::string rest = path.substr(2);
    // C:foo is taken from the root of the drive, as C:\foo is.
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    std::string folder = DriveCFolder();
    path = folder == "/" ? rest : folder + rest;
  }
  return ResolveIgnoringCase(path);
}

std::string ToWindowsPath(const std::string& hostPath) {
  std::string folder = DriveCFolder();
  std::string rest;
  // The prefix test below would want a second slash right after the root folder, so the root is
  // handled apart.
  if (folder == "/" && !hostPath.empty() && hostPath[0] == '/') {
    rest = hostPath;
  } else if (hostPath.compare(0, folder.size(), folder) == 0 &&
             (hostPath.size() == folder.size() || hostPath[folder.size()] == '/')) {
    // The slash test keeps whole names apart: with the folder /data/c, /data/c/x gives C:\x, but
    // /data/c2/x is outside.
    rest = hostPath.substr(folder.size());
  } else {
    return hostPath;  // outside every mapped drive: host form
  }
  if (rest.empty()) rest.push_back('/');
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return "C:" + rest;
}

}  // namespace winapi
