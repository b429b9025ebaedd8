#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "net/http_client.h"
#include "text/strings.h"

namespace dl::net {

namespace {

constexpr double kLongestWaitSeconds = 3600;
// FILETIME ticks (100 ns) from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

bool IsDigit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

bool AllDigits(std::wstring_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

int TwoDigits(std::wstring_view text, std::size_t at) {
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - L'0') * 10 + (text[at + 1] - L'0');
}

// Returns whether the text is an HTTP date in the preferred form,
// "Sun, 06 Nov 1994 08:49:37 GMT". WinHttpTimeToSystemTime cannot tell: given text
// that is no date it succeeds with the current time (Windows does so too).
bool IsHttpDate(std::wstring_view text) {
  static constexpr std::wstring_view kDays[] = {L"Mon", L"Tue", L"Wed", L"Thu",
                                                L"Fri", L"Sat", L"Sun"};
  static constexpr std::wstring_view kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                  L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
  if (text.size() != 29 || text.substr(3, 2) != L", " || text[7] != L' ' || text[11] != L' ' ||
      text[16] != L' ' || text[19] != L':' || text[22] != L':' || text.substr(25) != L" GMT") {
    return false;
  }
  const auto named = [](std::wstring_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
  };
  if (!named(text.substr(0, 3), kDays) || !named(text.substr(8, 3), kMonths)) return false;
  const int day = TwoDigits(text, 5);
  const int century = TwoDigits(text, 12);
  const int year = TwoDigits(text, 14);
  const int hour = TwoDigits(text, 17);
  const int minute = TwoDigits(text, 20);
  const int second = TwoDigits(text, 23);
  return day >= 1 && day <= 31 && century >= 0 && year >= 0 && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

}  // namespace

double ParseRetryAfter(std::wstring_view text, std::int64_t nowUnixSeconds) {
  const std::wstring trimmed = text::Trim(text);
  if (trimmed.empty()) return -1;
  double seconds = 0;
  if (AllDigits(trimmed)) {
    // Twelve digits always fit; anything longer is clamped anyway.
    if (trimmed.size() >= 13) return kLongestWaitSeconds;
    seconds = static_cast<double>(std::stoll(trimmed));
  } else {
    SYSTEMTIME time{};
    FILETIME fileTime{};
    if (!IsHttpDate(trimmed) || !::WinHttpTimeToSystemTime(trimmed.c_str(), &time) ||
        !::SystemTimeToFileTime(&time, &fileTime)) {
      return -1;
    }
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime);
    std::int64_t unixSeconds = (ticks - kUnixEpochTicks) / kTicksPerSecond;
    if (ticks < kUnixEpochTicks && (ticks - kUnixEpochTicks) % kTicksPerSecond != 0) {
      --unixSeconds;  // whole seconds, rounded down also before 1970
    }
    seconds = static_cast<double>(unixSeconds) - static_cast<double>(nowUnixSeconds);
  }
  return std::clamp(seconds, 0.0, kLongestWaitSeconds);
}

}  // namespace dl::net
