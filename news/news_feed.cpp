/*
 * Turns the bytes of a news document into a NewsFeed or throws. The stages run in a fixed order:
 * JSON syntax, format name, publication time, the items with their dates and links, the date
 * order, the two ids, and last the text limits of the items. That order settles which error is
 * reported when several things are wrong. Bodies get their line ends normalized while an item is
 * read, so the later length and character checks apply to the stored form.
 */
#include "news/news_feed.h"

#include "core/errors.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "release/release_id.h"
#include "text/encoding.h"
#include "text/strings.h"
#include "text/time.h"
#include "trust/release_trust.h"
#include "url/url.h"

namespace dl::news {

namespace {

using json::Value;
using json::ValueType;

// A feed nests three containers, the document object, its items array and an item object, so a low
// limit is enough.
constexpr json::ParseOptions kNewsParseOptions{.maxDepth = 4};

constexpr const char* kMalformed = "the news feed is malformed";
constexpr const char* kBadLink = "a news link must be an absolute https URL without user info";

[[noreturn]] void Refuse(const char* message) { throw UpdateError(kNewsInvalid, message); }

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads exactly `count` ASCII digits at `pos`.
std::optional<std::int32_t> ReadDigits(std::wstring_view text, std::size_t pos, std::size_t count) {
  // The caller must make sure that pos + count lies within the text. Callers ask for at most four
  // digits, so the value cannot overflow.
  std::int32_t value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!IsAsciiDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

// Reads "YYYY-MM-DD" as a real date of the Gregorian calendar (year 1 or later).
std::optional<NewsDate> ReadDate(std::wstring_view text) {
  // The size test comes first because the fixed indexes and the digit reads below rely on it.
  if (text.size() != 10 || text[4] != L'-' || text[7] != L'-') return std::nullopt;
  const std::optional<std::int32_t> year = ReadDigits(text, 0, 4);
  const std::optional<std::int32_t> month = ReadDigits(text, 5, 2);
  const std::optional<std::int32_t> day = ReadDigits(text, 8, 2);
  // The month is tested before DaysInMonth is called, which therefore gets only 1 to 12.
  // "2026-02-29" fails at the last test, as that month has 28 days.
  if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > text::DaysInMonth(*year, *month)) {
    return std::nullopt;
  }
  return NewsDate{*year, *month, *day};
}

bool IsRefusedInText(wchar_t c, bool allowLineFeed) {
  const auto unit = static_cast<std::uint32_t>(c);
  if (unit == L'\n') return !allowLineFeed;
  // Covers the control characters around the printable ASCII range and the bidirectional
  // embeddings, overrides and isolates, which can make text appear in another order than it is
  // stored.
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2066 && unit <= 0x2069);
}

bool HasOnly(std::wstring_view text, bool allowLineFeed) {
  for (wchar_t c : text) {
    if (IsRefusedInText(c, allowLineFeed)) return false;
  }
  return true;
}

// "link" and "fullBody" are optional: a member of another type counts as absent.
const Value* FindOptionalString(const Value& item, std::wstring_view name) {
  const Value* value = json::Find(item, name);
  if (value == nullptr || value->type() != ValueType::String) return nullptr;
  // A wrong type is ignored, but a string with half a surrogate pair fails the whole feed.
  if (value->hasLoneSurrogate()) Refuse(kMalformed);
  return value;
}

void CheckLink(std::wstring_view link) {
  if (!link.empty() && !url::IsHttpsLink(link)) Refuse(kBadLink);
}

NewsItem ReadItem(const Value& element) {
  NewsItem item;
  const std::optional<NewsDate> date =
      ReadDate(json::RequireString(kNewsInvalid, element, L"date"));
  if (!date) Refuse(kMalformed);
  item.date = *date;
  if (const Value* link = FindOptionalString(element, L"link")) {
    item.link = link->text().ToUtf16();
    CheckLink(item.link);
  }
  if (const Value* fullBody = FindOptionalString(element, L"fullBody")) {
    // An empty string counts as absent. The article view prefers fullBody over body, so keeping an
    // empty one would open a blank article.
    if (!fullBody->text().empty()) {
      item.fullBody = text::NormalizeLineEnds(fullBody->text().ToUtf16());
    }
  }
  item.title = json::RequireString(kNewsInvalid, element, L"title");
  item.body = text::NormalizeLineEnds(json::RequireString(kNewsInvalid, element, L"body"));
  return item;
}

std::wstring ReadFeedId(const Value& document, std::wstring_view name) {
  std::wstring id = json::RequireString(kNewsInvalid, document, name);
  if (!release::IsReleaseId(id)) Refuse("product or channel is invalid");
  return id;
}

void CheckItemText(const NewsItem& item) {
  // Trimming serves only the test for a blank title; the limit counts the untrimmed text in UTF-16
  // units, outer blanks included.
  if (text::Trim(item.title).empty() || item.title.size() > kMaxTitleLength ||
      !IsOneLineText(item.title)) {
    Refuse("a news title must be one line of 1 to 120 characters");
  }
  if (item.body.size() > kMaxBodyLength || !IsPlainText(item.body)) {
    Refuse("a news body must be plain text of at most 2000 characters");
  }
  if (item.fullBody &&
      (item.fullBody->size() > kMaxFullBodyLength || !IsPlainText(*item.fullBody))) {
    Refuse("a full news body must be plain text of at most 12000 characters");
  }
  CheckLink(item.link);
}

}  // namespace

bool IsOneLineText(std::wstring_view text) { return HasOnly(text, false); }

bool IsPlainText(std::wstring_view text) { return HasOnly(text, true); }

NewsFeed ParseNews(std::string_view bodyBytes) {
  json::Document parsed;
  try {
    parsed = json::Parse(bodyBytes, kNewsParseOptions);
  } catch (const json::SyntaxError&) {
    Refuse(kMalformed);
  }
  // Refers into parsed, which must stay alive until the last member is read.
  const Value& document = parsed.root();
  // Tested before the other members, so a document with another format name is reported as that
  // and not as malformed.
  if (json::RequireString(kNewsInvalid, document, L"format") != kNewsFormat) {
    Refuse("unknown news format");
  }

  NewsFeed feed;
  const std::optional<std::int64_t> published =
      trust::ParseUtcSeconds(json::RequireString(kNewsInvalid, document, L"publishedUtc"));
  if (!published) Refuse(kMalformed);
  feed.publishedUtc = *published;

  const Value& items = json::RequireArray(kNewsInvalid, document, L"items");
  if (items.items().size() > kMaxNewsItems) Refuse("more than 20 news items");
  feed.items.reserve(items.items().size());
  for (const Value& element : items.items()) feed.items.push_back(ReadItem(element));

  // Starting at 1 skips feeds of no or one item. Equal dates may follow each other; 2026-03-06
  // after 2026-03-05 is refused.
  for (std::size_t i = 1; i < feed.items.size(); ++i) {
    if (feed.items[i].date > feed.items[i - 1].date) {
      Refuse("news items are not ordered newest first");
    }
  }

  feed.product = ReadFeedId(document, L"product");
  feed.channel = ReadFeedId(document, L"channel");
  for (const NewsItem& item : feed.items) CheckItemText(item);
  return feed;
}

}  // namespace dl::news
