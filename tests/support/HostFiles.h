// Files and times seen directly through the host, independently of the code under test.
#pragma once

#include <cstdint>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteHostFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A dangling link exists too.
inline bool HostExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

inline bool HostIsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

inline bool HostReadOnly(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  return !error && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// Seconds since 1970 of a UTC calendar time: the C library's calendar.
inline int64_t SecondsOfUtc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
#ifdef _WIN32
  return static_cast<int64_t>(_mkgmtime(&t));
#else
  return static_cast<int64_t>(timegm(&t));
#endif
}
