/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions. The two sides treat bad
 * input differently: decoding fails as a whole, by a flag or an exception, while encoding replaces
 * a lone surrogate and goes on. The round trip therefore uses only code points that are not
 * surrogates.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dl::text {
namespace {

TEST(Utf8ToUtf16Test, Cases) {
  // Several rows sit right at a limit. F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be the next
  // value, so it fails. F0 8F BF BF spells U+FFFF in four bytes, which the three-byte row EF BF BF
  // shows to be one too many. The row with a NUL needs explicit lengths, or both strings would end
  // before it.
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::wstring text;  // checked only when ok
  } cases[] = {
      // Well-formed input of every length.
      {"empty", "", true, L""},
      {"ascii", "abc", true, L"abc"},
      {"two bytes", "\xC3\xA9", true, L"\x00E9"},
      {"three bytes", "\xE2\x82\xAC", true, L"\x20AC"},
      {"largest BMP", "\xEF\xBF\xBF", true, L"\xFFFF"},
      {"four bytes become a pair", "\xF0\x9F\x98\x80", true, L"\xD83D\xDE00"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, L"\xDBFF\xDFFF"},
      {"DEL and NUL", std::string("\x7F\0", 2), true, std::wstring(L"\x7F\0", 2)},
      // Every way UTF-8 can be malformed.
      {"overlong two bytes", "\xC0\xA9", false, L""},
      {"overlong slash", "\xC1\xBF", false, L""},
      {"overlong three bytes", "\xE0\x80\xAF", false, L""},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, L""},
      {"encoded high surrogate", "\xED\xA0\x80", false, L""},
      {"encoded low surrogate", "\xED\xBF\xBF", false, L""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, L""},
      {"F8 lead", "\xF8\x88\x80\x80\x80", false, L""},
      {"FF byte", "\xFF", false, L""},
      {"stray continuation", "a\x80", false, L""},
      {"truncated two", "\xC3", false, L""},
      {"truncated four", "\xF0\x9F\x98", false, L""},
      {"bad continuation", "\xE2\x28\xA1", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult result = Utf8ToUtf16(c.bytes);
    EXPECT_EQ(result.ok, c.ok);
    // The plain check must agree with the decoder on every row.
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(result.text, c.text);
    }
  }
}

TEST(Utf8ToUtf16Test, OrThrowNamesTheFailure) {
  // Caught by hand because the message is checked too, not just the type.
  try {
    Utf8ToUtf16OrThrow("\xC0\xA9");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid UTF-8");
  }
  EXPECT_EQ(Utf8ToUtf16OrThrow("ok"), L"ok");
}

TEST(Utf16ToUtf8Test, Cases) {
  // Each lone unit becomes its own U+FFFD, the bytes EF BF BD, so a reversed pair gives six bytes
  // and not three.
  struct Case {
    const char* name;
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {"ascii", L"abc", "abc"},
      {"e acute", L"\x00E9", "\xC3\xA9"},
      {"euro", L"\x20AC", "\xE2\x82\xAC"},
      {"pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high", L"\xD800", "\xEF\xBF\xBD"},
      {"lone low", L"a\xDC00z", "a\xEF\xBF\xBDz"},
      {"reversed pair", L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high at end", L"x\xDBFF", "x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes);
  }
}

TEST(Utf16ToUtf8Test, RoundTripsEveryScalarValueRange) {
  // Takes both sides of each change in encoded length (7F/80, 7FF/800, FFFF/10000), the neighbours
  // of the surrogate range and both ends.
  for (char32_t cp :
       {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::wstring text;
    if (cp < 0x10000) {
      text.push_back(static_cast<wchar_t>(cp));
    } else {
      // Splits the 20 bits above 0x10000 into two halves of ten: 0x10000 gives D800 DC00, and
      // 0x10FFFF gives DBFF DFFF.
      text.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    const DecodeResult back = Utf8ToUtf16(Utf16ToUtf8(text));
    EXPECT_TRUE(back.ok) << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(back.text, text) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(HasLoneSurrogateTest, Cases) {
  EXPECT_FALSE(HasLoneSurrogate(L"plain"));
  EXPECT_FALSE(HasLoneSurrogate(L"\xD83D\xDE00"));
  EXPECT_TRUE(HasLoneSurrogate(L"\xD83D"));
  // Both halves are present but in the wrong order, so neither has a partner.
  EXPECT_TRUE(HasLoneSurrogate(L"\xDE00\xD83D"));
  // A complete pair must not hide the stray low surrogate behind it.
  EXPECT_TRUE(HasLoneSurrogate(L"\xD83D\xDE00\xDE00"));
}

}  // namespace
}  // namespace dl::text
