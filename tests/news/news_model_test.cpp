/*
 * Drives a NewsModel through its three states, Message, List and Article, and checks what it
 * offers for display in each. SetFeed strips markup from the items and builds the tile entries,
 * OpenArticle splits one item's text into blocks, and CloseArticle goes back to the tiles.
 * SetMessage and SetFeed may come at any point and discard the open article. The tests therefore
 * often open one first, so that leftovers in blocks, articleLink or openIndex would show.
 */
#include "news/news_model.h"

#include <gtest/gtest.h>

#include <string>

#include "news/feed_builder.h"

namespace dl::news {
namespace {

// Leaves link and fullBody at their defaults, which is how the tests get an item with no link and
// no longer text.
NewsItem Item(std::wstring title, NewsDate date, std::wstring body) {
  NewsItem item;
  item.title = std::move(title);
  item.date = date;
  item.body = std::move(body);
  return item;
}

// The first item mixes bold, strikethrough, code, an emoji tag and a list. The second has just a
// title, a date and a quoted body, so it covers the fallbacks.
NewsFeed TwoItemFeed() {
  NewsFeed feed;
  feed.product = L"game";
  feed.channel = L"dev";
  NewsItem first = Item(L"  **Autumn update**  ", {2026, 3, 5},
                        L"Patch notes\n\nThe **harbour** opens <:ship:123456789> today.");
  first.link = L"https://duskmere.example/news/autumn";
  first.fullBody = L"Highlights\n- ~~two~~ three quests\n- `faster` loading\n\nSee you there!";
  feed.items.push_back(first);
  feed.items.push_back(Item(L"Maintenance", {2026, 2, 28}, L"> Servers restart at 8."));
  return feed;
}

// ---------------------------------------------------------------------------
// Tiles
// ---------------------------------------------------------------------------

TEST(NewsModelTest, StartsWithAnEmptyMessage) {
  const NewsModel model;
  EXPECT_EQ(model.state, NewsState::Message);
  EXPECT_EQ(model.message, L"");
  EXPECT_TRUE(model.entries.empty());
  // -1 stands for no open article, since 0 is already the first tile.
  EXPECT_EQ(model.openIndex, -1);
}

TEST(NewsModelTest, FeedBecomesCleanTiles) {
  NewsModel model;
  model.SetMessage(L"Loading news...");
  model.SetFeed(TwoItemFeed());
  EXPECT_EQ(model.state, NewsState::List);
  EXPECT_EQ(model.message, L"");
  ASSERT_EQ(model.items.size(), 2u);
  EXPECT_EQ(model.items[0].title, L"Autumn update");
  // The emoji tag goes together with one of the blanks around it, so a single blank is left
  // between "opens" and "today".
  EXPECT_EQ(model.items[0].body, L"Patch notes\n\nThe harbour opens today.");
  EXPECT_EQ(model.items[0].fullBody,
            L"Highlights\n- two three quests\n- faster loading\n\nSee you there!");
  EXPECT_EQ(model.items[1].body, L"Servers restart at 8.");

  ASSERT_EQ(model.entries.size(), 2u);
  // The summary comes from the second paragraph, as "Patch notes" is just a heading. The other
  // item has one paragraph, which is used as it is.
  EXPECT_EQ(model.entries[0],
            (NewsListEntry{0, L"Autumn update", L"5 March 2026", L"The harbour opens today."}));
  EXPECT_EQ(model.entries[1],
            (NewsListEntry{1, L"Maintenance", L"28 February 2026", L"Servers restart at 8."}));
}

TEST(NewsModelTest, FeedWithoutItemsShowsAMessage) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  // Opening an article first gives the empty feed something to clear in every field checked below.
  model.OpenArticle(0);
  NewsFeed empty;
  empty.product = L"game";
  empty.channel = L"dev";
  model.SetFeed(empty);
  EXPECT_EQ(model.state, NewsState::Message);
  EXPECT_EQ(model.message, L"No news yet.");
  EXPECT_TRUE(model.items.empty());
  EXPECT_TRUE(model.entries.empty());
  EXPECT_TRUE(model.blocks.empty());
  EXPECT_EQ(model.articleLink, L"");
  EXPECT_EQ(model.openIndex, -1);
}

TEST(NewsModelTest, TitleOfMarkupOnlyIsEmpty) {
  NewsFeed feed;
  // Nothing is left once the markers and blanks are gone, yet the item keeps its tile.
  feed.items.push_back(Item(L"**  **", {2026, 1, 1}, L"Body."));
  NewsModel model;
  model.SetFeed(feed);
  ASSERT_EQ(model.entries.size(), 1u);
  EXPECT_EQ(model.entries[0].title, L"");
}

// ---------------------------------------------------------------------------
// Article view
// ---------------------------------------------------------------------------

TEST(NewsModelTest, OpensTheFullBodyWithItsLink) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.OpenArticle(0);
  EXPECT_EQ(model.state, NewsState::Article);
  EXPECT_EQ(model.openIndex, 0);
  EXPECT_EQ(model.articleLink, L"https://duskmere.example/news/autumn");
  // "Highlights" stands directly above the list and becomes a heading. Each "- " turns into a
  // bullet held in the third field, apart from the text, and the blank line yields no block of its
  // own.
  const std::vector<NewsBlock> expected = {
      {NewsBlockKind::Heading, L"Highlights", L""},
      {NewsBlockKind::ListItem, L"two three quests", L"\x2022"},
      {NewsBlockKind::ListItem, L"faster loading", L"\x2022"},
      {NewsBlockKind::Paragraph, L"See you there!", L""},
  };
  EXPECT_EQ(model.blocks, expected);
}

