/*
 * Pins the text forms of numbers: ParseInt32 and ParseDouble each have a table of accepted texts
 * and a list of refused ones, and FormatFixed has a table of exact outputs. Refusal is an empty
 * optional, so a bad text cannot be mistaken for 0. Later tests tie the two directions together,
 * by reading formatted values back and by repeating a few calls under a locale with a decimal
 * comma.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace dl::text {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// ParseInt32
// ---------------------------------------------------------------------------

TEST(ParseInt32Test, AcceptsSignedDecimalIntegers) {
  // Blanks around the number are skipped, U+3000 and U+00A0 among them. The long row of zeros
  // shows that range is judged by value, not by the count of digits. Both ends of the 32-bit range
  // are in; the negative one lies one further from zero, so a parser that builds the positive
  // value first must allow for it.
  struct Case {
    std::wstring text;
    std::int32_t value;
  } cases[] = {
      {L"0", 0},
      {L"7", 7},
      {L" +7 ", 7},
      {L"\t-42\r\n", -42},
      {L"\x3000"
       L"42\x00A0",
       42},
      {L"-0", 0},
      {L"007", 7},
      {L"+000000000000000000000000012", 12},
      {L"2147483647", 2147483647},
      {L"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {L"-2147483647", -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // Comparing whole optionals lets a refused text fail the row without a read of an empty value.
    EXPECT_EQ(ParseInt32(c.text), std::optional<std::int32_t>(c.value));
  }
}

TEST(ParseInt32Test, RefusesEverythingElse) {
  // The first rows lie one past each end of the range. 4294967296 is 2^32, which would wrap to a
  // harmless-looking 0 in 32 bits. Blanks are skipped only at the ends, so "1 2" and "+ 7" are
  // refused.
  for (const std::wstring& text : {
           // Out of range, also far out.
           std::wstring(L"2147483648"),
           std::wstring(L"+2147483648"),
           std::wstring(L"-2147483649"),
           std::wstring(L"4294967296"),
           std::wstring(L"99999999999999999999999999"),
           // Not an integer.
           std::wstring(L"7.0"),
           std::wstring(L"1e3"),
           std::wstring(L"0x10"),
           std::wstring(L"1 2"),
           std::wstring(L"7a"),
           std::wstring(L"1,000"),
           // Signs alone or doubled.
           std::wstring(L"+"),
           std::wstring(L"-"),
           std::wstring(L"+-7"),
           std::wstring(L"--7"),
           std::wstring(L"+ 7"),
           // Nothing at all.
           std::wstring(L""),
           std::wstring(L"   "),
           // Digits that are not ASCII: fullwidth 7, Arabic-Indic 1, superscript 2.
           std::wstring(L"\xFF17"),
           std::wstring(L"\x0661"),
           std::wstring(L"\x00B2"),
       }) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(ParseInt32(text), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// ParseDouble
// ---------------------------------------------------------------------------

TEST(ParseDoubleTest, AcceptsTheGeneralFormat) {
  // The expected values are literals of the same numbers, so the parser must round to the very
  // same double. The extremes are the largest double, the smallest normal one
  // (2.2250738585072014e-308) and the smallest above zero (4.9e-324), which must not be refused as
  // an underflow.
  struct Case {
    std::wstring text;
    double value;
  } cases[] = {
      {L"1e3", 1000},
      {L"+.5", 0.5},
      {L"-.5", -0.5},
      {L"5.", 5},
      {L"0", 0},
      {L"00012", 12},
      {L" 2.25\t", 2.25},
      {L"\x00A0"
       L"2.25\x3000",
       2.25},
      {L"1E-2", 0.01},
      {L"1e+2", 100},
      {L"+1e-3", 0.001},
      // Only the first '+' is dropped; the general format may then bring its own '-'.
      {L"+-1", -1},
      {L"0.1", 0.1},
      {L"144.000000", 144},
      {L"123456789012345678901234567890", 123456789012345678901234567890.0},
      {L"1.7976931348623157e308", 1.7976931348623157e308},
      {L"4.9e-324", 4.9e-324},
      {L"2.2250738585072014e-308", 2.2250738585072014e-308},
      // The exact texts of the special values.
      {L"Infinity", kInfinity},
      {L"+Infinity", kInfinity},
      {L"-Infinity", -kInfinity},
      {L" Infinity ", kInfinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::optional<double> parsed = ParseDouble(c.text);
    // Ends the test here, since the next line reads the value.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.value);
  }
}

// Needs its own test because -0.0 == 0.0 holds, so an EXPECT_EQ in the table would pass with the
// sign lost.
TEST(ParseDoubleTest, KeepsTheSignOfZero) {
  const std::optional<double> negative = ParseDouble(L"-0");
  ASSERT_TRUE(negative.has_value());
  EXPECT_TRUE(std::signbit(*negative));
  EXPECT_FALSE(std::signbit(ParseDouble(L"+0").value()));
}

TEST(ParseDoubleTest, NaNOnlyAsExactText) {
  const std::optional<double> nan = ParseDouble(L"NaN");
  ASSERT_TRUE(nan.has_value());
  // NaN is unequal even to itself, so it cannot stand in a table compared with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_TRUE(std::isnan(ParseDouble(L"\tNaN ").value()));
}

TEST(ParseDoubleTest, RefusesEverythingElse) {
  // Some refusals sit close to accepted texts: "+-1" is read but "++1" and "--1" are not, and
  // "+Infinity" is read but "+NaN" is not. A value out of range is refused rather than bent to the
  // nearest result: 1e400 does not become infinity, nor 1e-400 zero. The last row starts with the
  // minus sign U+2212, which is not the ASCII '-'.
  for (const std::wstring& text : {
           // Other number syntaxes.
           std::wstring(L"0x10"),
           std::wstring(L"0x1p3"),
           std::wstring(L"1,5"),
           std::wstring(L"1 000"),
           std::wstring(L"1_000"),
           std::wstring(L"1.5f"),
           std::wstring(L"1d"),
           // Other spellings of the special values.
           std::wstring(L"Inf"),
           std::wstring(L"inf"),
           std::wstring(L"-inf"),
           std::wstring(L"infinity"),
           std::wstring(L"INFINITY"),
           std::wstring(L"++Infinity"),
           std::wstring(L"nan"),
           std::wstring(L"NAN"),
           std::wstring(L"-NaN"),
           std::wstring(L"+NaN"),
           std::wstring(L"NaN(1)"),
           // Broken general format.
           std::wstring(L""),
           std::wstring(L"  "),
           std::wstring(L"+"),
           std::wstring(L"-"),
           std::wstring(L"."),
           std::wstring(L"++1"),
           std::wstring(L"--1"),
           std::wstring(L"+ 1"),
           std::wstring(L"1e"),
           std::wstring(L"1e+"),
           std::wstring(L"e5"),
           std::wstring(L"1..2"),
           std::wstring(L"1.2.3"),
           std::wstring(L"1e5.5"),
           std::wstring(L"1-2"),
           std::wstring(L"1e2e3"),
           // Outside the range of a double.
           std::wstring(L"1e400"),
           std::wstring(L"-1e400"),
           std::wstring(L"1e-400"),
           // Characters above U+007F, even digits.
           std::wstring(L"\xFF11"),
           std::wstring(L"1\x00B2"),
           std::wstring(L"\x2212"
                        L"1"),
       }) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(ParseDouble(text), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// FormatFixed
// ---------------------------------------------------------------------------

TEST(FormatFixedTest, RoundsTheFifteenSignificantDigits) {
  // The value is first taken to fifteen significant digits and then rounded at the wanted decimal.
  // 2.675, stored slightly low, becomes 2.67500000000000, and the dropped 5 lifts it to 2.68.
  // 123456.78901234567 becomes 123456.789012346, so its tenth decimal is a filled-in 0. Rounding
  // halves to even would fail at 0.125 and 2.5, giving 0.12 and 2.
  struct Case {
    double value;
    // Only the first dropped digit decides: 0.05 without decimals drops a 0 first and gives "0",
    // and 0.0049 with two drops a 4 and gives "0.00".
    int decimals;
    // The sign depends on the rounded digits: -0.0001 with two decimals loses it, while -0.005
    // rounds to -0.01 and keeps it.
    std::wstring text;
  } cases[] = {
      // Settings values.
      {144, 6, L"144.000000"},
      {0.5, 6, L"0.500000"},
      {1.0 / 3, 6, L"0.333333"},
      {2.0 / 3, 6, L"0.666667"},
      {-1234.5678, 2, L"-1234.57"},
      // Halves round away from zero on the printed digits, not on the binary value:
      // 2.675, 1.005 and 99.995 are stored just below their decimal text.
      {2.675, 2, L"2.68"},
      {1.005, 2, L"1.01"},
      {99.995, 2, L"100.00"},
      {0.125, 2, L"0.13"},
      {0.375, 2, L"0.38"},
      {123456789.125, 2, L"123456789.13"},
      {2.5, 0, L"3"},
      {-2.5, 0, L"-3"},
      {1.5, 0, L"2"},
      // Carries through every digit.
      {999.996, 2, L"1000.00"},
      {9.5, 0, L"10"},
      {0.95, 1, L"1.0"},
      {0.9999999, 6, L"1.000000"},
      // No digit kept: the first dropped digit still rounds.
      {0.5, 0, L"1"},
      {0.4, 0, L"0"},
      {0.005, 2, L"0.01"},
      {0.0049, 2, L"0.00"},
      {0.05, 0, L"0"},
      {0.000001, 2, L"0.00"},
      {5e-7, 6, L"0.000001"},
      {1e-7, 6, L"0.000000"},
      // More digits than a double holds come out as zeros.
      {1e20, 0, L"100000000000000000000"},
      {1e15, 2, L"1000000000000000.00"},
      {123456.78901234567, 10, L"123456.7890123460"},
      {0.1, 20, L"0.10000000000000000000"},
      // Zero and values that round to zero carry no sign.
      {0, 0, L"0"},
      {0, 6, L"0.000000"},
      {-0.0, 2, L"0.00"},
      {-0.0001, 2, L"0.00"},
      {-0.4, 0, L"0"},
      {-0.005, 2, L"-0.01"},
      {4.9e-324, 2, L"0.00"},
      {-4.9e-324, 2, L"0.00"},
      // A negative count of decimals is taken as none.
      {123.456, -1, L"123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value) + " with " + std::to_string(c.decimals));
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text);
  }
}

TEST(FormatFixedTest, SpecialValues) {
  // The count of decimals has no effect on these values, and NaN shows no sign even when negated.
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), L"NaN");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::quiet_NaN(), 0), L"NaN");
  // Infinity is written as the sign U+221E, not as the word that ParseDouble accepts.
  EXPECT_EQ(FormatFixed(kInfinity, 6), L"\x221E");
  EXPECT_EQ(FormatFixed(-kInfinity, 0), L"-\x221E");
}

TEST(FormatFixedTest, LargestDouble) {
  const std::wstring text = FormatFixed(std::numeric_limits<double>::max(), 1);
  // The number has 309 digits before the point: fifteen significant ones and 294 zeros. The
  // sixteenth and seventeenth digits of the maximum, 57, round the fifteenth up from 1 to 2, so
  // the text names a number slightly above the largest double.
  EXPECT_EQ(text, L"179769313486232" + std::wstring(294, L'0') + L".0");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::max(), 0),
            L"-179769313486232" + std::wstring(294, L'0'));
}

TEST(FormatFixedTest, ReadsBackWithinHalfTheLastDigit) {
  // None of these values has more than fifteen significant digits, so the only loss is the
  // rounding to the wanted decimals.
  for (double value : {0.1, 3.14159265358979, -271.828, 144.0, 59.94, 1e-3, 12345.6789}) {
    for (int decimals : {0, 1, 2, 6}) {
      SCOPED_TRACE(::testing::PrintToString(value) + " with " + std::to_string(decimals));
      const std::optional<double> back = ParseDouble(FormatFixed(value, decimals));
      ASSERT_TRUE(back.has_value());
      // 59.94 with one decimal reads back as 59.9, which is 0.04 off where 0.05 is allowed. The
      // last factor leaves room for the rounding errors of the subtraction and of pow.
      EXPECT_LE(std::fabs(*back - value), 0.5 * std::pow(10.0, -decimals) * (1 + 1e-12));
    }
  }
}

// ---------------------------------------------------------------------------
// Locale independence
// ---------------------------------------------------------------------------

TEST(NumbersLocaleTest, DecimalCommaLocaleChangesNothing) {
  // Copied at once, because later setlocale calls may overwrite the returned text. A null name
  // only asks for the current locale.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* chosen = nullptr;
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German", "fr-FR", "de-DE"}) {
    // Locale names differ between systems. An unknown one returns null and leaves the locale as it
    // was, so the next can be tried.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Read while the chosen locale is active, as a name being accepted does not prove that it uses a
  // comma.
  const bool decimalComma = std::localeconv()->decimal_point[0] == ',';
  const std::wstring formatted = FormatFixed(2.675, 2);
  const std::optional<double> parsed = ParseDouble(L"2.25");
  const std::optional<double> withComma = ParseDouble(L"2,25");
  // Restored before any check or skip below, so neither can leave the comma locale active for
  // later tests.
  std::setlocale(LC_ALL, previous.c_str());
  if (!decimalComma) GTEST_SKIP() << chosen << " does not use a decimal comma";
  EXPECT_EQ(formatted, L"2.68");
  EXPECT_EQ(parsed, std::optional<double>(2.25));
  // A parser that followed the locale would read "2,25" as 2.25 here and might stop at the point
  // in "2.25".
  EXPECT_EQ(withComma, std::nullopt);
}

}  // namespace
}  // namespace dl::text
