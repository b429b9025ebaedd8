/*
 * Checks two small helpers of the launcher settings: splitting a text into separate keys, and the
 * caption of a link kind. SplitKeyText cuts out PEM blocks when the text has a begin line;
 * otherwise each trimmed line that is neither empty nor a "#" comment is a key.
 */
#include <gtest/gtest.h>

#include "settings/launcher_settings.h"

namespace dl::settings {
namespace {

TEST(SplitKeyTextTest, Cases) {
  const std::wstring a = L"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----";
  const std::wstring b = L"-----BEGIN PUBLIC KEY-----\r\nBBBB\r\n-----END PUBLIC KEY-----";
  struct Case {
    const char* name;
    std::wstring text;
    std::vector<std::wstring> keys;
  } cases[] = {
      {"empty", L"", {}},
      {"two PEM blocks with text around", L"# release\n" + a + L"\n\njunk\n" + b + L"\n", {a, b}},
      {"begin without end ends the scan", a + L"\n-----BEGIN PUBLIC KEY-----\nCCCC\n", {a}},
      {"other label is skipped to the next public key end",
       L"-----BEGIN CERTIFICATE-----\nX\n-----END CERTIFICATE-----\n" + a,
       {L"-----BEGIN CERTIFICATE-----\nX\n-----END CERTIFICATE-----\n" + a}},
      {"bare lines", L"  AAAA \n# comment\n\n\tBBBB\r\n", {L"AAAA", L"BBBB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitKeyText(c.text), c.keys);
  }
}

TEST(LinkCaptionTest, ByKind) {
  EXPECT_STREQ(LinkCaption(LinkKind::Website), L"Website");
  EXPECT_STREQ(LinkCaption(LinkKind::Discord), L"Discord");
  EXPECT_STREQ(LinkCaption(LinkKind::Coffee), L"Buy Me a Coffee");
  // A value outside the enum must still give a valid caption, and it falls to the last one.
  EXPECT_STREQ(LinkCaption(static_cast<LinkKind>(7)), L"Buy Me a Coffee");
}

}  // namespace
}  // namespace dl::settings
