/*
 * Pins how wide text is compared without regard to case and raised to upper case, for ASCII and
 * accented letters and for empty text.
 */
#include "text/case.h"

#include <gtest/gtest.h>

namespace dl::text {
namespace {

TEST(EqualsIgnoreCaseTest, Cases) {
  struct Case {
    std::wstring a, b;
    bool equal;
  } cases[] = {
      {L"Game.EXE", L"game.exe", true},
      {L"", L"", true},
      {L"a", L"ab", false},
      {L"\x00C9T\x00C9", L"\x00E9t\x00E9", true},  // accented letters fold too
      {L"ss", L"\x00DF", false},                   // ordinal: no linguistic expansion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
  }
}

TEST(ToUpperInvariantTest, RaisesLettersKeepsLength) {
  // Characters without an upper case, here the slashes and the dot, must come through unchanged.
  EXPECT_EQ(ToUpperInvariant(L"data/Paks/a.pak"), L"DATA/PAKS/A.PAK");
  EXPECT_EQ(ToUpperInvariant(L"\x00E9t\x00E9"), L"\x00C9T\x00C9");
  EXPECT_EQ(ToUpperInvariant(L""), L"");
}

}  // namespace
}  // namespace dl::text
