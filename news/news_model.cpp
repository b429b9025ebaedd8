/*
 * Moves the news view between a message, the tile list and one open article. SetFeed keeps
 * stripped copies of the items and builds a tile for each; OpenArticle follows a tile to its item
 * and splits the text into blocks. The list stays in place under an open article, so going back
 * needs no rebuild.
 */
#include "news/news_model.h"

#include <utility>

#include "text/strings.h"
#include "url/url.h"

namespace dl::news {

void NewsModel::SetFeed(const NewsFeed& feed) {
  if (feed.items.empty()) {
    SetMessage(L"No news yet.");
    return;
  }
  // An open article refers to the old items by index, so it is closed before they are replaced.
  CloseArticle();
  message.clear();
  items = feed.items;
  entries.clear();
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    NewsItem& item = items[i];
    // Trimmed after stripping, since removed markup can leave blanks at the ends.
    item.title = text::Trim(StripMarkup(item.title));
    item.body = StripMarkup(item.body);
    if (item.fullBody) item.fullBody = StripMarkup(*item.fullBody);
    entries.push_back(NewsListEntry{i, item.title, FormatNewsDate(item.date),
                                    Summarize(item.body, kSummaryLimit)});
  }
  state = NewsState::List;
}

void NewsModel::SetMessage(std::wstring text) {
  items.clear();
  entries.clear();
  openIndex = -1;
  blocks.clear();
  articleLink.clear();
  message = std::move(text);
  state = NewsState::Message;
}

void NewsModel::OpenArticle(std::int64_t entryIndex) {
  if (state == NewsState::Message || entryIndex < 0 ||
      static_cast<std::uint64_t>(entryIndex) >= entries.size()) {
    return;
  }
  const std::size_t itemIndex = entries[static_cast<std::size_t>(entryIndex)].itemIndex;
  const NewsItem& item = items[itemIndex];
  openIndex = static_cast<std::int64_t>(itemIndex);
  blocks = SplitBlocks(item.fullBody ? *item.fullBody : item.body);
  articleLink = url::IsHttpsLink(item.link) ? item.link : std::wstring();
  state = NewsState::Article;
}

void NewsModel::CloseArticle() {
  if (state != NewsState::Article) return;
  blocks.clear();
  articleLink.clear();
  openIndex = -1;
  state = NewsState::List;
}

}  // namespace dl::news
