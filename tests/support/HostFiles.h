// Files and times seen directly through the host, independently of the code under test.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The Windows build of the tests runs under Wine: where Wine answers unlike
// Windows, a check says so and is left out there.
#ifdef _WIN32
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

// Wine started by root: Wine keeps the read-only attribute as the owner's
// write permission, which binds no process of root.
inline bool WineRunsAsRoot() {
  const char* user = std::getenv("USERNAME");
  return kUnderWine && user != nullptr && std::string(user) == "root";
}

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

// Seconds since 1970 of a UTC calendar time: the C library's calendar on
// Linux; on Windows counted here, as msvcrt's stops at 1970 and 3000.
inline int64_t SecondsOfUtc(int year, int month, int day, int hour, int minute, int second) {
#ifdef _WIN32
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  int64_t days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
#else
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
#endif
}

// Windows file time ticks (100 ns since 1601) of Unix seconds.
inline uint64_t TicksOfUnix(int64_t seconds) { return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ull; }

#ifdef _WIN32
inline uint64_t HostTicks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline uint64_t HostWriteTicks(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ? HostTicks(data.ftLastWriteTime) : 0;
}

inline uint64_t HostAccessTicks(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ? HostTicks(data.ftLastAccessTime) : 0;
}

inline bool SetHostTimes(const std::string& path, int64_t accessSeconds, int64_t writeSeconds) {
  struct _utimbuf times = {static_cast<time_t>(accessSeconds), static_cast<time_t>(writeSeconds)};
  return _utime(path.c_str(), &times) == 0;
}
#else
inline uint64_t HostWriteTicks(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return TicksOfUnix(st.st_mtim.tv_sec) + static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
}

inline uint64_t HostAccessTicks(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return TicksOfUnix(st.st_atim.tv_sec) + static_cast<uint64_t>(st.st_atim.tv_nsec / 100);
}

inline bool SetHostTimes(const std::string& path, int64_t accessSeconds, int64_t writeSeconds) {
  struct timespec times[2] = {{static_cast<time_t>(accessSeconds), 0}, {static_cast<time_t>(writeSeconds), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
#endif
