// Simulated drives made the CD drives that the system under test finds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ScopedEnv.h"
#include "SimDrive.h"

// On Linux the drives are drive letters of the layer, reached through the
// NT pass-through. The Windows build of the tests runs under Wine as
// Windows 98: there the drives are targets of the stand-in WNASPI32.DLL (in
// the letters' order), and no drive letter or pass-through route exists.
#ifdef _WIN32
constexpr bool kDrivesThroughAspi = true;
#else
constexpr bool kDrivesThroughAspi = false;
#endif

// What names the drive in an entry of DRIVESIM_ASPI_TARGETS.
std::string AspiAddress(const SimDrive& drive);

// The stand-in WNASPI32.DLL serving each drive at its "adapter.target".
class ScopedAspiTargets {
 public:
  explicit ScopedAspiTargets(const std::vector<std::pair<std::string, const SimDrive*>>& targets);

 private:
#ifndef _WIN32
  ScopedEnv library_;
#endif
  ScopedEnv targets_;
};

class ScopedCdDrives {
 public:
  // Each drive at its letter; with none, the system finds no drive at all.
  explicit ScopedCdDrives(const std::vector<std::pair<char, const SimDrive*>>& drives = {});

 private:
#ifdef _WIN32
  ScopedAspiTargets targets_;
#else
  ScopedEnv letters_;
#endif
};
