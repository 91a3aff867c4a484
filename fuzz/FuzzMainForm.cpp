#include "FuzzMainForm.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "ScratchFolder.h"

namespace {

TScriptedBackend* backend = nullptr;

TMainForm* BuildMainForm() {
  const std::string& scratch = ScratchFolder();
  setenv("MOVAREK_DRIVE_C", scratch.c_str(), 1);
  setenv("MOVAREK_CDROMS", "", 1);
  unsetenv("MOVAREK_WINVER");
  if (chdir(scratch.c_str()) != 0) abort();
  auto scripted = std::make_unique<TScriptedBackend>();
  // The plain pointer is taken before ownership moves to SetBackend; ForgetShownForms reaches the
  // recorded forms through it.
  backend = scripted.get();
  SetBackend(std::move(scripted));
  Pause = [](DWORD) {};
  EndProcess = [](UINT) {};
  auto* form = new TMainForm(Application, TMainForm::TCreation::BuildOnly);
  MainForm = form;
  form->Language = LANG_ENGLISH;
  form->InitDefaults();
  return form;
}

}  // namespace

TMainForm& FuzzMainForm() {
  static TMainForm* form = BuildMainForm();
  return *form;
}

void ForgetShownForms() {
  // The backend pointer is set by the first FuzzMainForm call, which therefore has to come first.
  backend->Forms.clear();
  backend->Boxes.clear();
  // The trace log grows by a line or two per input.
  truncate(ScratchPath("MOVAREK.TMP").c_str(), 0);
}

std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  // Host calls: the C run-time's fopen takes Windows paths in this program.
  int file = open(ScratchPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A short write counts as a failure too, so a target never runs on a truncated input.
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size) || close(file) != 0) abort();
}
