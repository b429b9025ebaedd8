/*
 * Picks the source and path of the news document, then fetches its envelope and passes it on for
 * verification. LocateNews only prepares the pair that FetchSignedNews later reads from.
 */
#include "news/news_fetch.h"

#include "news/signed_news.h"
#include "release/release_paths.h"
#include "sources/folder_source.h"

namespace dl::news {

NewsDocument LocateNews(const std::optional<settings::NewsLocation>& newsLocation,
                        const std::wstring& releaseSource, bool legacyHostFallback,
                        std::wstring_view product, std::wstring_view channel) {
  if (!newsLocation) {
    // Product and channel shape the path only on this branch; a configured location brings its own
    // file name.
    return {sources::CreateReleaseSource(releaseSource, legacyHostFallback),
            release::NewsPath(product, channel)};
  }
  // A folder on disk is never read as an address, whatever its text looks like.
  if (!newsLocation->isUrl) {
    return {std::make_shared<sources::FolderSource>(newsLocation->folder), newsLocation->file};
  }
  return {sources::CreateReleaseSource(newsLocation->folder, legacyHostFallback),
          newsLocation->file};
}

NewsFeed FetchSignedNews(const NewsDocument& document, const trust::ReleaseTrust& trust,
                         std::wstring_view expectedProduct, std::wstring_view expectedChannel,
                         const sources::CancelToken& cancel) {
  // The envelope is raw input and must leave only through ReadSignedNews; parsing it directly
  // would skip verification.
  const std::string envelope = document.source->Fetch(document.path, kMaxNewsDocumentBytes, cancel);
  return ReadSignedNews(trust, envelope, expectedProduct, expectedChannel);
}

}  // namespace dl::news
