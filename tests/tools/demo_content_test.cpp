// The demo's news feed and server status document (tools/demo) are read the way the
// launcher reads them, so the demo window has content in every region.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "news/news_feed.h"
#include "news/news_model.h"
#include "status/server_status.h"

namespace dl {
namespace {

std::string ReadDemoFile(const char* name) {
  std::ifstream file(std::string(DL_DEMO_FOLDER) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << "cannot open " << name;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(DemoContentTest, NewsFeedShowsTilesAndRichArticles) {
  const news::NewsFeed feed = news::ParseNews(ReadDemoFile("news.json"));
  EXPECT_EQ(feed.product, L"duskmere");  // the product and channel tools/demo.sh publishes
  EXPECT_EQ(feed.channel, L"demo");
  ASSERT_GE(feed.items.size(), 4u);

  news::NewsModel model;
  model.SetFeed(feed);
  ASSERT_EQ(model.state, news::NewsState::List);
  for (const news::NewsListEntry& entry : model.entries) {
    SCOPED_TRACE(::testing::PrintToString(entry.title));
    EXPECT_FALSE(entry.summary.empty());
    EXPECT_EQ(entry.title.find(L"**"), std::wstring::npos);  // markup stripped
  }
  // The first paragraph of the patch notes is a heading, so the summary is the text.
  EXPECT_EQ(model.entries[0].summary.rfind(L"The Emberfall event", 0), 0u);
  EXPECT_EQ(model.entries[0].dateText, L"5 March 2026");

  // The first article has every kind of block and a link; another has no link.
  model.OpenArticle(0);
  ASSERT_EQ(model.state, news::NewsState::Article);
  bool kinds[3] = {};
  for (const news::NewsBlock& block : model.blocks) kinds[static_cast<int>(block.kind)] = true;
  EXPECT_TRUE(kinds[0] && kinds[1] && kinds[2]);
  EXPECT_EQ(model.articleLink, L"https://www.duskmerelegends.com/news/patch-1-1-0");
  model.CloseArticle();
  model.OpenArticle(3);
  EXPECT_TRUE(model.articleLink.empty());
}

TEST(DemoContentTest, ServerStatusHasARealmInEveryState) {
  const auto status = status::ParseServerStatus(ReadDemoFile("server-status.json"));
  ASSERT_TRUE(status);
  std::vector<std::wstring> rows;
  for (const status::RealmStatus& realm : status->realms) rows.push_back(status::RealmText(realm));
  const std::vector<std::wstring> expected = {
      L"Maintenance",
      L"Online \u00B7 Medium load \u00B7 1284 players",
      L"Online \u00B7 Full \u00B7 4000 players",
      L"Online \u00B7 Low load \u00B7 1 player",
      L"Offline",
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace dl
