#include "news/news_feed.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "news/feed_builder.h"
#include "text/encoding.h"

namespace dl::news {
namespace {

using testing::FeedDraft;
using testing::FeedItemDraft;
using testing::FeedJson;
using testing::FeedWithItems;

constexpr const char* kMalformed = "the news feed is malformed";
constexpr const char* kBadTitle = "a news title must be one line of 1 to 120 characters";
constexpr const char* kBadBody = "a news body must be plain text of at most 2000 characters";
constexpr const char* kBadFullBody =
    "a full news body must be plain text of at most 12000 characters";
constexpr const char* kBadLink = "a news link must be an absolute https URL without user info";
constexpr const char* kBadId = "product or channel is invalid";
constexpr const char* kUnordered = "news items are not ordered newest first";

// Returns "NEWS_INVALID: <message>" for a refused body, or "accepted".
std::string Outcome(const std::string& body) {
  try {
    ParseNews(body);
    return "accepted";
  } catch (const UpdateError& error) {
    return error.what();
  }
}

std::string Refused(const char* message) { return std::string("NEWS_INVALID: ") + message; }

FeedDraft WithItem(FeedItemDraft item) {
  FeedDraft draft;
  draft.items = {item};
  return draft;
}

FeedDraft WithDates(std::initializer_list<const wchar_t*> dates) {
  FeedDraft draft;
  draft.items.clear();
  for (const wchar_t* date : dates) draft.items.push_back(FeedItemDraft{.date = date});
  return draft;
}

// ---------------------------------------------------------------------------
// A valid feed
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, ReadsEveryField) {
  FeedDraft draft;
  draft.items = {
      FeedItemDraft{.title = L"**Autumn update** \xD83C\xDF42",
                    .date = L"2026-03-05",
                    .body = L"Line one\r\nLine two\nLine three",
                    .link = L"https://duskmere.example/news/autumn",
                    .fullBody = L"Long\r\n\r\ntext"},
      FeedItemDraft{.title = L"Older", .date = L"2026-02-28", .body = L""},
  };
  const NewsFeed feed = ParseNews(FeedJson(draft));
  EXPECT_EQ(feed.product, L"game");
  EXPECT_EQ(feed.channel, L"dev");
  EXPECT_EQ(feed.publishedUtc, 1772712000);
  ASSERT_EQ(feed.items.size(), 2u);
  const NewsItem& first = feed.items[0];
  EXPECT_EQ(first.title, L"**Autumn update** \xD83C\xDF42");  // markup is the model's job
  EXPECT_EQ(first.date, (NewsDate{2026, 3, 5}));
  EXPECT_EQ(first.body, L"Line one\nLine two\nLine three");
  EXPECT_EQ(first.link, L"https://duskmere.example/news/autumn");
  EXPECT_EQ(first.fullBody, L"Long\n\ntext");
  const NewsItem& second = feed.items[1];
  EXPECT_EQ(second.date, (NewsDate{2026, 2, 28}));
  EXPECT_EQ(second.body, L"");
  EXPECT_EQ(second.link, L"");
  EXPECT_FALSE(second.fullBody.has_value());
}

TEST(ParseNewsTest, IgnoresUnknownMembersAndTakesTheLastDuplicate) {
  const std::string body = R"({"format":"duskmere-news-v1","product":"other","product":"game",
    "channel":"dev","publishedUtc":"2026-03-05T12:00:00Z","extra":{"a":[1]},
    "items":[{"title":"T","date":"2026-03-05","body":"B","author":"someone","title":"Last"}]})";
  const NewsFeed feed = ParseNews(body);
  EXPECT_EQ(feed.product, L"game");
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_EQ(feed.items[0].title, L"Last");
}

TEST(ParseNewsTest, OptionalMembersOfAnotherTypeAreAbsent) {
  const std::string body = R"({"format":"duskmere-news-v1","product":"game","channel":"dev",
    "publishedUtc":"2026-03-05T12:00:00Z","items":[
      {"title":"T","date":"2026-03-05","body":"B","link":42,"fullBody":["x"]},
      {"title":"T","date":"2026-03-05","body":"B","link":null,"fullBody":false}]})";
  const NewsFeed feed = ParseNews(body);
  ASSERT_EQ(feed.items.size(), 2u);
  for (const NewsItem& item : feed.items) {
    EXPECT_EQ(item.link, L"");
    EXPECT_FALSE(item.fullBody.has_value());
  }
}

