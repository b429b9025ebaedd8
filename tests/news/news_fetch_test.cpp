/*
 * Fetches signed news documents from a temporary folder and a local HTTP server, and checks which
 * are accepted and which error code the others give. A typical test puts a feed in place, has
 * LocateNews turn a location or a release source into a NewsDocument, and hands that to
 * FetchSignedNews through the fixture. The fixture's signer both signs the feeds and supplies the
 * trusted key, so a feed from SignedFeed passes the key check.
 */
#include "news/news_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "news/feed_builder.h"
#include "news/signed_feed.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "trust/release_trust.h"

namespace dl::news {
namespace {

using testing::Envelope;
using testing::FeedDraft;
using testing::FeedJson;
using testing::Reply;

class FetchSignedNewsTest : public testing::TempFolderTest {
 protected:
  trust::ReleaseTrust Trust() const {
    // signer_ supplies the one trusted key, so an envelope from a second TestSigner fails with
    // RELEASE_KEY_UNTRUSTED even though its signature matches its body.
    return trust::ReleaseTrust({crypto::ParseTrustedKey(signer_.PublicKeyPem())}, {});
  }

  std::string SignedFeed(const FeedDraft& draft = FeedDraft{}) const {
    return Envelope(signer_, FeedJson(draft));
  }

  NewsFeed Fetch(const NewsDocument& document) {
    // Product and channel are fixed here, so a feed drafted for another channel is refused however
    // well it is signed.
    return FetchSignedNews(document, Trust(), L"game", L"dev", cancel_);
  }

  // Returns "accepted" or the error's code.
  std::string Outcome(const NewsDocument& document) {
    try {
      Fetch(document);
      return "accepted";
    } catch (const UpdateError& error) {
      return error.Code();
    }
  }

