// The news feed document ("duskmere-news-v1"): up to 20 articles, newest first, each
// with a one-line title, a date, a plain-text body and optionally a link and a longer
// body for the article view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_text.h"

namespace dl::news {

inline constexpr std::wstring_view kNewsFormat = L"duskmere-news-v1";
inline constexpr const char* kNewsInvalid = "NEWS_INVALID";

inline constexpr std::size_t kMaxNewsItems = 20;
inline constexpr std::size_t kMaxTitleLength = 120;
inline constexpr std::size_t kMaxBodyLength = 2000;
inline constexpr std::size_t kMaxFullBodyLength = 12000;

struct NewsItem {
  std::wstring title;
  NewsDate date;
  std::wstring body;                     // LF line ends
  std::wstring link;                     // empty, or an https link
  std::optional<std::wstring> fullBody;  // LF line ends; never empty when present

  friend bool operator==(const NewsItem&, const NewsItem&) = default;
};

struct NewsFeed {
  std::wstring product;
  std::wstring channel;
  std::int64_t publishedUtc = 0;  // seconds since 1970-01-01 UTC
  std::vector<NewsItem> items;    // newest first

  friend bool operator==(const NewsFeed&, const NewsFeed&) = default;
};

// Reads and checks a feed body (UTF-8 JSON). Throws UpdateError NEWS_INVALID for
// anything that breaks the format; never returns a partial feed.
NewsFeed ParseNews(std::string_view bodyBytes);

// Returns whether the text is one line fit for display: no control characters (tab,
// CR and LF included) and no bidirectional controls.
bool IsOneLineText(std::wstring_view text);
// Returns whether the text is plain text: as one line, but LF is allowed.
bool IsPlainText(std::wstring_view text);

}  // namespace dl::news
