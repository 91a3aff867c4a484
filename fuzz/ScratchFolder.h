// A fresh folder for the run of a fuzz target, inside a parent folder of
// its own (so that a write beside it shows), both removed at exit.
#pragma once

#include <string>

const std::string& ScratchFolder();
// The folder that holds the scratch folder and nothing else.
const std::string& ScratchParent();
