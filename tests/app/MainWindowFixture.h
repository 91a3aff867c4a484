// The main window built without its preparation, on the scripted backend,
// with drive C: and the working directory in a fresh folder; pauses and
// process ends are recorded instead of taking place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CdDrives.h"
#include "MovarekMain.h"
#include "ScopedEnv.h"
#include "SimDrive.h"
#include "TempDir.h"

// Drive C: is the test's own folder on Linux (MOVAREK_DRIVE_C); on Windows
// it is the machine's, which a test leaves alone.
#ifdef _WIN32
constexpr bool kOwnDriveC = false;
#else
constexpr bool kOwnDriveC = true;
#endif
constexpr const char* kNoOwnDriveC = "drive C: is the machine's on Windows, not a folder of the test";

struct ProcessEnded {
  UINT code;
};

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts simulated drives at letters e, f, ... and lists them.
  void StartDrives(const std::vector<std::vector<std::string>>& arguments);
  std::string Path(const std::string& name) const { return drive.path() + "/" + name; }
  std::vector<std::string> TraceLog() const;
  // The texts of the message forms shown so far, in order.
  std::vector<std::string> Messages() const;
  // What the window shows in a column of the drive list.
  std::string Cell(int item, int subItem) const;

  static inline std::vector<DWORD> pauses;
  static inline std::vector<UINT> ends;

  TempDir drive;
  ScopedEnv driveC{"MOVAREK_DRIVE_C", drive.path()};
  ScopedEnv version{"MOVAREK_WINVER", std::nullopt};
  std::unique_ptr<ScopedCdDrives> cdroms;
  std::vector<std::unique_ptr<SimDrive>> sims;
  TScriptedBackend* backend = nullptr;
  TMainForm* form = nullptr;

 private:
  std::unique_ptr<TBackend> previousBackend_;
  std::filesystem::path previousDir_;
};
