#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "product_config.h"
#include "url/url.h"

namespace dl::url {
namespace {

using List = std::vector<std::wstring>;

// A filled table in the order of the built-in one: account API, release download,
// website, website with "www.".
constexpr product::HostPair kRows[] = {
    {L"api.duskmere.example", L"api.legacy.example"},
    {L"cdn.duskmere.example", L"dl.legacy.example"},
    {L"duskmere.example", L"legacy.example"},
    {L"www.duskmere.example", L"www.legacy.example"},
};
constexpr LegacyHostTable kTable(kRows);

// ---------------------------------------------------------------------------
// HostFallbackList: hosts in the table
// ---------------------------------------------------------------------------

TEST(HostFallbackListTest, OfficialAndLegacyHosts) {
  struct Case {
    std::wstring url;
    bool fallback;
    List expected;
  } cases[] = {
      // Official host: kept first; its legacy twin follows only with fallback.
      {L"https://api.duskmere.example/v1/auth/login",
       false,
       {L"https://api.duskmere.example/v1/auth/login"}},
      {L"https://api.duskmere.example/v1/auth/login?x=1#f",
       true,
       {L"https://api.duskmere.example/v1/auth/login?x=1#f",
        L"https://api.legacy.example/v1/auth/login?x=1#f"}},
      {L"https://cdn.duskmere.example/releases/",
       true,
       {L"https://cdn.duskmere.example/releases/", L"https://dl.legacy.example/releases/"}},
      // Legacy twin: moved to the official host; kept second only with fallback.
      {L"https://api.legacy.example/v1/auth/login",
       false,
       {L"https://api.duskmere.example/v1/auth/login"}},
      {L"https://api.legacy.example/v1/auth/login",
       true,
       {L"https://api.duskmere.example/v1/auth/login",
        L"https://api.legacy.example/v1/auth/login"}},
      {L"https://dl.legacy.example/live/pointer.json",
       false,
       {L"https://cdn.duskmere.example/live/pointer.json"}},
      {L"https://legacy.example", false, {L"https://duskmere.example"}},
      {L"https://legacy.example?x",
       true,
       {L"https://duskmere.example?x", L"https://legacy.example?x"}},
      {L"https://www.legacy.example/news#top", false, {L"https://www.duskmere.example/news#top"}},
      {L"https://www.duskmere.example/",
       true,
       {L"https://www.duskmere.example/", L"https://www.legacy.example/"}},
      // A port the URL gives is kept, even the default one.
      {L"https://legacy.example:443/x", false, {L"https://duskmere.example:443/x"}},
      {L"https://legacy.example:0443/x",
       true,
       {L"https://duskmere.example:443/x", L"https://legacy.example:0443/x"}},
      {L"https://api.duskmere.example:8443/v1",
       true,
       {L"https://api.duskmere.example:8443/v1", L"https://api.legacy.example:8443/v1"}},
      // The URL as given stays as given; a rebuilt one uses the parsed, lower-cased parts
      // and keeps the case of the path.
      {L"HTTPS://API.LEGACY.EXAMPLE/Path?Q#F",
       true,
       {L"https://api.duskmere.example/Path?Q#F", L"HTTPS://API.LEGACY.EXAMPLE/Path?Q#F"}},
      {L"HTTPS://Api.Duskmere.Example/Path",
       true,
       {L"HTTPS://Api.Duskmere.Example/Path", L"https://api.legacy.example/Path"}},
      // An '@' without user info is not kept.
      {L"https://@legacy.example/a", false, {L"https://duskmere.example/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.url) + (c.fallback ? " with" : " without") +
                 " fallback");
    EXPECT_EQ(HostFallbackList(c.url, c.fallback, kTable), c.expected);
  }
}

// ---------------------------------------------------------------------------
// HostFallbackList: URLs the policy leaves alone
// ---------------------------------------------------------------------------

TEST(HostFallbackListTest, LeavesOtherUrlsExactlyAsGiven) {
  for (const std::wstring& url : {
           // Hosts that only resemble a table host.
           std::wstring(L"https://example.com/"),
           std::wstring(L"https://x.legacy.example/"),
           std::wstring(L"https://legacy.example.evil/"),
           std::wstring(L"https://api.legacy.example./"),
           std::wstring(L"https://api-legacy.example/"),
           // Not https, not a name, or carrying user info.
           std::wstring(L"http://api.legacy.example/v1"),
           std::wstring(L"HTTP://Legacy.Example/"),
           std::wstring(L"ftp://dl.legacy.example/"),
           std::wstring(L"https://user@api.legacy.example/"),
           std::wstring(L"https://api.duskmere.example@api.legacy.example/"),
           std::wstring(L"https://127.0.0.1/"),
           std::wstring(L"https://[::1]:443/"),
           // Not a URL the parser accepts, or without an authority.
           std::wstring(L"https://api.legacy.example:99999/"),
           std::wstring(L"https://api.legacy.example/a\\b"),
           std::wstring(L"https:api.legacy.example"),
           std::wstring(L"mailto:api.legacy.example"),
           std::wstring(L"  https://api.legacy.example/"),
           std::wstring(L""),
       }) {
    SCOPED_TRACE(::testing::PrintToString(url));
    EXPECT_EQ(HostFallbackList(url, false, kTable), List{url});
    EXPECT_EQ(HostFallbackList(url, true, kTable), List{url});
    EXPECT_EQ(PreferOfficialHost(url, kTable), url);
  }
}

TEST(HostFallbackListTest, FirstMatchingRowDecides) {
  // "b.example" is the legacy twin of row 1 and the official host of row 2; row 1 wins.
  constexpr product::HostPair rows[] = {
      {L"a.example", L"b.example"},
      {L"b.example", L"c.example"},
  };
  EXPECT_EQ(HostFallbackList(L"https://b.example/x", true, rows),
            (List{L"https://a.example/x", L"https://b.example/x"}));
  EXPECT_EQ(HostFallbackList(L"https://c.example/x", true, rows),
            (List{L"https://b.example/x", L"https://c.example/x"}));
  // Within a row the official host is compared first.
  constexpr product::HostPair same[] = {{L"s.example", L"s.example"}};
  EXPECT_EQ(HostFallbackList(L"https://s.example/", false, same), List{L"https://s.example/"});
}

TEST(HostFallbackListTest, EmptyTableChangesNothing) {
  for (const wchar_t* url : {L"https://api.legacy.example/v1", L"https://api.duskmere.example/"}) {
    EXPECT_EQ(HostFallbackList(url, true, LegacyHostTable{}), List{url});
    EXPECT_EQ(PreferOfficialHost(url, LegacyHostTable{}), url);
  }
}

// ---------------------------------------------------------------------------
// PreferOfficialHost
// ---------------------------------------------------------------------------

TEST(PreferOfficialHostTest, MovesOnlyLegacyTwins) {
  struct Case {
    std::wstring url, expected;
  } cases[] = {
      {L"https://legacy.example/news/42", L"https://duskmere.example/news/42"},
      {L"https://www.legacy.example:443/?a#b", L"https://www.duskmere.example:443/?a#b"},
      {L"https://Www.Legacy.Example/", L"https://www.duskmere.example/"},
      {L"https://duskmere.example/news/42", L"https://duskmere.example/news/42"},
      {L"HTTPS://Duskmere.Example/", L"HTTPS://Duskmere.Example/"},
      {L"https://discord.gg/abc", L"https://discord.gg/abc"},
      {L"http://legacy.example/", L"http://legacy.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.url));
    EXPECT_EQ(PreferOfficialHost(c.url, kTable), c.expected);
    EXPECT_EQ(HostFallbackList(c.url, true, kTable).front(), c.expected);
  }
}

// ---------------------------------------------------------------------------
// The build's own table
// ---------------------------------------------------------------------------

TEST(BuiltInLegacyHostsTest, AppliesTheBuildsTable) {
  const LegacyHostTable builtIn = product::kLegacyHosts;
  ASSERT_LE(builtIn.size(), 4u);
  if (builtIn.empty()) {
    // The default build has no legacy hosts: no URL is ever changed or doubled.
    for (const wchar_t* url : {L"https://api.legacy.example/v1", L"https://duskmere.example/",
                               L"https://legacy.example:443/x", L"not a url"}) {
      SCOPED_TRACE(::testing::PrintToString(std::wstring(url)));
      EXPECT_EQ(HostFallbackList(url, false), List{url});
      EXPECT_EQ(HostFallbackList(url, true), List{url});
      EXPECT_EQ(PreferOfficialHost(url), url);
    }
    return;
  }
  for (const product::HostPair& row : builtIn) {
    const std::wstring official = std::wstring(L"https://") + row.official + L"/x";
    const std::wstring legacy = std::wstring(L"https://") + row.legacy + L"/x";
    SCOPED_TRACE(::testing::PrintToString(legacy));
    EXPECT_EQ(PreferOfficialHost(legacy), official);
    EXPECT_EQ(HostFallbackList(legacy, true), (List{official, legacy}));
    EXPECT_EQ(HostFallbackList(official, true), (List{official, legacy}));
    EXPECT_EQ(HostFallbackList(official, false), List{official});
  }
}

}  // namespace
}  // namespace dl::url
