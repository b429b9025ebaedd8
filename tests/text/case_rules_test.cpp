// Upper-casing of release paths, the same in the Windows build (LCMapStringEx) and in
// the host builds (case_portable.cpp), which the native publishing tool uses to find
// names that differ only in letter case exactly as the launcher will.
#include <gtest/gtest.h>

#include "text/case.h"

namespace dl::text {
namespace {

TEST(CaseRulesTest, BothBuildsRaiseTheSameUnits) {
  struct Case {
    const char* name;
    std::wstring in, upper;
    bool foldedByComparison = true;
  } cases[] = {
      {"ASCII", L"data/Paks/a.pak", L"DATA/PAKS/A.PAK"},
      {"Latin-1", L"\x00E9t\x00E9 \x00FF", L"\x00C9T\x00C9 \x0178"},
      {"Greek", L"\x03C9\x03B1", L"\x03A9\x0391"},
      {"Cyrillic", L"\x0444\x0430\x0439\x043B", L"\x0424\x0410\x0419\x041B"},
      {"Latin Extended", L"\x0101\x0107\x0142", L"\x0100\x0106\x0141"},
      {"full width", L"\xFF41", L"\xFF21"},
      // What Windows' invariant upper-casing leaves as it is.
      {"micro sign, dotless i, long s", L"\x00B5\x0131\x017F", L"\x00B5\x0131\x017F"},
      {"title case digraph", L"\x01C5", L"\x01C5"},
      {"final sigma", L"\x03C2", L"\x03C2"},
      {"sharp s", L"\x00DF", L"\x00DF"},
      // A pair is raised (Deseret), but the ordinal comparison does not fold it.
      {"surrogate pair", L"a\xD801\xDC28", L"A\xD801\xDC00", false},
      {"lone surrogate", L"\xDC28a", L"\xDC28A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUpperInvariant(c.in), c.upper);
    EXPECT_EQ(EqualsIgnoreCase(c.in, c.upper), c.foldedByComparison);
  }
  EXPECT_FALSE(EqualsIgnoreCase(L"\x03C9", L"\x03C8"));
}

}  // namespace
}  // namespace dl::text
