/*
 * Checks timestamp parsing, calendar arithmetic and two UTC formatters against fixed second counts
 * from 1970. The constants below are shared by the parsing, calendar and formatting tests, so one
 * wrong value shows up in several places. Parsing and FormatUtc are also checked against each
 * other: formatted text must parse back to the same second. The calendar functions are walked over
 * the whole range from year 1 to year 9999, and the month-name test then relies on DaysFromCivil
 * to build its inputs.
 */
#include "text/time.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dl::text {
namespace {

// Reference values computed independently (Python's datetime, proleptic Gregorian).
constexpr std::int64_t k2026 = 1767225600;            // 2026-01-01T00:00:00Z
// This is day -719162 times 86400. The parser accepts nothing earlier, because year 0 is refused.
constexpr std::int64_t kYearOne = -62135596800;       // 0001-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253402300799;    // 9999-12-31T23:59:59Z
// 1900 divides by 100 but not by 400, so it has no leap day and the second before this one belongs
// to 28 February.
constexpr std::int64_t kMarch1900 = -2203891200;      // 1900-03-01T00:00:00Z
constexpr std::int64_t kLeapDay2000 = 951827696;      // 2000-02-29T12:34:56Z
constexpr std::int64_t kMoonLanding = -14182940;      // 1969-07-20T20:17:40Z
constexpr std::int64_t kLeapDayYear4 = -62035891200;  // 0004-02-29T00:00:00Z

// ---------------------------------------------------------------------------
// ParseIsoTimestamp: accepted forms
// ---------------------------------------------------------------------------

TEST(ParseIsoTimestampTest, AcceptedForms) {
  struct Case {
    std::wstring text;
    // A double, because fractions of a second are kept. Offsets are worked out by hand in the
    // rows: -05:30 adds 5 * 3600 + 30 * 60 = 19800 seconds, and +14:00 takes away 50400.
    double seconds;
  } cases[] = {
      // Date alone is midnight UTC.
      {L"2026-01-01", k2026},
      {L"  2026-01-01\t", k2026},
      {L"2026-01-01Z", k2026},
      {L"2026-01-01+01:00", k2026 - 3600},
      // 'T' or a space, with or without seconds.
      {L"2026-01-01T00:00:00Z", k2026},
      {L"2026-01-01 00:00:00Z", k2026},
      {L"2026-01-01T00:00:00", k2026},
      {L"2026-01-01T00:00", k2026},
      {L"2026-01-01T00:00Z", k2026},
      {L"2026-01-01T23:59:59Z", k2026 + 86399},
      {L"2026-01-01T12:34:56 ", k2026 + 45296},
      // Offsets are subtracted.
      {L"2026-01-01T02:00:00+02:00", k2026},
      {L"2025-12-31T19:00:00-05:00", k2026},
      {L"2026-01-01T00:00:00-05:30", k2026 + 19800},
      {L"2026-01-01T00:00+14:00", k2026 - 50400},
      {L"2026-01-01T00:00:00-14:59", k2026 + 53940},
      {L"2026-01-01T00:00:00+00:00", k2026},
      {L"2026-01-01T00:00:00-00:00", k2026},
      // Fractions of 1 to 7 digits.
      {L"2026-01-01T00:00:00.5Z", k2026 + 0.5},
      {L"2026-01-01T00:00:00.25+00:00", k2026 + 0.25},
      {L"2026-01-01T00:00:00.1234567", k2026 + 0.1234567},
      {L"2026-01-01T00:00:00.0000000Z", k2026},
      // Calendar edges.
      {L"0001-01-01T00:00:00Z", kYearOne},
      {L"9999-12-31T23:59:59Z", kLastSecond},
      {L"1969-12-31T23:59:59Z", -1},
      {L"1969-07-20T20:17:40Z", kMoonLanding},
      {L"1900-03-01", kMarch1900},
      {L"1900-02-28T23:59:59Z", kMarch1900 - 1},
      {L"2000-02-29T12:34:56Z", kLeapDay2000},
      {L"0004-02-29", kLeapDayYear4},
      {L"2024-02-29", 1709164800},
      {L"2100-03-01", 4107542400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::optional<double> parsed = ParseIsoTimestamp(c.text);
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty. The price is that the first refused row ends the test and later rows do not run.
    ASSERT_TRUE(parsed.has_value());
    // Allows a difference of four units in the last place. Near 1.77e9 neighbouring doubles are
    // about 2.4e-7 apart, so a seven-digit fraction such as .1234567 cannot be held exactly.
    EXPECT_DOUBLE_EQ(*parsed, c.seconds);
  }
}

// ---------------------------------------------------------------------------
// ParseIsoTimestamp: every reason a timestamp fails
// ---------------------------------------------------------------------------

TEST(ParseIsoTimestampTest, RefusedForms) {
  struct Case {
    // Names the rule the row breaks and goes into the failure trace, since many of the texts
    // differ from an accepted one by a single character.
    const char* reason;
    std::wstring text;
  } cases[] = {
      // Date layout.
      {"empty", L""},
      {"blank", L"   "},
      {"too short", L"2026-01-1"},
      {"slashes", L"2026/01/01"},
      {"one-digit month", L"2026-1-01"},
      {"no separators", L"20260101"},
      {"five-digit year", L"12026-01-01"},
      {"signed year", L"+2026-01-01"},
      {"negative year", L"-2026-01-01"},
      {"fullwidth digit",
       L"\xFF12"
       L"026-01-01"},
      {"letter in day", L"2026-01-0a"},
      // Date values.
      {"year 0", L"0000-01-01"},
      {"month 0", L"2026-00-01"},
      {"month 13", L"2026-13-01"},
      {"day 0", L"2026-01-00"},
      {"day 32", L"2026-01-32"},
      {"31 April", L"2026-04-31"},
      {"29 February of a common year", L"2026-02-29"},
      {"29 February 1900", L"1900-02-29"},
      {"29 February 2100", L"2100-02-29"},
      {"30 February of a leap year", L"2024-02-30"},
      // Time layout.
      {"T alone", L"2026-01-01T"},
      {"space then nothing", L"2026-01-01 x"},
      {"lower-case t", L"2026-01-01t00:00:00Z"},
      {"one-digit hour", L"2026-01-01T1:00"},
      {"hour only", L"2026-01-01T10"},
      {"dash instead of colon", L"2026-01-01T10-00"},
      {"colon without seconds", L"2026-01-01T10:00:"},
      {"one-digit seconds", L"2026-01-01T10:00:5"},
      {"fraction without seconds", L"2026-01-01T10:00.5"},
      {"point without digits", L"2026-01-01T00:00:00.Z"},
      {"point at the end", L"2026-01-01T00:00:00."},
      {"eight fraction digits", L"2026-01-01T00:00:00.12345678Z"},
      {"comma fraction", L"2026-01-01T00:00:00,5Z"},
      // Time values.
      {"hour 24", L"2026-01-01T24:00:00Z"},
      {"minute 60", L"2026-01-01T23:60:00Z"},
      {"leap second", L"2026-12-31T23:59:60Z"},
      // What follows.
      {"lower-case z", L"2026-01-01T00:00:00z"},
      {"two Zs", L"2026-01-01T00:00:00ZZ"},
      {"Z and offset", L"2026-01-01T00:00:00+02:00Z"},
      {"offset then Z", L"2026-01-01T00:00:00Z+02:00"},
      {"time zone name", L"2026-01-01T00:00:00 UTC"},
      {"space before Z", L"2026-01-01T00:00 Z"},
      {"offset hour 15", L"2026-01-01T00:00:00+15:00"},
      {"offset minute 60", L"2026-01-01T00:00:00+02:60"},
      {"offset without colon", L"2026-01-01T00:00:00+0200"},
      {"offset one-digit hour", L"2026-01-01T00:00:00+2:00"},
      {"offset hours only", L"2026-01-01T00:00:00+02"},
      {"offset with seconds", L"2026-01-01T00:00:00+02:00:00"},
      {"Unicode minus",
       L"2026-01-01T00:00:00\x2212"
       L"02:00"},
      {"other letter after the date", L"2026-01-01X"},
      {"Z without time", L"2026-01-01TZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + ": " + ::testing::PrintToString(c.text));
    // Refusal is an empty optional, not an exception and not a nearby valid time: 31 April must
    // not roll over to 1 May, nor 23:59:60 to the next midnight.
    EXPECT_EQ(ParseIsoTimestamp(c.text), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// Calendar arithmetic
// ---------------------------------------------------------------------------

TEST(CalendarTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2024));
  // 2000 and 1600 divide by 400 and keep their leap day; 1900 and 2100 divide by 100 only and lose
  // it.
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(1600));
  EXPECT_TRUE(IsLeapYear(4));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_FALSE(IsLeapYear(2026));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2026, 4), 30);
  EXPECT_EQ(DaysInMonth(2026, 12), 31);
}

TEST(CalendarTest, EveryDayFromYearOneToYear9999) {
  // Walks the calendar day by day: the day count must grow by exactly one and come
  // back as the same date, across every leap rule and on both sides of 1970.
  std::int64_t expected = DaysFromCivil(1, 1, 1);
  // Ties day numbers to the second count before the walk starts. The loop compares days only with
  // this running count, so a wrong start would shift the whole calendar unnoticed.
  ASSERT_EQ(expected * 86400, kYearOne);
  for (std::int64_t year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        const std::int64_t days = DaysFromCivil(year, month, day);
        // Uses the last second of the day, which makes rounding matter before 1970. For day -1 the
        // sum is -86400 + 86399 = -1, and a division that truncates towards zero would give day 0.
        const CivilTime civil = CivilFromSeconds(days * 86400 + 86399);
        // A plain condition instead of expectations, as the walk covers 3652059 days. FAIL leaves
        // the test at the first bad day, which would otherwise put the running count out of step
        // for the days after it.
        if (days != expected || civil.year != year || civil.month != month || civil.day != day ||
            civil.hour != 23 || civil.minute != 59 || civil.second != 59) {
          FAIL() << year << "-" << month << "-" << day << " gives day " << days;
        }
        ++expected;
      }
    }
  }
  // After the loop the count stands at 10000-01-01, so one second less is the end of year 9999.
  // This catches a month or year that is too short or too long in total.
  EXPECT_EQ(expected * 86400 - 1, kLastSecond);
}

