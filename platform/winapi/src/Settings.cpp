/*
 * Reads the settings from environment variables: the CD drives, the folder of drive C:, the ASPI
 * library and the Windows family. Nothing is cached, so each call sees the present environment. A
 * bad value is reported on stderr once and a fallback is used, except for drive C:, where the
 * process ends.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "Kernel.h"

namespace winapi {
namespace {

// Unset and empty look alike here; a setting for which they differ asks IsSet first.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsSet(const char* name) { return std::getenv(name) != nullptr; }

// Only A to Z change, independent of the locale.
char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives either an entry or a text in problem, which the caller reports. The first equals sign
// divides the entry, so the path may hold more of them.
std::optional<CdromEntry> ParseCdromEntry(const std::string& entry, std::string& problem) {
  auto equals = entry.find('=');
  if (equals == std::string::npos) {
    problem = "entry \"" + entry + "\" has no '=' (expected letter=path)";
    return std::nullopt;
  }
  std::string letter = entry.substr(0, equals);
  std::string target = entry.substr(equals + 1);
  // Anything but a single character becomes 0, which the range test below rejects: D=/dev/sr0
  // gives d, while dd=/dev/sr0 fails.
  char l = letter.size() == 1 ? LowerLetter(letter[0]) : 0;
  if (l < 'a' || l > 'z') {
    problem = "entry \"" + entry + "\" does not start with one drive letter";
    return std::nullopt;
  }
  if (l == 'c') {
    problem = "entry \"" + entry + "\" names drive c:, which is the system drive";
    return std::nullopt;
  }
  if (target.empty() || target[0] != '/') {
    problem = "entry \"" + entry + "\" needs an absolute path after '='";
    return std::nullopt;
  }
  return CdromEntry{l, target};
}

std::vector<CdromEntry> ScanDeviceNodes() {
  std::vector<CdromEntry> drives;
  char letter = 'd';
  for (int n = 0; n < 32 && letter <= 'z'; ++n) {
    std::string node = "/dev/sr" + std::to_string(n);
    struct stat st;
    // A letter is used up only by a node that exists. With sr0 and sr2 present but not sr1, they
    // become d: and e:.
    if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) drives.push_back({letter++, node});
  }
  return drives;
}

}  // namespace

void ReportSettingProblem(const char* setting, const std::string& problem) {
  static std::mutex lock;
  static std::set<std::string> reported;
  std::string line = std::string(setting) + ": " + problem + "; ignored";
  std::lock_guard<std::mutex> guard(lock);
  // insert tells whether the line is new, so a setting read again and again gives its message only
  // once.
  if (reported.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

// Without its drive C: the system would write at the machine's root.
void StopForSetting(const char* setting, const std::string& problem) {
  std::fprintf(stderr, "%s: %s; stopped\n", setting, problem.c_str());
  ExitProcess(kFailureStatus);
}

// Good entries are kept in their order even when others fail, and each rejected one adds one text
// to problems. Empty entries, as from a doubled comma, are passed over silently.
std::vector<CdromEntry> ParseCdromList(const std::string& value, std::vector<std::string>& problems) {
  std::vector<CdromEntry> drives;
  std::stringstream list(value);
  std::string entry;
  while (std::getline(list, entry, ',')) {
    if (entry.empty()) continue;
    std::string problem;
    auto parsed = ParseCdromEntry(entry, problem);
    for (const auto& known : drives) {
      // The first use of a letter stands: d=/a,d=/b keeps /a and reports the second. The test of
      // parsed also ends the comparison once it has been reset.
      if (parsed && known.letter == parsed->letter) {
        problem = "entry \"" + entry + "\" repeats drive letter " + std::string(1, known.letter);
        parsed.reset();
      }
    }
    if (parsed) {
      drives.push_back(*parsed);
    } else {
      problems.push_back(problem);
    }
  }
  return drives;
}

std::vector<CdromEntry> CdromDrives() {
  // A variable that is set but empty means no drives at all; only an unset one leads to the scan.
  if (!IsSet("MOVAREK_CDROMS")) return ScanDeviceNodes();
  std::vector<std::string> problems;
  auto drives = ParseCdromList(Environment("MOVAREK_CDROMS"), problems);
  for (const auto& problem : problems) ReportSettingProblem("MOVAREK_CDROMS", problem);
  return drives;
}

std::optional<std::string> CdromTarget(char letter) {
  for (const auto& drive : CdromDrives()) {
    if (drive.letter == LowerLetter(letter)) return drive.target;
  }
  return std::nullopt;
}

std::string DriveCFolder() {
  if (!IsSet("MOVAREK_DRIVE_C")) return "/";
  std::string folder = Environment("MOVAREK_DRIVE_C");
  // Ends the process on a bad value, so the lines below can rely on an absolute path.
  if (folder.empty() || folder[0] != '/') StopForSetting("MOVAREK_DRIVE_C", "\"" + folder + "\" is not an absolute path");
  if (!IsDirectory(folder)) StopForSetting("MOVAREK_DRIVE_C", "\"" + folder + "\" is not a folder");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, so /srv/c/ is returned as /srv/c, while a lone / stays.
  return folder;
}

// An empty result stands for no library, whether the variable is unset or was rejected;
// LoadLibraryA then reports the module as not found.
std::string AspiLibraryPath() {
  std::string path = Environment("MOVAREK_ASPI");
  if (!path.empty() && path[0] != '/') {
    // A bare name would be searched for along the loader's paths.
    ReportSettingProblem("MOVAREK_ASPI", "\"" + path + "\" is not an absolute path");
    return "";
  }
  return path;
}

bool IsWin9xFamily() {
  std::string version = Environment("MOVAREK_WINVER");
  if (version == "9x") return true;
  if (!version.empty() && version != "nt") {
    ReportSettingProblem("MOVAREK_WINVER", "\"" + version + "\" is neither 9x nor nt");
  }
  // NT is the fallback: unset, empty, nt and unknown values all end here.
  return false;
}

}  // namespace winapi
