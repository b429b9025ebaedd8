// Times as the launcher reads and writes them: ISO 8601 timestamps from servers, the
// fixed 20-character UTC form of signed documents, and the long form shown to the
// user. All of them count seconds since 1970-01-01T00:00:00Z on the proleptic
// Gregorian calendar and never consult the user's locale or time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::text {

struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Returns whether the Gregorian year has a 29 February.
constexpr bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Returns the number of days of the month (1-12) in the given year.
int DaysInMonth(std::int64_t year, int month);

// Returns the days from 1970-01-01 to the given date (negative before it); the
// month must be 1-12.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

// Returns the UTC date and time of the given seconds since 1970 (also before 1970).
CivilTime CivilFromSeconds(std::int64_t seconds);

// Returns the seconds since 1970 of "YYYY-MM-DD", optionally followed by 'T' or a
// space and "hh:mm", ":ss" and ".f" (1 to 7 digits), then nothing, "Z" or a
// "+hh:mm"/"-hh:mm" offset (hours 0-14); white space around it is ignored. Returns
// nothing for any other text or an impossible date or time.
std::optional<double> ParseIsoTimestamp(std::wstring_view input);

// Returns "YYYY-MM-DDTHH:MM:SSZ", 20 characters for the years 1 to 9999.
std::wstring FormatUtc(std::int64_t seconds);

// Returns the UTC time for people, such as "5 March 2026 14:07 UTC".
std::wstring FormatDateTimeLong(std::int64_t seconds);

}  // namespace dl::text
