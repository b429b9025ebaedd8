// The grant message: exactly the line the game expects, and every refused input.
#include "launch/grant_message.h"
#include "core/wipe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace dl::launch {
namespace {

constexpr wchar_t kGrant[] = L"Zm9vYmFyLWdyYW50LXRva2VuLTAxMjM0NTY3ODktX19";  // 43

// Spells the expected text out by hand, so member order, the absence of spaces and the final line
// feed are all pinned. The origin must be passed already escaped, since it is inserted as it is.
std::string Line(const std::string& api) {
  return R"({"format":"duskmere-launch-grant-v1","grant":"Zm9vYmFyLWdyYW50LXRva2VuLTAxMjM0NTY3ODktX19","api":")" +
         api + "\"}\n";
}

TEST(GrantMessageTest, WritesOneCompactLine) {
  EXPECT_EQ(BuildGrantMessage(kGrant, L"https://api.duskmere.example"),
            Line("https://api.duskmere.example"));
}

TEST(GrantMessageTest, RemovesEveryTrailingSlashAndEscapesTheOrigin) {
  const struct {
    const wchar_t* origin;
    std::string written;
  } cases[] = {
      {L"https://api.example/", "https://api.example"},
      {L"https://api.example///", "https://api.example"},
      {L"https://api.example/v1/", "https://api.example/v1"},
      {L"https://api.example/a\"b\\c", "https://api.example/a\\\"b\\\\c"},
      {L"https://api.example/\x0001", "https://api.example/\\u0001"},
      {L"https://\x00e9xample.test", "https://\xc3\xa9xample.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.origin)));
    EXPECT_EQ(BuildGrantMessage(kGrant, c.origin), Line(c.written));
  }
}

TEST(GrantMessageTest, RefusesABadGrantOrAnEmptyOrigin) {
  const std::wstring grant = kGrant;
  // The lengths 42 and 44 enclose the accepted 43. The '+' and '=' cases keep 43 characters, so
  // only a check of the alphabet can refuse them. An origin of "///" is not empty as given but is
  // once its slashes are removed.
  const struct {
    const char* name;
    std::wstring grant;
    std::wstring origin;
    const char* error;
  } cases[] = {
      {"42 characters", grant.substr(1), L"https://a",
       "the launch grant is not 43 base64url characters"},
      {"44 characters", grant + L"A", L"https://a",
       "the launch grant is not 43 base64url characters"},
      {"'+' is not base64url", L"+" + grant.substr(1), L"https://a",
       "the launch grant is not 43 base64url characters"},
      {"'=' padding", grant.substr(1) + L"=", L"https://a",
       "the launch grant is not 43 base64url characters"},
      {"empty grant", L"", L"https://a", "the launch grant is not 43 base64url characters"},
      {"empty origin", grant, L"", "the API origin is empty"},
      {"only slashes", grant, L"///", "the API origin is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      BuildGrantMessage(c.grant, c.origin);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

TEST(GrantMessageTest, WipeLeavesOnlyZerosInTheBuffer) {
  std::string message = BuildGrantMessage(kGrant, L"https://api.example");
  const char* data = message.data();
  // The capacity is read before the wipe so that the loop covers the whole allocation, including
  // bytes past the message's length.
  const std::size_t capacity = message.capacity();
  Wipe(message);
  EXPECT_TRUE(message.empty());
  // If Wipe replaced the buffer, the old one could be freed with the grant still in it, and the
  // loop would examine the wrong memory.
  EXPECT_EQ(message.data(), data);  // the same buffer, not a fresh one
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], '\0') << i;
}

}  // namespace
}  // namespace dl::launch
