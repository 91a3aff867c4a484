/*
 * Converts between calendar fields, FILETIME counts of 100 nanoseconds since 1601 and timespec
 * values since 1970, and reads or sets the times of open files. Calendar dates pass through a day
 * number: DaysFromCivil and CivilFromDays are inverses counting from 1970, and the callers shift
 * by kDaysFrom1601To1970. TicksOf and FileTimeOf join and split the two halves of a FILETIME. No
 * time zone is applied at any step.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "FileObject.h"

namespace winapi {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// 369 years of 365 days make 134685, and the 89 leap days among them bring it to 134774.
constexpr int64_t kDaysFrom1601To1970 = 134774;
// The largest count that fits a signed 64-bit number, so a value tested against it stays positive
// when cast.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Each five months from March hold 153 days, and the division spreads them: 1 April has month 1,
  // and (153 + 2) / 5 = 31 days precede it.
  unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 days make 400 years, and 719468 lie between 0000-03-01 and 1970-01-01. For 1970-01-01
  // the year is 1969, era 4, year of era 369, day of year 306 and day of era 135080; 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last term
  // serves the final day of an era: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not
  // 400.
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Counts months from March as 0 to February as 11, hence the shift back and the extra year for
  // January and February below.
  unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool ValidSystemTime(const SYSTEMTIME& t) {
  // The month is tested before DaysInMonth, which uses it as an index. Year 30827 is the last that
  // fits whole below kLargestFileTime. The day of the week is not looked at.
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

uint64_t TicksOf(const FILETIME& time) {
  // Widened before the shift, which would otherwise be done in 32 bits.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

FILETIME FileTimeOfTimespec(const struct timespec& time) {
  // 134774 days are 11644473600 seconds, so the start of 1970 becomes 116444736000000000 ticks.
  // Nanoseconds below 100 are cut off, and a time before 1601 becomes zero.
  int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kDaysFrom1601To1970 * kSecondsPerDay) * kTicksPerSecond +
                  time.tv_nsec / 100;
  return FileTimeOf(static_cast<uint64_t>(ticks < 0 ? 0 : ticks));
}

// Zero, and all ones, mean "leave this time as it is".
bool LeftAsItIs(const FILETIME* time) { return !time || TicksOf(*time) == 0 || TicksOf(*time) == ~0ull; }

// All ones lie above the limit but pass, since they ask for no change.
bool Settable(const FILETIME* time) { return LeftAsItIs(time) || TicksOf(*time) <= kLargestFileTime; }

struct timespec TimespecOf(const FILETIME* time) {
  struct timespec result {};
  if (LeftAsItIs(time)) {
    // futimens leaves a time with this mark untouched.
    result.tv_nsec = UTIME_OMIT;
    return result;
  }
  int64_t ticks = static_cast<int64_t>(TicksOf(*time)) - kDaysFrom1601To1970 * kSecondsPerDay * kTicksPerSecond;
  int64_t seconds = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
  // Division rounds toward zero, but tv_nsec may not be negative. One tick before 1970 gives 0
  // seconds and rest -1, which becomes -1 second and 999999900 nanoseconds.
  if (rest < 0) {
    seconds -= 1;
    rest += kTicksPerSecond;
  }
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(rest * 100);
  return result;
}

// Linux may know when a file was born; otherwise its last write stands in.
struct timespec BirthTime(int fd, const struct stat& st) {
  struct statx info {};
  // statx can succeed without a birth time, so the returned mask is tested too.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME)) {
    return timespec{static_cast<time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec)};
  }
  return st.st_mtim;
}

}  // namespace
}  // namespace winapi

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  using namespace winapi;
  if (!systemTime || !fileTime || !ValidSystemTime(*systemTime)) return Fail(ERROR_INVALID_PARAMETER);
  const SYSTEMTIME& t = *systemTime;
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysFrom1601To1970;
  int64_t seconds = days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  *fileTime = FileTimeOf(static_cast<uint64_t>(seconds * kTicksPerSecond + t.wMilliseconds * 10000));
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  using namespace winapi;
  if (!fileTime || !systemTime || TicksOf(*fileTime) > kLargestFileTime) return Fail(ERROR_INVALID_PARAMETER);
  int64_t ticks = static_cast<int64_t>(TicksOf(*fileTime));
  // The count is not negative here, so plain division and remainder split it without correction.
  int64_t seconds = ticks / kTicksPerSecond, days = seconds / kSecondsPerDay, ofDay = seconds % kSecondsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days - kDaysFrom1601To1970, &year, &month, &day);
  SYSTEMTIME& t = *systemTime;
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  t.wHour = static_cast<WORD>(ofDay / 3600);
  t.wMinute = static_cast<WORD>(ofDay / 60 % 60);
  t.wSecond = static_cast<WORD>(ofDay % 60);
  // Ticks below a millisecond are dropped, so converting back may give a slightly earlier time.
  t.wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
  return TRUE;
}

BOOL WINAPI DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
  SYSTEMTIME t{};
  // The date packs years since 1980, month and day in 7, 4 and 5 bits: 0x5821 is 44, 1 and 1, or
  // 2024-01-01.
  t.wYear = static_cast<WORD>(1980 + (fatDate >> 9));
  t.wMonth = static_cast<WORD>((fatDate >> 5) & 0x0F);
  t.wDay = static_cast<WORD>(fatDate & 0x1F);
  t.wHour = static_cast<WORD>(fatTime >> 11);
  t.wMinute = static_cast<WORD>((fatTime >> 5) & 0x3F);
  // Seconds are stored in steps of two, so 29 means 58. The field can also hold 30 and 31; the 60
  // and 62 they give are refused by SystemTimeToFileTime, as is a month or day of zero.
  t.wSecond = static_cast<WORD>((fatTime & 0x1F) * 2);
  return SystemTimeToFileTime(&t, fileTime);
}

// Linux keeps no creation time that can be set: it is passed over.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                        const FILETIME* lastWriteTime) {
  using namespace winapi;
  auto object = LookupFile(file);
  if (!object) return FALSE;
  if (!(object->access() & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  // Both times are tested before either is set, so a refused call changes nothing.
  if (!Settable(lastAccessTime) || !Settable(lastWriteTime)) return Fail(ERROR_INVALID_PARAMETER);
  const struct timespec times[2] = {TimespecOf(lastAccessTime), TimespecOf(lastWriteTime)};
  if (futimens(object->fd(), times) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
  using namespace winapi;
  auto object = LookupFile(file);
  struct stat st;
  if (!object) return FALSE;
  if (fstat(object->fd(), &st) != 0) return Fail(ErrorFromErrno(errno));
  // Each result is optional; a null pointer skips it.
  if (creationTime) *creationTime = FileTimeOfTimespec(BirthTime(object->fd(), st));
  if (lastAccessTime) *lastAccessTime = FileTimeOfTimespec(st.st_atim);
  if (lastWriteTime) *lastWriteTime = FileTimeOfTimespec(st.st_mtim);
  return TRUE;
}