TEST(CalendarTest, SecondsBeforeTheEpochRoundDown) {
  // Second -1 splits into day -1 and second 86399 of that day, hence 23:59:59. The remainder must
  // never come out negative.
  const CivilTime t = CivilFromSeconds(-1);
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  // -86400 is the first second of 31 December and -86401 the last of 30 December, so the pair pins
  // the exact day boundary below zero.
  EXPECT_EQ(CivilFromSeconds(-86400).day, 31);
  EXPECT_EQ(CivilFromSeconds(-86401).day, 30);
}

// ---------------------------------------------------------------------------
// FormatUtc
// ---------------------------------------------------------------------------

TEST(FormatUtcTest, Cases) {
  struct Case {
    std::int64_t seconds;
    std::wstring text;
  } cases[] = {
      {0, L"1970-01-01T00:00:00Z"},
      {-1, L"1969-12-31T23:59:59Z"},
      {k2026, L"2026-01-01T00:00:00Z"},
      {kLeapDay2000, L"2000-02-29T12:34:56Z"},
      {kMarch1900, L"1900-03-01T00:00:00Z"},
      {kMarch1900 - 1, L"1900-02-28T23:59:59Z"},
      {kMoonLanding, L"1969-07-20T20:17:40Z"},
      {kLeapDayYear4, L"0004-02-29T00:00:00Z"},
      {kYearOne, L"0001-01-01T00:00:00Z"},
      {kLastSecond, L"9999-12-31T23:59:59Z"},
      {-11644473600, L"1601-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatUtc(c.seconds), c.text);
    // Four-digit years give a fixed width: 10 characters of date, the T, 8 of time and the Z.
    EXPECT_EQ(c.text.size(), 20u);
    // Compared without tolerance, which is sound because whole seconds of this size are far below
    // 2^53 and fit a double exactly.
    EXPECT_EQ(ParseIsoTimestamp(c.text), std::optional<double>(static_cast<double>(c.seconds)));
  }
}

TEST(FormatUtcTest, RoundTripsAcrossTheFourDigitYears) {
  // A step that is prime and not a multiple of a day visits every time of day.
  for (std::int64_t seconds = kYearOne; seconds <= kLastSecond; seconds += 9999991) {
    // Each step moves on by 115 days and 17:46:31, which gives 31554 samples over the range.
    const std::wstring text = FormatUtc(seconds);
    ASSERT_EQ(text.size(), 20u) << seconds;
    ASSERT_EQ(ParseIsoTimestamp(text), std::optional<double>(static_cast<double>(seconds)))
        << ::testing::PrintToString(text);
  }
}

TEST(FormatUtcTest, YearsOutsideFourDigitsStillFormat) {
  // These two results cannot be read back, since the parser refuses both a five-digit year and
  // year 0. Only the formatting is checked here.
  EXPECT_EQ(FormatUtc(kLastSecond + 1), L"10000-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtc(kYearOne - 1), L"0000-12-31T23:59:59Z");
  // The extremes must not overflow the arithmetic.
  EXPECT_FALSE(FormatUtc(std::numeric_limits<std::int64_t>::max()).empty());
  // The smallest value has no positive counterpart in 64 bits, so arithmetic that negates it, or
  // subtracts from it before dividing, would overflow.
  EXPECT_FALSE(FormatUtc(std::numeric_limits<std::int64_t>::min()).empty());
}

// ---------------------------------------------------------------------------
// FormatDateTimeLong
// ---------------------------------------------------------------------------

TEST(FormatDateTimeLongTest, Cases) {
  // The first row is 14:07:59 and must show 14:07; rounding would give 14:08. Days carry no
  // leading zero, while hours, minutes and years below 1000 are padded.
  struct Case {
    std::int64_t seconds;
    std::wstring text;
  } cases[] = {
      // Seconds are dropped, never rounded.
      {1772719679, L"5 March 2026 14:07 UTC"},      {0, L"1 January 1970 00:00 UTC"},
      {-1, L"31 December 1969 23:59 UTC"},          {kLeapDay2000, L"29 February 2000 12:34 UTC"},
      {kYearOne, L"1 January 0001 00:00 UTC"},      {kLeapDayYear4, L"29 February 0004 00:00 UTC"},
      {kLastSecond, L"31 December 9999 23:59 UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatDateTimeLong(c.seconds), c.text);
  }
}

TEST(FormatDateTimeLongTest, EveryMonthName) {
  const wchar_t* names[] = {L"January",   L"February", L"March",    L"April",
                            L"May",       L"June",     L"July",     L"August",
                            L"September", L"October",  L"November", L"December"};
  for (int month = 1; month <= 12; ++month) {
    // Noon is avoided on purpose of the padding: 9 * 3600 + 5 * 60 = 32700 seconds must print as
    // 09:05, with both zeros present.
    const std::int64_t seconds = DaysFromCivil(2026, month, 15) * 86400 + 9 * 3600 + 5 * 60;
    EXPECT_EQ(FormatDateTimeLong(seconds),
              std::wstring(L"15 ") + names[month - 1] + L" 2026 09:05 UTC");
  }
}

}  // namespace
}  // namespace dl::text
