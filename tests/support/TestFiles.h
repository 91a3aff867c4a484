// Whole files read and written directly, on both hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file's lines, without line ends; empty if it does not exist.
std::vector<std::string> ReadLines(const std::string& path);
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
