#include "tools/sample-game/grant_message.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::sample_game {
namespace {

const std::string kGrant = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";  // 43 characters

std::string Line(const std::string& grant = kGrant, const std::string& api = "https://api.example",
                 const std::string& format = "duskmere-launch-grant-v1") {
  return R"({"format":")" + format + R"(","grant":")" + grant + R"(","api":")" + api + "\"}\n";
}

// ---- Accepted ----

TEST(CheckGrantMessageTest, AcceptsTheLaunchersLine) {
  const GrantCheck check = CheckGrantMessage(Line());
  EXPECT_TRUE(check.valid) << check.error;
  EXPECT_EQ(check.grant, std::wstring(kGrant.begin(), kGrant.end()));
  EXPECT_EQ(check.api, L"https://api.example");
  EXPECT_TRUE(CheckGrantMessage(Line(kGrant, "http://127.0.0.1:8080")).valid);
}

// ---- Refused ----

TEST(CheckGrantMessageTest, RefusesAnythingElse) {
  const struct {
    const char* name;
    std::string received;
    const char* error;
  } cases[] = {
      {"nothing", "", "nothing was received"},
      {"no line feed", Line().substr(0, Line().size() - 1), "the line has no line feed"},
      {"a second line", Line() + "x", "more data follows the line"},
      {"CR LF", Line().substr(0, Line().size() - 1) + "\r\n",
       "the line is not written as the launcher writes it"},
      {"42-character grant", Line(kGrant.substr(1)), "the grant is not 43 base64url characters"},
      {"standard base64", Line(kGrant.substr(1) + "+"), "the grant is not 43 base64url characters"},
      {"empty origin", Line(kGrant, ""), "the API origin is empty"},
      {"trailing slash", Line(kGrant, "https://api.example/"), "the API origin ends with '/'"},
      {"other scheme", Line(kGrant, "ftp://x"), "the API origin is not an http(s) origin"},
      {"other format", Line(kGrant, "https://a", "duskmere-launch-grant-v2"),
       "unknown grant format"},
      {"white space",
       "{\"format\": \"duskmere-launch-grant-v1\",\"grant\":\"" + kGrant +
           "\",\"api\":\"https://a\"}\n",
       "the line is not written as the launcher writes it"},
      {"members reordered",
       "{\"grant\":\"" + kGrant +
           "\",\"format\":\"duskmere-launch-grant-v1\",\"api\":\"https://a\"}\n",
       "the members are not format, grant, api"},
      {"extra member",
       "{\"format\":\"duskmere-launch-grant-v1\",\"grant\":\"" + kGrant +
           "\",\"api\":\"https://a\",\"x\":\"y\"}\n",
       "the object must have exactly format, grant and api"},
      {"array", "[]\n", "the line is not a JSON object"},
      {"too long", std::string(5000, ' ') + "\n", "the message is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GrantCheck check = CheckGrantMessage(c.received);
    EXPECT_FALSE(check.valid);
    EXPECT_TRUE(check.error.starts_with(c.error)) << check.error;
    EXPECT_TRUE(check.grant.empty());
  }
}

// ---- Pipe names ----

TEST(IsGrantPipeNameTest, AcceptsOnlyTheLaunchersForm) {
  const struct {
    const wchar_t* name;
    bool ok;
  } cases[] = {
      {L"Quillfen-launch-0123456789abcdef0123456789abcdef", true},
      {L"Quillfen-launch-0123456789ABCDEF0123456789abcdef", false},
      {L"Quillfen-launch-0123456789abcdef0123456789abcde", false},
      {L"quillfen-launch-0123456789abcdef0123456789abcdef", false},
      {L"Quillfen-launch-0123456789abcdef0123456789abcdeg", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(IsGrantPipeName(c.name), c.ok);
  }
}

}  // namespace
}  // namespace dl::sample_game
