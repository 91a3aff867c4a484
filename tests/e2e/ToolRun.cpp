/*
 * Starts simulated drives and the tool under test, then reads back what a run leaves. StartDrives
 * adds each drive to `cdroms`, and Settings hands that string and drive C: to the program, so the
 * drives must be up before the tool starts. Images and results are found under `driveC`, while the
 * sockets stay in `folder` even when a test points `driveC` elsewhere.
 */
#include "ToolRun.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

void ToolRunTest::StartDrives(const std::vector<std::vector<std::string>>& arguments) {
  // Restarts at 'e' on each call, so a test that starts drives again must first clear `sims` and
  // `cdroms`, or letters would repeat.
  char letter = 'e';
  for (const auto& a : arguments) {
    sims.push_back(std::make_unique<SimDrive>(folder.path(), std::string(1, letter), a));
    ASSERT_TRUE(sims.back()->ready());
    cdroms += (cdroms.empty() ? "" : ",") + std::string(1, letter++) + "=" + sims.back()->socketPath();
  }
}

ProgramResult ToolRunTest::RunTool(const std::vector<std::string>& arguments, const std::string& argv0) {
  return RunProgram(MOVAREK_PATH, arguments, driveC, Settings(), 120, argv0);
}

std::unique_ptr<StartedProgram> ToolRunTest::StartTool(const std::vector<std::string>& arguments,
                                                       const std::string& where) const {
  return std::make_unique<StartedProgram>(MOVAREK_PATH, arguments, where.empty() ? driveC : where, Settings());
}

std::map<std::string, std::string> ToolRunTest::Settings() const {
  return {{"MOVAREK_DRIVE_C", driveC},
          {"MOVAREK_CDROMS", cdroms},
          {"MOVAREK_WINVER", "nt"},
          {"LC_ALL", "en_US.UTF-8"}};
}

bool ToolRunTest::AppearsSoon(const std::string& relative) const {
  for (int i = 0; i < 300 && !std::filesystem::exists(Path(relative)); ++i) usleep(100 * 1000);
  return std::filesystem::exists(Path(relative));
}

void ToolRunTest::WriteImage(const ImageSpec& layout, const std::string& name) {
  WriteFile(Path(name), MakeFirmwareImage(layout));
}

std::vector<uint8_t> ToolRunTest::Image(const std::string& name) const {
  auto text = ReadFile(Path(name));
  // A missing file and an empty one both give an empty vector.
  return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>{};
}

// The terminal shows a box as "== caption ==", its texts, then "[OK]".
std::vector<std::string> ToolRunTest::Messages(const ProgramResult& result) {
  std::vector<std::string> messages;
  std::istringstream lines(result.output);
  std::string line, current;
  bool inBox = false;
  while (std::getline(lines, line)) {
    if (line == "== Message ==") {
      inBox = true;
      current.clear();
      std::getline(lines, line);  // the form's title
    } else if (inBox && line.rfind("[", 0) == 0) {
      messages.push_back(current);
      inBox = false;
    } else if (inBox) {
      // An empty line after some text still adds its newline, so "A", "", "B" becomes "A\n\nB".
      current += (current.empty() ? "" : "\n") + line;
    }
  }
  return messages;
}
