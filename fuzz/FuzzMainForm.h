// The flash tool's main window for fuzz targets: built once on the scripted
// backend, with drive C: and the working directory in a scratch folder;
// pauses and process ends are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MovarekMain.h"

TMainForm& FuzzMainForm();
// Forgets the forms shown so far, so that a long run does not grow.
void ForgetShownForms();
// The host path of a file in the scratch folder (drive C:).
std::string ScratchPath(const std::string& name);
void WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
