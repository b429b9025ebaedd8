#include "news/signed_news.h"

#include <string>

#include "core/errors.h"
#include "text/encoding.h"
#include "trust/release_trust.h"

namespace dl::news {

NewsFeed ReadSignedNews(const trust::ReleaseTrust& trust, std::string_view envelopeBytes,
                        std::wstring_view expectedProduct, std::wstring_view expectedChannel) {
  const std::string body =
      trust.OpenEnvelope(envelopeBytes, trust::kNewsEnvelopeFormat, kNewsInvalid, true);
  NewsFeed feed = ParseNews(body);
  // A correctly signed feed of another channel must not show up here: the same keys
  // sign the news of every product and channel.
  if (feed.product != expectedProduct || feed.channel != expectedChannel) {
    throw UpdateError("RELEASE_PRODUCT_MISMATCH", "news for " + text::Utf16ToUtf8(feed.product) +
                                                      "/" + text::Utf16ToUtf8(feed.channel) +
                                                      ", expected " +
                                                      text::Utf16ToUtf8(expectedProduct) + "/" +
                                                      text::Utf16ToUtf8(expectedChannel));
  }
  return feed;
}

}  // namespace dl::news
