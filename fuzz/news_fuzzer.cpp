// Feeds arbitrary bytes to the news reader and, when a feed comes out, through the
// news model and every article; the same bytes, read as text, also go through the
// markup, block and summary functions directly. Checks that whatever is accepted
// keeps the feed's limits and that the text functions never grow a text, split a
// surrogate pair or pass a summary limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "news/news_feed.h"
#include "news/news_model.h"
#include "news/news_text.h"
#include "text/encoding.h"
#include "text/strings.h"

namespace {

using dl::news::NewsBlock;
using dl::news::NewsBlockKind;

// Aborts instead of using assert, so a broken rule still stops the run in builds that define
// NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFeed(const dl::news::NewsFeed& feed) {
  Check(feed.items.size() <= dl::news::kMaxNewsItems);
  Check(!feed.product.empty() && feed.product.size() <= 32);
  Check(!feed.channel.empty() && feed.channel.size() <= 32);
  for (std::size_t i = 0; i < feed.items.size(); ++i) {
    const dl::news::NewsItem& item = feed.items[i];
    // Items run from newest to oldest. Only a date later than the one before it fails, so
    // neighbours may share a date.
    if (i > 0) Check(!(item.date > feed.items[i - 1].date));
    Check(item.title.size() <= dl::news::kMaxTitleLength && dl::news::IsOneLineText(item.title));
    Check(!dl::text::Trim(item.title).empty());
    Check(item.body.size() <= dl::news::kMaxBodyLength && dl::news::IsPlainText(item.body));
    // A full body is optional, but one that is present must hold text, so an empty one never
    // stands in for a missing one.
    if (item.fullBody) {
      Check(!item.fullBody->empty() && item.fullBody->size() <= dl::news::kMaxFullBodyLength);
      Check(dl::news::IsPlainText(*item.fullBody));
    }
    Check(item.date.month >= 1 && item.date.month <= 12 && item.date.day >= 1);
  }
}

// Holds for blocks from a feed's articles and from raw text alike, so it may rely on nothing that
// the feed reader guarantees.
void CheckBlocks(const std::vector<NewsBlock>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const NewsBlock& block = blocks[i];
    Check(!block.text.empty() && block.text.find(L'\n') == std::wstring::npos);
    Check(dl::text::Trim(block.text) == block.text);
    // The equality works both ways: a list item must have a marker, and a block of another kind
    // must not.
    Check((block.kind == NewsBlockKind::ListItem) == !block.marker.empty());
    if (block.kind == NewsBlockKind::Heading) {
      // A heading needs a block after it, so one in last place fails; with three blocks, index 2
      // may not be a heading.
      Check(i + 1 < blocks.size() && block.text.size() <= 70);
    }
  }
}

// Walks the model through its states: a message for an empty feed, otherwise the list, then each
// article opened and closed in turn. The same model is reused, so anything left over from one
// article would reach the next.
void CheckModel(const dl::news::NewsFeed& feed) {
  dl::news::NewsModel model;
  model.SetFeed(feed);
  if (feed.items.empty()) {
    Check(model.state == dl::news::NewsState::Message && model.message == L"No news yet.");
    return;
  }
  Check(model.state == dl::news::NewsState::List);
  Check(model.entries.size() == feed.items.size());
  for (std::size_t i = 0; i < model.entries.size(); ++i) {
    const dl::news::NewsListEntry& entry = model.entries[i];
    Check(entry.itemIndex == i && entry.summary.size() <= dl::news::kSummaryLimit);
    Check(!dl::text::HasLoneSurrogate(entry.summary) && !dl::text::HasLoneSurrogate(entry.title));
    model.OpenArticle(static_cast<std::int64_t>(i));
    Check(model.state == dl::news::NewsState::Article);
    Check(model.openIndex == static_cast<std::int64_t>(i));
    CheckBlocks(model.blocks);
    model.CloseArticle();
    // Closing must also empty the blocks, not just switch the state back.
    Check(model.state == dl::news::NewsState::List && model.blocks.empty());
  }
  // The index one past the last entry must be ignored, leaving the list on show.
  model.OpenArticle(static_cast<std::int64_t>(model.entries.size()));
  Check(model.state == dl::news::NewsState::List);
}

void CheckText(const std::wstring& text) {
  const bool wellFormed = !dl::text::HasLoneSurrogate(text);
  const std::wstring stripped = dl::news::StripMarkup(text);
  Check(stripped.size() <= text.size());
  // Lone surrogates that are already in the input may pass through, so the result is only held to
  // this when the input had none.
  if (wellFormed) Check(!dl::text::HasLoneSurrogate(stripped));
  CheckBlocks(dl::news::SplitBlocks(text));
  // The small limits force cuts at awkward places: a surrogate pair takes two units, so a limit of
  // 1 can't hold one and a limit of 2 just can.
  for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{170}}) {
    const std::wstring summary = dl::news::Summarize(text, limit);
    Check(summary.size() <= limit);
    if (wellFormed) Check(!dl::text::HasLoneSurrogate(summary));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const dl::news::NewsFeed feed = dl::news::ParseNews(bytes);
    CheckFeed(feed);
    CheckModel(feed);
  } catch (const dl::UpdateError& error) {
    // A refusal must carry this one code. Exceptions of other types aren't caught here and end the
    // run.
    Check(std::string_view(error.Code()) == dl::news::kNewsInvalid);
  }

  // Raw little-endian UTF-16 reaches lone surrogates and every BMP character.
  std::wstring units;
  // Two bytes make one unit, low byte first: 3D D8 becomes 0xD83D. An odd last byte is left out.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  CheckText(units);
  CheckText(dl::text::Utf8ToUtf16(bytes).text);
  return 0;
}
