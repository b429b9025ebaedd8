// The text side of the news: removing the light markup of chat announcements,
// splitting an article into headings, paragraphs and list items, the short summary of
// a tile and the date label. Lengths are counted in UTF-16 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dl::news {

// A calendar date as a news item carries it.
struct NewsDate {
  std::int32_t year = 1970;
  std::int32_t month = 1;  // 1-12
  std::int32_t day = 1;    // 1-31

  friend bool operator==(const NewsDate&, const NewsDate&) = default;
  friend auto operator<=>(const NewsDate&, const NewsDate&) = default;
};

enum class NewsBlockKind { Heading = 0, Paragraph = 1, ListItem = 2 };

// One block of an article as the window lays it out.
struct NewsBlock {
  NewsBlockKind kind = NewsBlockKind::Paragraph;
  std::wstring text;
  // List items only: L"\x2022" for a bullet, or the item's number with its "." or ")".
  std::wstring marker;

  friend bool operator==(const NewsBlock&, const NewsBlock&) = default;
};

// The summary length of a news tile.
inline constexpr std::size_t kSummaryLimit = 170;

// Returns the text without chat formatting: block quote markers at line starts,
// custom emoji and mention tags, doubled emphasis markers ("**", "__", "~~", "||",
// "***") and every backtick. Single marker characters stay.
std::wstring StripMarkup(std::wstring_view text);

// Returns the article's blocks: paragraphs of joined lines, list items ("- ", "* ",
// bullets, en dashes, "1. ", "2) "), and short unpunctuated paragraphs that lead
// into another block as headings.
std::vector<NewsBlock> SplitBlocks(std::wstring_view text);

// Returns the first block that is not a heading with its white space collapsed, cut
// at a word boundary to at most `limit` units and ended with U+2026 when too long.
std::wstring Summarize(std::wstring_view text, std::size_t limit);

// Returns the date label, such as "5 March 2026".
std::wstring FormatNewsDate(const NewsDate& date);

}  // namespace dl::news
