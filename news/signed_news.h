// Reading a signed news document: the envelope's signature first, then the feed, then
// whether the feed belongs to this install's product and channel.
#pragma once

#include <string_view>

#include "news/news_feed.h"

namespace dl::trust {
class ReleaseTrust;
}

namespace dl::news {

// Returns the verified feed of a "duskmere-signed-news-v1" envelope, signed by a release
// key or a news key. Throws UpdateError: NEWS_INVALID for a malformed envelope or feed,
// the signature codes of the envelope, and RELEASE_PRODUCT_MISMATCH for a feed that is
// signed correctly but meant for another product or channel.
NewsFeed ReadSignedNews(const trust::ReleaseTrust& trust, std::string_view envelopeBytes,
                        std::wstring_view expectedProduct, std::wstring_view expectedChannel);

}  // namespace dl::news