  testing::TestSigner signer_;
  sources::CancelToken cancel_;
  testing::HttpTestServer server_;
};

// Returns the envelope with blanks after it, `size` bytes in all.
std::string PaddedTo(std::string envelope, std::size_t size) {
  // The size must not be below the envelope's length, or the unsigned subtraction wraps to a huge
  // count and append throws. Blanks after a JSON value are legal, so the padding changes the byte
  // count but nothing that is signed.
  envelope.append(size - envelope.size(), ' ');
  return envelope;
}

// ---------------------------------------------------------------------------
// Where the news comes from
// ---------------------------------------------------------------------------

TEST_F(FetchSignedNewsTest, ReleaseFolderHoldsTheNewsOfProductAndChannel) {
  testing::WriteTestFile(temp_ / L"game\\dev\\news.json", SignedFeed());
  const NewsDocument document = LocateNews(std::nullopt, temp_.Path(), false, L"game", L"dev");
  EXPECT_EQ(document.path, L"game/dev/news.json");
  EXPECT_EQ(Fetch(document).items.size(), 1u);
}

TEST_F(FetchSignedNewsTest, ReleaseServerHoldsTheNewsOfProductAndChannel) {
  server_.On("/releases/game/dev/news.json", Reply::Ok(SignedFeed()));
  const NewsDocument document =
      LocateNews(std::nullopt, server_.Url(L"/releases"), false, L"game", L"dev");
  EXPECT_EQ(Fetch(document).items.size(), 1u);
  // Stops the test when no request arrived, as Requests()[0] would then read past the end.
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "GET");
}

TEST_F(FetchSignedNewsTest, NewsUrlOnAWebServer) {
  server_.On("/site/feed.json", Reply::Ok(SignedFeed()));
  const settings::NewsLocation location{true, server_.Url(L"/site/"), L"feed.json"};
  // A given location takes precedence, so the release source can be a string that leads nowhere.
  EXPECT_EQ(Fetch(LocateNews(location, L"unused", false, L"game", L"dev")).items.size(), 1u);
}

TEST_F(FetchSignedNewsTest, NewsUrlThatIsAFile) {
  testing::WriteTestFile(temp_ / L"news\\latest.json", SignedFeed());
  const settings::NewsLocation location{false, temp_ / L"news", L"latest.json"};
  EXPECT_EQ(Fetch(LocateNews(location, server_.Url(L"/"), false, L"game", L"dev")).items.size(),
            1u);
  // The release source points at the server here, so a count of zero shows that it was not asked.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(FetchSignedNewsTest, ProductOrChannelThatIsNoIdNamesNoDocument) {
  try {
    // The refusal comes from LocateNews, before there is a document to pass to Outcome, hence the
    // try block here.
    LocateNews(std::nullopt, temp_.Path(), false, L"game", L"../dev");
    FAIL() << "expected RELEASE_INPUT_INVALID";
  } catch (const UpdateError& error) {
    EXPECT_STREQ(error.Code(), "RELEASE_INPUT_INVALID");
  }
}

// ---------------------------------------------------------------------------
// What is refused
// ---------------------------------------------------------------------------

TEST_F(FetchSignedNewsTest, SizeLimitOnBothKindsOfSource) {
  // 65536 bytes is still accepted and 65537 is refused, for files and web replies alike.
  const std::string exact = PaddedTo(SignedFeed(), 65536);
  const std::string over = PaddedTo(SignedFeed(), 65537);
  testing::WriteTestFile(temp_ / L"exact.json", exact);
  testing::WriteTestFile(temp_ / L"over.json", over);
  server_.On("/exact.json", Reply::Ok(exact));
  server_.On("/over.json", Reply::Ok(over));
  const auto at = [&](bool web, const wchar_t* file) {
    return LocateNews(settings::NewsLocation{web, web ? server_.Url(L"/") : temp_.Path(), file},
                      L"", false, L"game", L"dev");
  };
  EXPECT_EQ(Outcome(at(false, L"exact.json")), "accepted");
  EXPECT_EQ(Outcome(at(true, L"exact.json")), "accepted");
  EXPECT_EQ(Outcome(at(false, L"over.json")), "SOURCE_UNAVAILABLE");
  EXPECT_EQ(Outcome(at(true, L"over.json")), "SOURCE_UNAVAILABLE");
}

TEST_F(FetchSignedNewsTest, FailuresKeepTheirCodes) {
  FeedDraft otherChannel;
  otherChannel.channel = L"live";
  server_.On("/n/other.json", Reply::Ok(SignedFeed(otherChannel)));
  server_.On("/n/gone.json", Reply::Status(404));
  server_.On("/n/unsigned.json", Reply::Ok(FeedJson(FeedDraft{})));
  // The temporary signer has its own key pair, so the envelope is well formed but names a key
  // outside Trust().
  server_.On("/n/foreign.json", Reply::Ok(Envelope(testing::TestSigner(), FeedJson(FeedDraft{}))));
  struct Case {
    const wchar_t* file;
    const char* expected;
  } cases[] = {
      {L"other.json", "RELEASE_PRODUCT_MISMATCH"},
      {L"gone.json", "SOURCE_UNAVAILABLE"},
      {L"unsigned.json", "NEWS_INVALID"},
      {L"foreign.json", "RELEASE_KEY_UNTRUSTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Outcome(LocateNews(settings::NewsLocation{true, server_.Url(L"/n/"), c.file}, L"",
                                 false, L"game", L"dev")),
              c.expected);
  }
  // With no location given, the release folder is searched. It holds no game/dev/news.json, and a
  // missing file gives the same code as the 404 above.
  EXPECT_EQ(Outcome(LocateNews(std::nullopt, temp_.Path(), false, L"game", L"dev")),
            "SOURCE_UNAVAILABLE");
}

TEST_F(FetchSignedNewsTest, CancelledFetch) {
  server_.On("/news.json", Reply::Ok(SignedFeed()));
  // The feed is served and valid, so the token, cancelled before the fetch starts, is the one
  // reason left to fail.
  cancel_.Cancel();
  EXPECT_THROW(Fetch(LocateNews(settings::NewsLocation{true, server_.Url(L"/"), L"news.json"}, L"",
                                false, L"game", L"dev")),
               Cancelled);
}

}  // namespace
}  // namespace dl::news