// ---------------------------------------------------------------------------
// Number and order of items
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, ItemCountAndOrder) {
  struct Case {
    const char* name;
    FeedDraft draft;
    std::string expected;
  } cases[] = {
      {"no items", FeedWithItems(0), "accepted"},
      {"20 items", FeedWithItems(20), "accepted"},
      {"21 items", FeedWithItems(21), Refused("more than 20 news items")},
      {"equal dates then older", WithDates({L"2026-03-05", L"2026-03-05", L"2026-03-01"}),
       "accepted"},
      {"older then newer", WithDates({L"2026-03-01", L"2026-03-05"}), Refused(kUnordered)},
      {"newer item last", WithDates({L"2026-03-05", L"2026-03-01", L"2026-03-02"}),
       Refused(kUnordered)},
      {"year boundary", WithDates({L"2026-01-01", L"2025-12-31"}), "accepted"},
      {"year boundary reversed", WithDates({L"2025-12-31", L"2026-01-01"}), Refused(kUnordered)},
      {"month beats day", WithDates({L"2026-02-01", L"2026-01-31"}), "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(FeedJson(c.draft)), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, ItemDates) {
  struct Case {
    const wchar_t* date;
    bool accepted;
  } cases[] = {
      {L"2028-02-29", true},
      {L"2000-02-29", true},
      {L"2026-02-29", false},
      {L"2100-02-29", false},
      {L"2026-04-30", true},
      {L"2026-04-31", false},
      {L"2026-12-31", true},
      {L"2026-13-01", false},
      {L"2026-00-10", false},
      {L"2026-01-00", false},
      {L"0001-01-01", true},
      {L"0000-01-01", false},
      {L"2026-3-05", false},
      {L"2026-03-5", false},
      {L"2026/03/05", false},
      {L" 2026-03-05", false},
      {L"2026-03-05 ", false},
      {L"2026-03-05T00:00:00Z", false},
      {L"20260305", false},
      {L"", false},
      {L"\xFF12\xFF10\xFF12\xFF16-03-05", false},  // full-width digits
      {L"+026-03-05", false},
      {L"2026-03-0a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.date));
    EXPECT_EQ(Outcome(FeedJson(WithItem(FeedItemDraft{.date = c.date}))),
              c.accepted ? "accepted" : Refused(kMalformed));
  }
}

TEST(ParseNewsTest, ItemsThatAreNoObjectsOrLackFields) {
  const std::string head = R"({"format":"duskmere-news-v1","product":"game","channel":"dev",
    "publishedUtc":"2026-03-05T12:00:00Z","items":)";
  struct Case {
    const char* name;
    std::string items;
    std::string expected;
  } cases[] = {
      {"number element", "[1]", Refused("missing field 'date'")},
      {"string element", R"(["2026-03-05"])", Refused("missing field 'date'")},
      {"array element", R"([["date"]])", Refused("missing field 'date'")},
      {"date not a string", R"([{"title":"T","date":20260305,"body":"B"}])",
       Refused("'date' must be a string")},
      {"no title", R"([{"date":"2026-03-05","body":"B"}])", Refused("missing field 'title'")},
      {"no body", R"([{"title":"T","date":"2026-03-05"}])", Refused("missing field 'body'")},
      {"title not a string", R"([{"title":null,"date":"2026-03-05","body":"B"}])",
       Refused("'title' must be a string")},
      {"body with a lone surrogate", R"([{"title":"T","date":"2026-03-05","body":"\ud800"}])",
       Refused("'body' must be a string")},
      {"items not an array", R"({"0":{}})", Refused("'items' must be an array")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(head + c.items + "}"), c.expected);
  }
  EXPECT_EQ(Outcome(R"({"format":"duskmere-news-v1","product":"game","channel":"dev",
    "publishedUtc":"2026-03-05T12:00:00Z"})"),
            Refused("missing field 'items'"));
}

// ---------------------------------------------------------------------------
// Titles, bodies and full bodies
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, ItemTexts) {
  struct Case {
    const char* name;
    FeedItemDraft item;
    std::string expected;
  } cases[] = {
      // Titles
      {"title of 120 units", {.title = std::wstring(120, L't')}, "accepted"},
      {"title of 121 units", {.title = std::wstring(121, L't')}, Refused(kBadTitle)},
      {"title with a line feed", {.title = L"Two\nlines"}, Refused(kBadTitle)},
      {"title with CR LF", {.title = L"Two\r\nlines"}, Refused(kBadTitle)},
      {"title with a tab", {.title = L"Tab\there"}, Refused(kBadTitle)},
      {"title of blanks", {.title = L"   "}, Refused(kBadTitle)},
      {"title of other white space", {.title = L"\x3000\x00A0"}, Refused(kBadTitle)},
      {"empty title", {.title = L""}, Refused(kBadTitle)},
      {"title with a right-to-left override",
       {.title = L"abc\x202E"
                 L"def"},
       Refused(kBadTitle)},
      {"title with an isolate",
       {.title = L"abc\x2066"
                 L"def"},
       Refused(kBadTitle)},
      {"title with a C1 control", {.title = L"abc\x0085"}, Refused(kBadTitle)},
      {"title with DEL", {.title = L"abc\x007F"}, Refused(kBadTitle)},
      {"title with blanks around it", {.title = L"  Padded  "}, "accepted"},
      {"title with emoji", {.title = L"\xD83C\xDF89 Party"}, "accepted"},
      {"title of 60 emoji",
       {.title =
            [] {
              std::wstring t;
              for (int i = 0; i < 60; ++i) t += L"\xD83C\xDF89";
              return t;
            }()},
       "accepted"},
      // Bodies
      {"body of 2000 units", {.body = std::wstring(2000, L'b')}, "accepted"},
      {"body of 2001 units", {.body = std::wstring(2001, L'b')}, Refused(kBadBody)},
      {"body with line feeds", {.body = L"one\ntwo\n\nthree"}, "accepted"},
      {"body of 2000 units after CR LF pairs become LF",
       {.body =
            [] {
              std::wstring b;
              for (int i = 0; i < 1000; ++i) b += L"a\r\n";
              return b;
            }()},
       "accepted"},
      {"body with a tab", {.body = L"a\tb"}, Refused(kBadBody)},
      {"body with a lone CR", {.body = L"a\rb"}, Refused(kBadBody)},
      {"body with a direction control",
       {.body = L"a\x202B"
                L"b"},
       Refused(kBadBody)},
      {"body with a NUL", {.body = std::wstring(L"a\0b", 3)}, Refused(kBadBody)},
      // Full bodies
      {"full body of 12000 units", {.fullBody = std::wstring(12000, L'f')}, "accepted"},
      {"full body of 12001 units", {.fullBody = std::wstring(12001, L'f')}, Refused(kBadFullBody)},
      {"full body with a tab", {.fullBody = L"a\tb"}, Refused(kBadFullBody)},
      {"full body with CR LF", {.fullBody = L"a\r\nb"}, "accepted"},
      {"empty full body", {.fullBody = L""}, "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(FeedJson(WithItem(c.item))), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, Links) {
  struct Case {
    const wchar_t* link;
    bool accepted;
  } cases[] = {
      {L"https://duskmere.example/news/1", true},
      {L"https://duskmere.example:8443/news?id=1#top", true},
      {L"", true},
      {L"https://user@duskmere.example/news/1", false},
      {L"https://user:pass@duskmere.example/", false},
      {L"http://duskmere.example/news/1", false},
      {L"/news/1", false},
      {L"news/1", false},
      {L"//duskmere.example/news", false},
      {L"https:duskmere.example", false},
      {L"https://", false},
      {L"https://duskmere.example/a b", false},
      {L"https://duskmere.example/a\\b", false},
      {L" https://duskmere.example/", false},
      {L"javascript:alert(1)", false},
      {L"HTTPS://DUSKMERE.EXAMPLE/News", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.link));
    EXPECT_EQ(Outcome(FeedJson(WithItem(FeedItemDraft{.link = c.link}))),
              c.accepted ? "accepted" : Refused(kBadLink));
  }
  EXPECT_EQ(Outcome(FeedJson(
                WithItem(FeedItemDraft{.link = L"https://x.example/" + std::wstring(494, L'a')}))),
            "accepted");
  EXPECT_EQ(Outcome(FeedJson(
                WithItem(FeedItemDraft{.link = L"https://x.example/" + std::wstring(495, L'a')}))),
            Refused(kBadLink));
}

TEST(ParseNewsTest, LoneSurrogatesInOptionalMembers) {
  const std::string head = R"({"format":"duskmere-news-v1","product":"game","channel":"dev",
    "publishedUtc":"2026-03-05T12:00:00Z","items":[{"title":"T","date":"2026-03-05","body":"B",)";
  EXPECT_EQ(Outcome(head + R"("link":"https://x.example/\udc00"}]})"), Refused(kMalformed));
  EXPECT_EQ(Outcome(head + R"("fullBody":"abc\ud83d"}]})"), Refused(kMalformed));
  EXPECT_EQ(Outcome(head + R"("fullBody":"\ud83d\ude00"}]})"), "accepted");
}

// ---------------------------------------------------------------------------
// Document members
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, FormatTimestampAndIds) {
  const auto withFormat = [](const wchar_t* format) {
    FeedDraft draft;
    draft.format = format;
    return draft;
  };
  const auto withPublished = [](const wchar_t* published) {
    FeedDraft draft;
    draft.publishedUtc = published;
    return draft;
  };
  const auto withIds = [](std::wstring product, std::wstring channel) {
    FeedDraft draft;
    draft.product = std::move(product);
    draft.channel = std::move(channel);
    return draft;
  };
  struct Case {
    const char* name;
    FeedDraft draft;
    std::string expected;
  } cases[] = {
      // Format tag
      {"other version", withFormat(L"duskmere-news-v2"), Refused("unknown news format")},
      {"envelope tag", withFormat(L"duskmere-signed-news-v1"), Refused("unknown news format")},
      {"upper case", withFormat(L"DUSKMERE-NEWS-V1"), Refused("unknown news format")},
      // Publication time
      {"fraction", withPublished(L"2026-03-05T12:00:00.5Z"), Refused(kMalformed)},
      {"lower-case t and z", withPublished(L"2026-03-05t12:00:00z"), Refused(kMalformed)},
      {"offset", withPublished(L"2026-03-05T12:00:00+00:00"), Refused(kMalformed)},
      {"blank instead of T", withPublished(L"2026-03-05 12:00:00Z"), Refused(kMalformed)},
      {"no seconds", withPublished(L"2026-03-05T12:00Z"), Refused(kMalformed)},
      {"date only", withPublished(L"2026-03-05"), Refused(kMalformed)},
      {"not a leap year", withPublished(L"2026-02-29T00:00:00Z"), Refused(kMalformed)},
      {"leap year", withPublished(L"2028-02-29T23:59:59Z"), "accepted"},
      {"hour 24", withPublished(L"2026-03-05T24:00:00Z"), Refused(kMalformed)},
      {"leap second", withPublished(L"2026-03-05T23:59:60Z"), Refused(kMalformed)},
      // Product and channel
      {"longest ids", withIds(std::wstring(32, L'p'), L"a-0"), "accepted"},
      {"product too long", withIds(std::wstring(33, L'p'), L"dev"), Refused(kBadId)},
      {"empty channel", withIds(L"game", L""), Refused(kBadId)},
      {"upper case", withIds(L"Game", L"dev"), Refused(kBadId)},
      {"underscore", withIds(L"game", L"dev_1"), Refused(kBadId)},
      {"non-ASCII letter", withIds(L"g\x00E4me", L"dev"), Refused(kBadId)},
      {"slash", withIds(L"game/..", L"dev"), Refused(kBadId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(FeedJson(c.draft)), c.expected);
  }
  EXPECT_EQ(ParseNews(FeedJson(withPublished(L"1969-12-31T23:59:59Z"))).publishedUtc, -1);
}

TEST(ParseNewsTest, DocumentsThatAreNoFeeds) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"empty", "", Refused(kMalformed)},
      {"not JSON", "news", Refused(kMalformed)},
      {"truncated", R"({"format":"duskmere-news-v1")", Refused(kMalformed)},
      {"trailing comma", R"({"format":"duskmere-news-v1",})", Refused(kMalformed)},
      {"comment", R"({/* c */"format":"duskmere-news-v1"})", Refused(kMalformed)},
      {"byte order mark", "\xEF\xBB\xBF{}", Refused(kMalformed)},
      {"invalid UTF-8", "{\"format\":\"\xC0\xAF\"}", Refused(kMalformed)},
      {"nested five deep", R"({"format":"duskmere-news-v1","items":[{"x":[[1]]}]})",
       Refused(kMalformed)},
      {"array at the top", R"([{"format":"duskmere-news-v1"}])", Refused("missing field 'format'")},
      {"string at the top", R"("duskmere-news-v1")", Refused("missing field 'format'")},
      {"format not a string", R"({"format":1})", Refused("'format' must be a string")},
      {"no publication time", R"({"format":"duskmere-news-v1"})",
       Refused("missing field 'publishedUtc'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(c.body), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Which failure is reported first
// ---------------------------------------------------------------------------

TEST(ParseNewsTest, OrderOfChecks) {
  FeedDraft tooManyAndBadFormat = FeedWithItems(21);
  tooManyAndBadFormat.format = L"duskmere-news-v0";
  FeedDraft badDateAndTooMany = FeedWithItems(21);
  badDateAndTooMany.publishedUtc = L"yesterday";
  FeedDraft unorderedAndBadLink = WithDates({L"2026-01-01", L"2026-02-01"});
  unorderedAndBadLink.items[1].link = L"http://x.example/";
  FeedDraft unorderedAndBadId = WithDates({L"2026-01-01", L"2026-02-01"});
  unorderedAndBadId.product = L"";
  FeedDraft badIdAndBadTitle = WithItem(FeedItemDraft{.title = L""});
  badIdAndBadTitle.channel = L"DEV";
  FeedDraft badTitleAfterBadBody = FeedWithItems(2);
  badTitleAfterBadBody.items[0].body = L"\t";
  badTitleAfterBadBody.items[1].title = L"\t";
  FeedDraft badBodyAndBadTitle = WithItem(FeedItemDraft{.title = L"\t", .body = L"\t"});
  FeedDraft badDateAfterBadTitle = FeedWithItems(2);
  badDateAfterBadTitle.items[0].title = L"";
  badDateAfterBadTitle.items[1].date = L"2026-02-30";

  struct Case {
    const char* name;
    FeedDraft draft;
    std::string expected;
  } cases[] = {
      {"format before the item count", tooManyAndBadFormat, Refused("unknown news format")},
      {"time before the item count", badDateAndTooMany, Refused(kMalformed)},
      {"links before the order", unorderedAndBadLink, Refused(kBadLink)},
      {"order before the ids", unorderedAndBadId, Refused(kUnordered)},
      {"ids before the texts", badIdAndBadTitle, Refused(kBadId)},
      {"texts item by item", badTitleAfterBadBody, Refused(kBadBody)},
      {"title before body", badBodyAndBadTitle, Refused(kBadTitle)},
      {"every date before any title", badDateAfterBadTitle, Refused(kMalformed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(FeedJson(c.draft)), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Character rules
// ---------------------------------------------------------------------------

TEST(NewsCharacterRulesTest, EveryUnitOfTheRefusedRanges) {
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    const std::wstring text(1, static_cast<wchar_t>(unit));
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    const bool bidi = (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
    ASSERT_EQ(IsOneLineText(text), !control && !bidi) << unit;
    ASSERT_EQ(IsPlainText(text), unit == L'\n' || (!control && !bidi)) << unit;
  }
}

}  // namespace
}  // namespace dl::news
