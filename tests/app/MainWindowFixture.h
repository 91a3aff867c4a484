// The main window built without its preparation, on the scripted backend,
// with drive C: and the working directory in a fresh folder; pauses and
// process ends are recorded instead of taking place.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "MovarekMain.h"
#include "ScopedEnv.h"
#include "SimDrive.h"
#include "TempDir.h"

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
  std::unique_ptr<ScopedEnv> cdroms;
  std::vector<std::unique_ptr<SimDrive>> sims;
  TScriptedBackend* backend = nullptr;
  TMainForm* form = nullptr;

 private:
  std::unique_ptr<TBackend> previousBackend_;
  std::string previousDir_;
};
