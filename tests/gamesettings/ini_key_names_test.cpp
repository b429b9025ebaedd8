// Key names beyond ASCII compare through the system's ordinal comparison, as file
// names do; only the Windows build does this.
#include "text/case.h"

#include <gtest/gtest.h>

#include "gamesettings/ini_document.h"

namespace dl::gamesettings {
namespace {

TEST(IniKeyNamesTest, CaseIgnoredBeyondAscii) {
  struct Case {
    std::wstring a, b;
    bool equal;
  } cases[] = {
      {L"Lautst\x00E4rke", L"LAUTST\x00C4RKE", true},
      {L"\x0433\x0440\x043E\x043C\x043A\x043E\x0441\x0442\x044C",
       L"\x0413\x0420\x041E\x041C\x041A\x041E\x0421\x0422\x042C", true},
      {L"MasterVolume", L"mastervolume", true},
      {L"MasterVolume", L"MasterVolume2", false},
      {L"a", L"\x00E1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a + L"|" + c.b));
    EXPECT_EQ(text::EqualsIgnoreCase(c.a, c.b), c.equal);
  }
}

TEST(IniKeyNamesTest, FindsNonAsciiKeysIgnoringCase) {
  IniDocument document = ParseIni("[S]\r\nLautst\xC3\xA4rke=0.5\r\n");
  EXPECT_EQ(GetIniValue(document, L"S", L"LAUTST\x00C4RKE"), L"0.5");
  EXPECT_FALSE(SetIniValue(document, L"S", L"Lautst\x00E4rke", L"0.5"));
}

}  // namespace
}  // namespace dl::gamesettings
