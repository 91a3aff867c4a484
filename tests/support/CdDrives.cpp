/*
 * Turns a list of simulated drives into the environment settings through which a program finds
 * them. On Windows the lettered drives are sorted, numbered as ASPI targets and addressed by TCP
 * port. Elsewhere each letter goes into MOVAREK_CDROMS with the drive's socket path, and ASPI
 * targets can be set up separately.
 */
#include "CdDrives.h"

#include <algorithm>

namespace {

using Lettered = std::vector<std::pair<char, const SimDrive*>>;

// Joins entries as "0.0=address,0.1=address"; an empty list gives an empty string.
std::string TargetsSetting(const std::vector<std::pair<std::string, const SimDrive*>>& targets) {
  std::string setting;
  for (const auto& [target, drive] : targets) {
    setting += (setting.empty() ? "" : ",") + target + "=" + AspiAddress(*drive);
  }
  return setting;
}

#ifdef _WIN32
// In the letters' order, eight targets to an adapter as the tool probes them.
std::vector<std::pair<std::string, const SimDrive*>> TargetsInLetterOrder(Lettered drives) {
  std::sort(drives.begin(), drives.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, const SimDrive*>> targets;
  for (size_t i = 0; i < drives.size(); ++i) {
    // The ninth drive, i = 8, becomes "1.0".
    targets.emplace_back(std::to_string(i / 8) + "." + std::to_string(i % 8), drives[i].second);
  }
  return targets;
}
#else
std::string LettersSetting(const Lettered& drives) {
  std::string setting;
  for (const auto& [letter, drive] : drives) {
    setting += (setting.empty() ? "" : ",") + std::string(1, letter) + "=" + drive->socketPath();
  }
  return setting;
}
#endif

}  // namespace

#ifdef _WIN32
std::string AspiAddress(const SimDrive& drive) { return "tcp:" + std::to_string(drive.tcpPort()); }

ScopedAspiTargets::ScopedAspiTargets(const std::vector<std::pair<std::string, const SimDrive*>>& targets)
    : targets_("DRIVESIM_ASPI_TARGETS", TargetsSetting(targets)) {}

// Only the order of the letters survives: drives at e and g become targets 0.0 and 0.1, with no
// gap.
ScopedCdDrives::ScopedCdDrives(const Lettered& drives) : targets_(TargetsInLetterOrder(drives)) {}
#else
std::string AspiAddress(const SimDrive& drive) { return drive.socketPath(); }

ScopedAspiTargets::ScopedAspiTargets(const std::vector<std::pair<std::string, const SimDrive*>>& targets)
    : library_("MOVAREK_ASPI", DRIVESIM_ASPI_PATH), targets_("DRIVESIM_ASPI_TARGETS", TargetsSetting(targets)) {}

ScopedCdDrives::ScopedCdDrives(const Lettered& drives) : letters_("MOVAREK_CDROMS", LettersSetting(drives)) {}
#endif
