/*
 * Turns a news file into a signed envelope and refuses anything the launcher would not accept.
 * SignNews parses the body, compares its ids with the requested ones, signs, checks the size and
 * finally reads the envelope back.
 */
#include "tools/publish/news.h"

#include "core/errors.h"
#include "news/news_feed.h"
#include "news/signed_news.h"
#include "tools/publish/documents.h"
#include "tools/publish/publisher.h"
#include "trust/release_trust.h"

namespace dl::publish {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw PublishError(message); }

}  // namespace

std::string SignNews(const SigningKey& key, const std::wstring& product,
                     const std::wstring& channel, std::string_view newsBody) {
  // Dropped first, so that the bytes parsed, signed and embedded are the same.
  if (newsBody.starts_with("\xEF\xBB\xBF")) newsBody.remove_prefix(3);
  // The launcher's own reader decides what a valid feed is.
  news::NewsFeed feed;
  try {
    feed = news::ParseNews(newsBody);
  } catch (const UpdateError& error) {
    Fail(std::string("the news file is not a valid news feed: ") + error.what());
  }
  if (feed.product != product || feed.channel != channel) {
    Fail("the news file's \"product\" and \"channel\" must be the ones given");
  }
  const std::string envelope = WriteEnvelope(trust::kNewsEnvelopeFormat, key.PublicKey().keyId,
                                             newsBody, key.Sign(newsBody));
  // The limit applies to the envelope: base64 adds a third, so 48 KiB of news already fills 64
  // KiB.
  if (envelope.size() > trust::kMaxEnvelopeBytes) {
    Fail("the signed news would be larger than 64 KiB; shorten the news file");
  }
  // Read back as the launcher reads it before anything is written.
  news::ReadSignedNews(trust::ReleaseTrust({key.PublicKey()}, {}), envelope, product, channel);
  return envelope;
}

}  // namespace dl::publish
