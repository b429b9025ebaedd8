// The news state the window draws: a message, the list of tiles, or one open article.
// Owned and changed by the window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "news/news_feed.h"
#include "news/news_text.h"

namespace dl::news {

enum class NewsState { Message = 0, List = 1, Article = 2 };

// One tile of the list.
struct NewsListEntry {
  std::size_t itemIndex = 0;
  std::wstring title;
  std::wstring dateText;  // "5 March 2026"
  std::wstring summary;

  friend bool operator==(const NewsListEntry&, const NewsListEntry&) = default;
};

class NewsModel {
 public:
  // Shows the feed's items as tiles, or "No news yet." for a feed without items.
  void SetFeed(const NewsFeed& feed);
  // Shows only the text (loading, fetch and verification failures).
  void SetMessage(std::wstring text);
  // Opens the article of the tile; ignored while a message is shown and for an index
  // that names no tile.
  void OpenArticle(std::int64_t entryIndex);
  // Goes back from the article to the tiles; ignored when no article is open.
  void CloseArticle();

  NewsState state = NewsState::Message;
  std::wstring message;
  std::vector<NewsItem> items;  // markup stripped
  std::vector<NewsListEntry> entries;
  std::int64_t openIndex = -1;  // the open article's item, -1 when none
  std::vector<NewsBlock> blocks;
  std::wstring articleLink;  // empty when the article has no usable link
};

}  // namespace dl::news
