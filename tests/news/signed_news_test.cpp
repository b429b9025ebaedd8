/*
 * Checks reading a signed news envelope from end to end: which keys may sign, which product and
 * channel the feed must name, and which error each kind of bad input gives. Drafts are turned into
 * feed JSON, signed and wrapped by the helpers, then read with the trust set that the fixture
 * builds. Apart from one test that inspects the parsed feed, results are reduced to a string, so
 * acceptance and errors can share a table.
 */
#include "news/signed_news.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "crypto/trusted_key.h"
#include "news/feed_builder.h"
#include "news/signed_feed.h"
#include "support/test_signer.h"
#include "text/encoding.h"
#include "trust/release_trust.h"

namespace dl::news {
namespace {

using testing::Envelope;
using testing::EnvelopeOf;
using testing::FeedDraft;
using testing::FeedItemDraft;
using testing::FeedJson;
using testing::FeedWithItems;
using testing::TestSigner;

class ReadSignedNewsTest : public ::testing::Test {
 protected:
  // Release key signs everything; news key signs news only; stranger is trusted by no one.
  trust::ReleaseTrust Trust() const {
    std::vector<crypto::TrustedKey> releaseKeys = {
        crypto::ParseTrustedKey(releaseSigner_.PublicKeyPem())};
    std::vector<crypto::TrustedKey> newsKeys = {
        crypto::ParseTrustedKey(newsSigner_.PublicKeyPem())};
    // Release keys come first and news keys second. Both lists have the same type, so the compiler
    // would not notice them swapped.
    return trust::ReleaseTrust(std::move(releaseKeys), std::move(newsKeys));
  }

  // Returns "accepted" or the error's "CODE: message".
  std::string Outcome(const std::string& envelope, std::wstring_view product = L"game",
                      std::wstring_view channel = L"dev") const {
    // Turns the result into text for the tables. Only UpdateError is caught; any other exception
    // reaches the test framework and fails the test.
    try {
      ReadSignedNews(Trust(), envelope, product, channel);
      return "accepted";
    } catch (const UpdateError& error) {
      return error.what();
    }
  }

  TestSigner releaseSigner_;
  TestSigner newsSigner_;
  // Must hold a different key from the other two signers, since it stands for a publisher outside
  // both lists.
  TestSigner stranger_;
};

TEST_F(ReadSignedNewsTest, ReadsBackWhatWasSigned) {
  FeedDraft draft;
  draft.items = {FeedItemDraft{.title = L"Autumn update",
                               .date = L"2028-02-29",
                               .body = L"Patch notes\r\n\r\nThe harbour opens.",
                               .link = L"https://duskmere.example/news/autumn"}};
  const NewsFeed feed =
      ReadSignedNews(Trust(), Envelope(releaseSigner_, FeedJson(draft)), L"game", L"dev");
  EXPECT_EQ(feed.product, L"game");
  EXPECT_EQ(feed.channel, L"dev");
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_EQ(feed.items[0].date, (NewsDate{2028, 2, 29}));
  // The body was signed with CR LF line ends and comes back with plain line feeds.
  EXPECT_EQ(feed.items[0].body, L"Patch notes\n\nThe harbour opens.");
  EXPECT_EQ(feed.items[0].link, L"https://duskmere.example/news/autumn");
}

TEST_F(ReadSignedNewsTest, Envelopes) {
  const std::string valid = FeedJson(FeedDraft{});
  FeedDraft otherChannel;
  otherChannel.channel = L"live";
  FeedDraft otherProduct;
  otherProduct.product = L"launcher";
  std::string changed = valid;
  // The replacement has the same length and leaves the JSON well formed, so the signature is the
  // only thing wrong. The word must occur in the default draft, or replace would throw on the
  // failed search.
  changed.replace(changed.find("Servers"), 7, "Servars");
  // Carries the changed body with the signature made over the original one.
  const std::string tampered =
      EnvelopeOf(releaseSigner_, changed, releaseSigner_.Sign(valid), L"duskmere-signed-news-v1");

  // The bare feed is valid JSON, so it fails on its format, whereas plain words fail as malformed.
  // The signed array gets past the signature and is refused only when its body is read as a feed.
  // The rows with 20 and 21 items sit on either side of the limit.
  struct Case {
    const char* name;
    std::string envelope;
    std::string expected;
  } cases[] = {
      {"signed with the release key", Envelope(releaseSigner_, valid), "accepted"},
      {"signed with the news key", Envelope(newsSigner_, valid), "accepted"},
      {"signed for another channel", Envelope(releaseSigner_, FeedJson(otherChannel)),
       "RELEASE_PRODUCT_MISMATCH: news for game/live, expected game/dev"},
      {"signed for another product", Envelope(newsSigner_, FeedJson(otherProduct)),
       "RELEASE_PRODUCT_MISMATCH: news for launcher/dev, expected game/dev"},
      {"signed by an unknown key", Envelope(stranger_, valid), "RELEASE_KEY_UNTRUSTED"},
      {"body changed after signing", tampered,
       "RELEASE_SIGNATURE_INVALID: the release signature does not verify"},
      {"release envelope tag", Envelope(releaseSigner_, valid, L"duskmere-signed-release-v1"),
       "NEWS_INVALID: unknown envelope format"},
      {"not an envelope", valid, "NEWS_INVALID: unknown envelope format"},
      {"envelope that is no JSON", "signed news", "NEWS_INVALID: envelope is malformed"},
      {"21 items signed", Envelope(releaseSigner_, FeedJson(FeedWithItems(21))),
       "NEWS_INVALID: more than 20 news items"},
      {"20 items signed", Envelope(releaseSigner_, FeedJson(FeedWithItems(20))), "accepted"},
      {"signed body that is no feed", Envelope(releaseSigner_, "[1,2,3]"),
       "NEWS_INVALID: missing field 'format'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = Outcome(c.envelope);
    // Compares only as much as the row states, so a row may give just the error code, as the one
    // for the unknown key does. The full outcome is printed on failure.
    EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << outcome;
  }
}

TEST_F(ReadSignedNewsTest, ExpectedIdsAreComparedExactly) {
  const std::string envelope = Envelope(releaseSigner_, FeedJson(FeedDraft{}));
  EXPECT_EQ(Outcome(envelope, L"Game", L"dev"),
            "RELEASE_PRODUCT_MISMATCH: news for game/dev, expected Game/dev");
  EXPECT_EQ(Outcome(envelope, L"game", L"dev "),
            "RELEASE_PRODUCT_MISMATCH: news for game/dev, expected game/dev ");
  // The same envelope passes with the exact ids, so the two refusals above come from the case of
  // one letter and from one trailing blank.
  EXPECT_EQ(Outcome(envelope, L"game", L"dev"), "accepted");
}

}  // namespace
}  // namespace dl::news
