/*
 * Checks SanitizeDisplayText in three stages: which characters it drops, how dropping, trimming
 * and cutting follow one another, and where a cut may fall in a surrogate pair. The first two are
 * tables run row by row under a trace; the last moves the limit across one short text.
 */
#include "text/display.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::text {
namespace {

// ---------------------------------------------------------------------------
// What is dropped
// ---------------------------------------------------------------------------

TEST(SanitizeDisplayTextTest, DropsControlsAndDirectionControls) {
  // Literals are split after an escape because \x takes in every hex digit that follows: the 'e'
  // of "exe" would become part of \x202E. The C0 row needs an explicit length since it starts with
  // NUL; its 13 units include the literal's closing NUL, which is dropped too.
  struct Case {
    const char* name;
    std::wstring text;
    std::wstring expected;
  } cases[] = {
      {"right-to-left override in a name",
       L"Player\x202E"
       L"exe.txt",
       L"Playerexe.txt"},
      {"every direction control",
       L"a\x202A"
       L"b\x202B"
       L"c\x202C"
       L"d\x202D"
       L"e\x202E"
       L"f\x2066"
       L"g\x2067"
       L"h\x2068"
       L"i\x2069"
       L"j",
       L"abcdefghij"},
      {"C0 controls",
       std::wstring(L"\0a\x0001"
                    L"b\x001F"
                    L"c\td\ne\rf",
                    13),
       L"abcdef"},
      {"DEL and C1 controls",
       L"a\x007F"
       L"b\x0080"
       L"c\x0085"
       L"d\x009F"
       L"e",
       L"abcde"},
      {"neighbours of the dropped ranges stay", L"\x0020\x007E\x00A0\x00A1\x2029\x202F\x2065\x206A",
       L"\x0020\x007E\x00A0\x00A1\x2029\x202F\x2065\x206A"},
      {"other invisible characters stay",
       L"a\x200B"
       L"b\x200F"
       L"c\xFEFF",
       L"a\x200B"
       L"b\x200F"
       L"c\xFEFF"},
      {"surrogate pairs stay", L"\xD83D\xDE00", L"\xD83D\xDE00"},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 100 is longer than every row and trimming is off, so only the dropping shows.
    EXPECT_EQ(SanitizeDisplayText(c.text, 100, false), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Trimming and the length limit
// ---------------------------------------------------------------------------

TEST(SanitizeDisplayTextTest, TrimsAndCuts) {
  // Rows that differ only in trim or the limit show the order of the steps. Two direction controls
  // before "abc" with limit 2 give "ab": had they been counted, nothing would be left. The
  // ideographic space U+3000 and the no-break space U+00A0 are trimmed like plain blanks.
  struct Case {
    std::wstring text;
    size_t maxLength;
    bool trim;
    std::wstring expected;
  } cases[] = {
      {L"Alpha server [dev only]", 64, true, L"Alpha server [dev only]"},
      {L" \x3000"
       L"Realm\x00A0 ",
       64, true, L"Realm"},
      {L" \x3000"
       L"Realm\x00A0 ",
       64, false,
       L" \x3000"
       L"Realm\x00A0 "},
      // Tabs and line ends go as controls even without trimming.
      {L"\tRealm\r\n", 64, false, L"Realm"},
      // A control between blanks leaves the blanks for trimming.
      {L" \x0001 Realm", 64, true, L"Realm"},
      // The cut comes after dropping and trimming.
      {L"abcdef", 3, true, L"abc"},
      {L"   abcdef", 3, true, L"abc"},
      {L"   abcdef", 3, false, L"   "},
      {L"\x202E\x202E"
       L"abc",
       2, false, L"ab"},
      {L"abc", 3, false, L"abc"},
      {L"abc", 0, true, L""},
      // The cut comes after trimming, so it may end on a blank.
      {L"ab cd", 3, true, L"ab "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " max " + std::to_string(c.maxLength));
    EXPECT_EQ(SanitizeDisplayText(c.text, c.maxLength, c.trim), c.expected);
  }
}

TEST(SanitizeDisplayTextTest, NeverCutsASurrogatePairInHalf) {
  // Five UTF-16 units: 'a', 'b', the high and low surrogate, 'c'. Limit 3 falls between the
  // surrogates and backs up to 2; limit 4 takes the whole pair.
  const std::wstring text =
      L"ab\xD83D\xDE00"
      L"c";
  EXPECT_EQ(SanitizeDisplayText(text, 2, false), L"ab");
  EXPECT_EQ(SanitizeDisplayText(text, 3, false), L"ab");
  EXPECT_EQ(SanitizeDisplayText(text, 4, false), L"ab\xD83D\xDE00");
  // Backing up may leave nothing at all, rather than half a character or more than the limit.
  EXPECT_EQ(SanitizeDisplayText(L"\xD83D\xDE00", 1, false), L"");
  // A lone high surrogate is not a pair: the cut stays where it is.
  EXPECT_EQ(SanitizeDisplayText(L"ab\xD83D"
                                L"c",
                                3, false),
            L"ab\xD83D");
}

}  // namespace
}  // namespace dl::text
