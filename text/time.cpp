/*
 * Calendar dates and seconds since 1970 are converted with integer arithmetic alone. DaysFromCivil
 * and CivilFromSeconds are inverses built on years that begin in March. ParseIsoTimestamp checks
 * each field, goes through the first and then applies the offset; FormatUtc and FormatDateTimeLong
 * go through the second and print its fields.
 */
#include "text/time.h"

#include <cstdio>

#include "text/strings.h"

namespace dl::text {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> ReadDigits(std::wstring_view text, size_t pos, size_t count) {
  // The position is checked first so that the subtraction cannot wrap on short text.
  if (pos > text.size() || text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

// A position past the end is simply no match, so callers need no length check of their own.
bool CharAt(std::wstring_view text, size_t pos, wchar_t expected) {
  return pos < text.size() && text[pos] == expected;
}

// Reads "+hh:mm" or "-hh:mm" as seconds east of UTC.
std::optional<std::int64_t> ReadOffset(std::wstring_view text) {
  if (text.size() != 6 || (text[0] != L'+' && text[0] != L'-') || text[3] != L':') {
    return std::nullopt;
  }
  const std::optional<int> hours = ReadDigits(text, 1, 2);
  const std::optional<int> minutes = ReadDigits(text, 4, 2);
  // Hours and minutes are limited separately, so offsets up to 14:59 either way pass.
  if (!hours || !minutes || *hours > 14 || *minutes > 59) return std::nullopt;
  const std::int64_t seconds = *hours * 3600 + *minutes * 60;
  return text[0] == L'-' ? -seconds : seconds;
}

std::wstring Widen(const char* text, int length) {
  // A negative length, which snprintf returns on failure, gives empty text. The length must not
  // exceed what the buffer holds.
  return std::wstring(text, text + (length > 0 ? length : 0));
}

}  // namespace

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  // The month indexes the table unchecked, so callers must make sure it is 1 to 12.
  return kDays[month - 1];
}

// Counts in 400-year eras of 146097 days from 0000-03-01, so that the leap day falls
// at the end of each counted year and the same arithmetic holds before 1970.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // January and February count as the last months of the previous year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Division truncates toward zero, so negative years are shifted first: year -1 belongs to era
  // -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. That second date has era 4 and day
  // of era 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

CivilTime CivilFromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t timeOfDay = seconds % kSecondsPerDay;
  // The remainder takes the sign of the input. For -1 it is -1, which becomes 86399 on the day
  // before: 1969-12-31 23:59:59.
  if (timeOfDay < 0) {
    timeOfDay += kSecondsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Leap days are taken out before dividing by 365. On the era's last day, 146096, this gives
  // 145999 / 365 = 399; without the last term it would give year 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula of DaysFromCivil. Day 306 gives month 10 from March, which is
  // January, and day 306 - 306 + 1 = 1.
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;

  CivilTime civil;
  civil.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  civil.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<int>(timeOfDay / 3600);
  civil.minute = static_cast<int>(timeOfDay / 60 % 60);
  civil.second = static_cast<int>(timeOfDay % 60);
  return civil;
}

std::optional<double> ParseIsoTimestamp(std::wstring_view input) {
  const std::wstring text = Trim(input);
  const std::optional<int> year = ReadDigits(text, 0, 4);
  const std::optional<int> month = ReadDigits(text, 5, 2);
  const std::optional<int> day = ReadDigits(text, 8, 2);
  if (!year || !month || !day || !CharAt(text, 4, L'-') || !CharAt(text, 7, L'-')) {
    return std::nullopt;
  }
  // The month range is tested before DaysInMonth, which would otherwise index outside its table.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) {
    return std::nullopt;
  }

  // Marks the end of what has been accepted. It advances only past characters already checked, so
  // it never exceeds the length when the rest is taken.
  size_t pos = 10;
  std::int64_t timeOfDay = 0;
  double fraction = 0;
  if (CharAt(text, 10, L'T') || CharAt(text, 10, L' ')) {
    const std::optional<int> hours = ReadDigits(text, 11, 2);
    const std::optional<int> minutes = ReadDigits(text, 14, 2);
    if (!hours || !minutes || !CharAt(text, 13, L':') || *hours > 23 || *minutes > 59) {
      return std::nullopt;
    }
    timeOfDay = *hours * 3600 + *minutes * 60;
    pos = 16;
    if (CharAt(text, 16, L':')) {
      const std::optional<int> seconds = ReadDigits(text, 17, 2);
      // A leap second written as 60 is refused.
      if (!seconds || *seconds > 59) return std::nullopt;
      timeOfDay += *seconds;
      pos = 19;
      if (CharAt(text, 19, L'.')) {
        size_t end = 20;
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') {
          // Counting stops mattering past 7 digits: the text fails below.
          if (end - 20 < 7) {
            numerator = numerator * 10 + (text[end] - L'0');
            denominator *= 10;
          }
          ++end;
        }
        const size_t digits = end - 20;
        if (digits < 1 || digits > 7) return std::nullopt;
        // ".25" arrives as 25 over 100.
        fraction = static_cast<double>(numerator) / static_cast<double>(denominator);
        pos = end;
      }
    }
  }

  const std::wstring_view rest = std::wstring_view(text).substr(pos);
  std::int64_t offset = 0;
  if (!rest.empty() && rest != L"Z") {
    const std::optional<std::int64_t> parsed = ReadOffset(rest);
    if (!parsed) return std::nullopt;
    offset = *parsed;
  }
  // The text gives local time, so the offset is subtracted: 12:00+02:00 is 10:00 UTC.
  const std::int64_t seconds =
      DaysFromCivil(*year, *month, *day) * kSecondsPerDay + timeOfDay - offset;
  // The fraction always moves forward in time, also before 1970: 23:59:59.5 on 1969-12-31 is -1 +
  // 0.5 = -0.5.
  return static_cast<double>(seconds) + fraction;
}

std::wstring FormatUtc(std::int64_t seconds) {
  const CivilTime t = CivilFromSeconds(seconds);
  char buffer[64];
  // The year is padded to at least four digits but not cut, so a later year makes the text longer.
  const int length =
      std::snprintf(buffer, sizeof(buffer), "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                    static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  return Widen(buffer, length);
}

std::wstring FormatDateTimeLong(std::int64_t seconds) {
  const CivilTime t = CivilFromSeconds(seconds);
  char buffer[80];
  const int length = std::snprintf(buffer, sizeof(buffer), "%u %s %04lld %02lld:%02lld UTC",
                                   static_cast<unsigned>(t.day), kMonthNames[t.month - 1],
                                   static_cast<long long>(t.year), static_cast<long long>(t.hour),
                                   static_cast<long long>(t.minute));
  return Widen(buffer, length);
}

}  // namespace dl::text
