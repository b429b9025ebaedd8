/*
 * Checks the text helpers against literal inputs with exact expected results: white space,
 * trimming, line ends, splitting and hex output.
 */
#include "text/strings.h"

#include <gtest/gtest.h>

namespace dl::text {
namespace {

TEST(IsSpaceTest, TheWhiteSpaceSet) {
  for (wchar_t unit : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                       0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(unit)) << std::hex << static_cast<unsigned>(unit);
  }
  for (wchar_t unit : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x200B, 0xFEFF, 0x180E, 0x2060}) {
    EXPECT_FALSE(IsSpace(unit)) << std::hex << static_cast<unsigned>(unit);
  }
}

TEST(TrimTest, Cases) {
  // A hex escape takes in every hex digit after it, so \x3000 needs a literal of its own before
  // the letter a.
  struct Case {
    std::wstring text, trimmed, trimmedEnd;
  } cases[] = {
      {L"", L"", L""},
      {L"   ", L"", L""},
      {L"\x3000"
       L"a b\x00A0",
       L"a b",
       L"\x3000"
       L"a b"},
      {L"\t\r\nx\n", L"x", L"\t\r\nx"},
      {L"\x200B"
       L"x",
       L"\x200B"
       L"x",
       L"\x200B"
       L"x"},  // zero width space is not white
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Trim(c.text), c.trimmed);
    EXPECT_EQ(TrimEnd(c.text), c.trimmedEnd);
  }
}

TEST(NormalizeLineEndsTest, DropsOnlyTheCrOfCrLf) {
  // In the tail \n\r\r\n the first CR is followed by another CR and stays; the second stands
  // before the LF and goes, which leaves \n\r\n.
  EXPECT_EQ(NormalizeLineEnds(L"a\r\nb\rc\n\r\r\n"), L"a\nb\rc\n\r\n");
  EXPECT_EQ(NormalizeLineEnds(L"\r"), L"\r");
}

TEST(SplitTest, KeepsEmptyPieces) {
  EXPECT_EQ(Split(L"", L','), std::vector<std::wstring>{L""});
  EXPECT_EQ(Split(L"a,b", L','), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(Split(L",,", L','), (std::vector<std::wstring>{L"", L"", L""}));
  EXPECT_EQ(Split(L"a,,b,", L','), (std::vector<std::wstring>{L"a", L"", L"b", L""}));
}

TEST(HexLowerTest, TwoLowerCaseDigitsPerByte) {
  // The length 4 is needed because the bytes begin with a NUL, where a plain C string would end.
  EXPECT_EQ(HexLower(std::string("\x00\x0F\xA5\xFF", 4)), "000fa5ff");
  EXPECT_EQ(HexLowerWide(std::string("\xAB\xCD", 2)), L"abcd");
  EXPECT_EQ(HexLower(""), "");
}

}  // namespace
}  // namespace dl::text
