/*
 * Gives each test a fresh main window amid controlled global state. SetUp enters the test's
 * folder, installs the scripted backend, the recording hooks and an empty CD drive list, and only
 * then builds the form; TearDown deletes the form before the previous backend returns. StartDrives
 * replaces the drive list during a test, while TraceLog, Messages and Cell read results back from
 * the log file, the backend's record and the list view.
 */
#include "MainWindowFixture.h"

#include <fstream>

void MainWindowTest::SetUp() {
  previousDir_ = std::filesystem::current_path();
  std::filesystem::current_path(drive.path());
  auto scripted = std::make_unique<TScriptedBackend>();
  // Taken before the move, which leaves scripted empty; tests use this pointer while the installed
  // backend lives.
  backend = scripted.get();
  previousBackend_ = SetBackend(std::move(scripted));
  pauses.clear();
  ends.clear();
  Pause = [](DWORD ms) { pauses.push_back(ms); };
  EndProcess = [](UINT code) { ends.push_back(code); };
  cdroms = std::make_unique<ScopedCdDrives>();
  form = new TMainForm(Application, TMainForm::TCreation::BuildOnly);
  MainForm = form;
  form->Language = LANG_ENGLISH;
  form->InitDefaults();
}

void MainWindowTest::TearDown() {
  delete form;
  MainForm = nullptr;
  if (ExitCodeFile) fclose(ExitCodeFile);
  ExitCodeFile = nullptr;
  Pause = &Sleep;
  SetBackend(std::move(previousBackend_));
  DriveCount = 0;
  ForceCurrentDirectory = false;
  std::filesystem::current_path(previousDir_);
}

void MainWindowTest::StartDrives(const std::vector<std::vector<std::string>>& arguments) {
  std::vector<std::pair<char, const SimDrive*>> lettered;
  char letter = 'e';
  for (const auto& a : arguments) {
    sims.push_back(std::make_unique<SimDrive>(drive.path(), std::string(1, letter), a));
    ASSERT_TRUE(sims.back()->ready());
    lettered.emplace_back(letter++, sims.back().get());
  }
  cdroms.reset();  // restores the earlier value before the new one is set
  cdroms = std::make_unique<ScopedCdDrives>(lettered);
}

std::vector<std::string> MainWindowTest::TraceLog() const {
  std::vector<std::string> lines;
  std::ifstream in(Path("MOVAREK.TMP"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> MainWindowTest::Messages() const {
  std::vector<std::string> texts;
  for (const auto& shown : backend->Forms) {
    if (shown.View.ClassName == u"TFormMsg") texts.push_back(shown.View.Texts.back().ToUtf8());
  }
  return texts;
}

std::string MainWindowTest::Cell(int item, int subItem) const {
  auto* subItems = form->ListViewDrvInfo->Items->Item[item]->SubItems.get();
  // A column not yet filled reads as "", just like an empty one, so tests can ask for it without a
  // range check.
  return subItem < subItems->Count ? subItems->Strings[subItem].ToUtf8() : "";
}
