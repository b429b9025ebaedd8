// Where the news document comes from and how it is fetched: the file that newsUrl
// names (on a web server or on disk), or else the news document of the install's
// product and channel on the release source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "news/news_feed.h"
#include "settings/launcher_settings.h"
#include "sources/release_source.h"

namespace dl::trust {
class ReleaseTrust;
}

namespace dl::news {

// The largest news document read, the same as the largest signed envelope.
inline constexpr std::uint64_t kMaxNewsDocumentBytes = 65536;

// A news document: the source that holds it and its location there.
struct NewsDocument {
  std::shared_ptr<sources::ReleaseSource> source;
  std::wstring path;
};

// Returns the document that newsLocation names (a web folder becomes an HTTP source
// with the legacy host fallback, a folder on disk a folder source), or without one
// the news document of product and channel on the release source. Throws
// UpdateError RELEASE_INPUT_INVALID for a product or channel that is not an id.
NewsDocument LocateNews(const std::optional<settings::NewsLocation>& newsLocation,
                        const std::wstring& releaseSource, bool legacyHostFallback,
                        std::wstring_view product, std::wstring_view channel);

// Fetches at most 65536 bytes of the document and returns its verified feed (see
// ReadSignedNews). Throws UpdateError (SOURCE_UNAVAILABLE and DOWNLOAD_STALLED from
// the source, the envelope's and the feed's codes) or Cancelled.
NewsFeed FetchSignedNews(const NewsDocument& document, const trust::ReleaseTrust& trust,
                         std::wstring_view expectedProduct, std::wstring_view expectedChannel,
                         const sources::CancelToken& cancel);

}  // namespace dl::news
