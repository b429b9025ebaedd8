// CreateReleaseSource: which source the "releaseSource" setting gives, and that the
// sources it makes fetch.
#include <gtest/gtest.h>

#include "sources/fallback_source.h"
#include "sources/folder_source.h"
#include "sources/http_source.h"
#include "sources/release_source.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"

namespace dl::sources {
namespace {

// Each row holds the official host first and its legacy twin second; swapping them would reverse
// the direction in which addresses are moved.
constexpr product::HostPair kRows[] = {
    {L"api.example.com", L"api.old-example.com"},
    {L"dl.example.com", L"dl.old-example.com"},
};
constexpr url::LegacyHostTable kTable(kRows);

// Returns the base URLs of the HTTP sources the setting gives, in order; empty for
// a folder source.
std::vector<std::wstring> HttpBases(const std::shared_ptr<ReleaseSource>& source) {
  // A source that is not a fallback is handled as a list with one entry, so the loop below serves
  // both kinds.
  std::vector<std::shared_ptr<ReleaseSource>> candidates{source};
  if (auto fallback = std::dynamic_pointer_cast<FallbackSource>(source)) {
    candidates = fallback->Candidates();
  }
  std::vector<std::wstring> bases;
  for (const auto& candidate : candidates) {
    auto http = std::dynamic_pointer_cast<HttpSource>(candidate);
    // A folder source fails the cast and is passed over, which is how the result stays empty for
    // it.
    if (!http) continue;
    // Checked here so that each HTTP source found by this helper is covered. These are the
    // timeouts CreateReleaseSource sets by itself, in milliseconds.
    EXPECT_EQ(http->StartTimeoutMs(), 20000u);
    EXPECT_EQ(http->StallTimeoutMs(), 30000u);
    bases.push_back(http->BaseUrl());
  }
  return bases;
}

TEST(CreateReleaseSourceTest, UrlsGiveHttpSourcesPerHostCandidate) {
  // A base address gets a final slash if it has none, and a port that was written out is kept in
  // both addresses. A host that is not in the table gives one source even with the fallback on.
  const struct {
    const wchar_t* text;
    bool fallback;
    std::vector<std::wstring> bases;
  } cases[] = {
      {L"https://cdn.example.net/duskmere", false, {L"https://cdn.example.net/duskmere/"}},
      {L"https://cdn.example.net/duskmere", true, {L"https://cdn.example.net/duskmere/"}},
      {L"http://127.0.0.1:8080/r/", true, {L"http://127.0.0.1:8080/r/"}},
      // Official host: the legacy twin follows only with the fallback.
      {L"https://dl.example.com/releases", false, {L"https://dl.example.com/releases/"}},
      {L"https://dl.example.com/releases",
       true,
       {L"https://dl.example.com/releases/", L"https://dl.old-example.com/releases/"}},
      // Legacy host: moved to the official host, kept second with the fallback.
      {L"https://dl.old-example.com/releases", false, {L"https://dl.example.com/releases/"}},
      {L"https://dl.old-example.com:443/releases",
       true,
       {L"https://dl.example.com:443/releases/", L"https://dl.old-example.com:443/releases/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)) + (c.fallback ? " fallback" : ""));
    const auto source = CreateReleaseSource(c.text, c.fallback, kTable);
    EXPECT_EQ(HttpBases(source), c.bases);
    // The wrapper is made just when there are two addresses; a single one gives a plain
    // HttpSource.
    EXPECT_EQ(std::dynamic_pointer_cast<FallbackSource>(source) != nullptr, c.bases.size() == 2);
  }
}

TEST(CreateReleaseSourceTest, AnythingElseIsAFolder) {
  // "https:releases" has no double slash and ftp is no supported scheme, so both are taken as
  // folder names.
  const wchar_t* cases[] = {
      L"C:\\Games\\Duskmere\\releases",
      L"\\\\mirror\\share\\releases",
      L"releases",
      L"ftp://example.com/releases",
      L"https:releases",
      L"",
  };
  for (const wchar_t* text : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
    // The fallback is switched on to show that it has no effect on folders.
    auto folder = std::dynamic_pointer_cast<FolderSource>(CreateReleaseSource(text, true, kTable));
    ASSERT_NE(folder, nullptr);
    // The text is kept unchanged as the root, even when it is empty.
    EXPECT_EQ(folder->Root(), text);
  }
}

TEST(CreateReleaseSourceTest, MadeSourcesFetch) {
  dl::testing::TempFolder folder;
  // The file is created with backslashes and fetched with forward slashes, so the folder source
  // has to accept the release path in its URL form.
  dl::testing::WriteTestFile(folder / L"duskmere\\live\\release.json", "from the folder");
  EXPECT_EQ(CreateReleaseSource(folder.Path(), false)
                ->Fetch(L"duskmere/live/release.json", 100, CancelToken()),
            "from the folder");

  dl::testing::HttpTestServer server;
  server.On("/r/duskmere/live/release.json", dl::testing::Reply::Ok("from the server"));
  // The server address has no final slash, yet the request must arrive under "/r/"; without the
  // added slash the two parts would run together.
  EXPECT_EQ(CreateReleaseSource(server.Url(L"/r"), true)
                ->Fetch(L"duskmere/live/release.json", 100, CancelToken()),
            "from the server");
}

}  // namespace
}  // namespace dl::sources