TEST(NewsModelTest, OpensTheBodyWhenThereIsNoFullBody) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.OpenArticle(1);
  EXPECT_EQ(model.state, NewsState::Article);
  EXPECT_EQ(model.openIndex, 1);
  EXPECT_EQ(model.articleLink, L"");  // no "Open on website"
  // Without a fullBody the blocks are built from body, whose "> " quote marker has already been
  // removed.
  EXPECT_EQ(model.blocks,
            (std::vector<NewsBlock>{{NewsBlockKind::Paragraph, L"Servers restart at 8.", L""}}));
}

TEST(NewsModelTest, LinkThatIsNoSafeLinkIsNotOffered) {
  NewsFeed feed = TwoItemFeed();
  // The scheme is http here, where the link that TwoItemFeed sets, and the model offers, has
  // https. The article still opens, just without a link.
  feed.items[0].link = L"http://duskmere.example/news";
  NewsModel model;
  model.SetFeed(feed);
  model.OpenArticle(0);
  EXPECT_EQ(model.state, NewsState::Article);
  EXPECT_EQ(model.articleLink, L"");
}

TEST(NewsModelTest, OpenIsIgnoredForMessagesAndUnknownTiles) {
  NewsModel model;
  model.SetMessage(L"No news available.");
  model.OpenArticle(0);
  EXPECT_EQ(model.state, NewsState::Message);

  model.SetFeed(TwoItemFeed());
  // The valid tiles are 0 and 1, so -1 and 2 lie just outside. The low 32 bits of 1 << 40 are all
  // zero, so an index cut to 32 bits would become 0 and open the first tile.
  for (std::int64_t index : {std::int64_t{-1}, std::int64_t{2}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(index);
    model.OpenArticle(index);
    EXPECT_EQ(model.state, NewsState::List);
    EXPECT_EQ(model.openIndex, -1);
    EXPECT_TRUE(model.blocks.empty());
  }
}

TEST(NewsModelTest, OpensAnotherArticleFromAnArticle) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.OpenArticle(0);
  // The second item has no link, so the empty articleLink below shows that the first one's link
  // was not carried over.
  model.OpenArticle(1);
  EXPECT_EQ(model.state, NewsState::Article);
  EXPECT_EQ(model.openIndex, 1);
  EXPECT_EQ(model.articleLink, L"");
}

TEST(NewsModelTest, CloseReturnsToTheTiles) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.CloseArticle();  // nothing open: no change
  EXPECT_EQ(model.state, NewsState::List);

  model.OpenArticle(0);
  model.CloseArticle();
  EXPECT_EQ(model.state, NewsState::List);
  EXPECT_EQ(model.openIndex, -1);
  EXPECT_TRUE(model.blocks.empty());
  EXPECT_EQ(model.articleLink, L"");
  // The tiles outlast the article, so going back needs no new SetFeed.
  EXPECT_EQ(model.entries.size(), 2u);

  model.SetMessage(L"Loading news...");
  // Closing must not switch to the list while a message is shown, or the message would give way to
  // an empty list.
  model.CloseArticle();
  EXPECT_EQ(model.state, NewsState::Message);
  EXPECT_EQ(model.message, L"Loading news...");
}

TEST(NewsModelTest, NewFeedClosesTheOpenArticle) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.OpenArticle(0);
  NewsFeed next = TwoItemFeed();
  // One item is left, so a single entry below shows that the new feed replaced the old tiles and
  // was not added to them. Index 0 would still be valid, but the article closes all the same.
  next.items.pop_back();
  model.SetFeed(next);
  EXPECT_EQ(model.state, NewsState::List);
  EXPECT_EQ(model.openIndex, -1);
  EXPECT_TRUE(model.blocks.empty());
  EXPECT_EQ(model.entries.size(), 1u);
}

TEST(NewsModelTest, MessageDropsTheArticle) {
  NewsModel model;
  model.SetFeed(TwoItemFeed());
  model.OpenArticle(0);
  // A message drops the items as well as the article, so no tiles remain to go back to until the
  // next SetFeed.
  model.SetMessage(L"The news could not be verified and is not shown (NEWS_INVALID).");
  EXPECT_EQ(model.state, NewsState::Message);
  EXPECT_TRUE(model.items.empty());
  EXPECT_TRUE(model.entries.empty());
  EXPECT_TRUE(model.blocks.empty());
  EXPECT_EQ(model.articleLink, L"");
  EXPECT_EQ(model.openIndex, -1);
}

// ---------------------------------------------------------------------------
// From a published feed to tiles
// ---------------------------------------------------------------------------

TEST(NewsModelTest, ParsedFeedShowsTheSecondParagraphAfterAHeading) {
  testing::FeedDraft draft;
  draft.items = {testing::FeedItemDraft{
      .title = L"Patch 1.4",
      .body = L"Patch notes\r\n\r\nWe fixed the login queue, the harbour bridge and many small "
              L"things you reported on the forum, in chat and through the support form over "
              L"the last two or three weeks, thank you all."}};
  NewsModel model;
  // The draft passes through FeedJson and ParseNews, so the \r\n\r\n in its body has to be
  // recognised as a paragraph break on the way to the tile.
  model.SetFeed(ParseNews(testing::FeedJson(draft)));
  ASSERT_EQ(model.entries.size(), 1u);
  // The second paragraph has 179 characters and is cut after "weeks", its 163rd. The cut falls at
  // the end of a word, and the comma there is dropped before the ellipsis is added.
  EXPECT_EQ(model.entries[0].summary,
            L"We fixed the login queue, the harbour bridge and many small things you reported "
            L"on the forum, in chat and through the support form over the last two or three "
            L"weeks\x2026");
}

}  // namespace
}  // namespace dl::news
