/*
 * Checks that ParseUtcSeconds accepts exactly YYYY-MM-DDTHH:MM:SSZ with a real date and time, and
 * returns no value for anything else. Accepted times are also formatted back, so parser and
 * formatter must agree.
 */
#include <gtest/gtest.h>

#include "text/time.h"
#include "trust/release_trust.h"

namespace dl::trust {
namespace {

TEST(ParseUtcSecondsTest, Cases) {
  // 2000 is a leap year because 400 divides it; 1900 is not. Times before 1970 are negative, so a
  // result of -1 is a valid time and cannot serve as an error mark.
  struct Case {
    std::wstring text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {L"1970-01-01T00:00:00Z", 0},
      {L"2030-01-01T00:00:00Z", 1893456000},
      {L"2000-02-29T23:59:59Z", 951868799},
      {L"1969-12-31T23:59:59Z", -1},
      {L"0001-01-01T00:00:00Z", -62135596800},
      {L"9999-12-31T23:59:59Z", 253402300799},
      {L"0000-01-01T00:00:00Z", std::nullopt},
      {L"1900-02-29T00:00:00Z", std::nullopt},
      {L"2026-13-01T00:00:00Z", std::nullopt},
      {L"2026-04-31T00:00:00Z", std::nullopt},
      {L"2026-01-01T24:00:00Z", std::nullopt},
      {L"2026-01-01T00:60:00Z", std::nullopt},
      {L"2026-01-01T00:00:60Z", std::nullopt},
      {L"2026-01-01 00:00:00Z", std::nullopt},
      {L"2026-01-01T00:00:00", std::nullopt},
      {L"2026-01-01T00:00:00Z ", std::nullopt},
      {L"+026-01-01T00:00:00Z", std::nullopt},
      {L"2026-0a-01T00:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ParseUtcSeconds(c.text), c.seconds);
    // A refused text has no seconds to format, so the way back is tested for accepted ones only.
    if (c.seconds) EXPECT_EQ(text::FormatUtc(*c.seconds), c.text);
  }
}

}  // namespace
}  // namespace dl::trust
