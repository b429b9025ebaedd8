// Builds news feed bodies for tests: a valid feed by default, every member
// replaceable, and raw JSON where a member must have the wrong type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"

namespace dl::testing {

struct FeedItemDraft {
  std::wstring title = L"Servers are back";
  std::wstring date = L"2026-03-05";
  std::wstring body = L"The servers are back online.";
  std::optional<std::wstring> link = std::nullopt;
  std::optional<std::wstring> fullBody = std::nullopt;
};

struct FeedDraft {
  std::wstring format = L"duskmere-news-v1";
  std::wstring product = L"game";
  std::wstring channel = L"dev";
  std::wstring publishedUtc = L"2026-03-05T12:00:00Z";
  std::vector<FeedItemDraft> items = {FeedItemDraft{}};
};

// Returns the feed as the UTF-8 JSON body a publisher signs.
inline std::string FeedJson(const FeedDraft& draft) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", draft.format);
  writer.WriteString(L"product", draft.product);
  writer.WriteString(L"channel", draft.channel);
  writer.WriteString(L"publishedUtc", draft.publishedUtc);
  writer.BeginArray(L"items");
  for (const FeedItemDraft& item : draft.items) {
    writer.BeginObject();
    writer.WriteString(L"title", item.title);
    writer.WriteString(L"date", item.date);
    writer.WriteString(L"body", item.body);
    if (item.link) writer.WriteString(L"link", *item.link);
    if (item.fullBody) writer.WriteString(L"fullBody", *item.fullBody);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.Finish();
}

// Returns a feed with `count` items dated one day apart, newest first.
inline FeedDraft FeedWithItems(int count) {
  FeedDraft draft;
  draft.items.clear();
  for (int i = 0; i < count; ++i) {
    FeedItemDraft item;
    item.title = L"News " + std::to_wstring(i + 1);
    const int day = 28 - i;
    item.date = L"2026-01-" + std::wstring(day < 10 ? L"0" : L"") + std::to_wstring(day);
    draft.items.push_back(item);
  }
  return draft;
}

}  // namespace dl::testing
