#include "news_window.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <algorithm>

#include "release/release_paths.h"
#include "support/temp_folder.h"
#include "ui/accessibility/accessibility_providers.h"

namespace dl::ui::testing {
namespace {

std::string Escaped(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += '\\';
    if (c == L'\n') {
      out += "\\n";
    } else if (c != L'\r') {
      out += static_cast<char>(c);
    }
  }
  return out;
}

ElementFacts FactsOf(IRawElementProviderFragment* element) {
  ElementFacts facts;
  if (!element) return facts;
  SAFEARRAY* ids = nullptr;
  if (SUCCEEDED(element->GetRuntimeId(&ids)) && ids) {
    LONG index = 1, id = 0;
    SafeArrayGetElement(ids, &index, &id);
    facts.id = id;
    SafeArrayDestroy(ids);
  }
  UiaRect rect{};
  if (SUCCEEDED(element->get_BoundingRectangle(&rect))) {
    facts.screen = {static_cast<LONG>(rect.left), static_cast<LONG>(rect.top),
                    static_cast<LONG>(rect.left + rect.width),
                    static_cast<LONG>(rect.top + rect.height)};
  }
  ComPtr<IRawElementProviderSimple> simple;
  element->QueryInterface(__uuidof(IRawElementProviderSimple), simple.PutVoid());
  VARIANT v;
  VariantInit(&v);
  if (simple && SUCCEEDED(simple->GetPropertyValue(30022, &v)) && v.vt == VT_BOOL) {
    facts.offscreen = v.boolVal == VARIANT_TRUE;
  }
  VariantClear(&v);
  if (simple && SUCCEEDED(simple->GetPropertyValue(30013, &v)) && v.vt == VT_BSTR) {
    facts.helpText = v.bstrVal;
  }
  VariantClear(&v);
  return facts;
}

}  // namespace

void PrepareNewsInstall(const dl::testing::ReleaseBuilder& builder,
                        const std::wstring& installFolder, int itemCount,
                        const std::string& extraJson) {
  dl::testing::ReleaseDraft draft;
  draft.files = {dl::testing::DraftFile{L"Game.exe", "MZ stand-in game"}};
  builder.Publish(draft);
  std::string items;
  for (int i = 0; i < itemCount; ++i) {
    if (i > 0) items += ",";
    items += "{\"title\": \"News " + std::to_string(i) +
             "\", \"date\": \"2026-03-05\", \"body\": \"Text.\"}";
  }
  const std::string feed =
      "{\"format\": \"duskmere-news-v1\", \"product\": \"duskmere\", \"channel\": \"live\", "
      "\"publishedUtc\": \"2026-03-05T12:00:00Z\", \"items\": [" +
      items + "]}";
  builder.WriteDocument(release::NewsPath(L"duskmere", L"live"),
                        dl::testing::SignedEnvelope(builder.Signer(), builder.Key().keyId, feed,
                                                    "duskmere-signed-news-v1"));
  dl::testing::WriteTestFile(
      installFolder + L"\\launcher.json",
      "{\"releaseSource\": \"" + Escaped(builder.Folder()) +
          "\", \"product\": \"duskmere\", \"channel\": \"live\", \"trustedKeys\": [\"" +
          Escaped(builder.Signer().PublicKeyPem()) + "\"], \"launcherSelfUpdate\": false" +
          (extraJson.empty() ? std::string(", \"statusUrl\": \"\"") : extraJson) + "}");
}

ElementFacts ElementById(AccessibilityHost& host, std::int32_t id) {
  auto root = ComPtr<IRawElementProviderSimple>::Attach(host.RootProviderRef());
  if (!root) return {};
  ComPtr<IRawElementProviderFragment> element;
  root.As<IRawElementProviderFragment>()->Navigate(NavigateDirection_FirstChild, element.Put());
  while (element) {
    ElementFacts facts = FactsOf(element.Get());
    if (facts.id == id) return facts;
    ComPtr<IRawElementProviderFragment> next;
    element->Navigate(NavigateDirection_NextSibling, next.Put());
    element = next;
  }
  return {};
}

POINT ScreenPointOf(HWND window, float x, float y) {
  const float scale = static_cast<float>(::GetDpiForWindow(window)) / 96.0f;
  POINT point{static_cast<LONG>(x * scale), static_cast<LONG>(y * scale)};
  ::ClientToScreen(window, &point);
  return point;
}

ElementFacts ElementAtPoint(AccessibilityHost& host, float x, float y) {
  auto root = ComPtr<IRawElementProviderSimple>::Attach(host.RootProviderRef());
  if (!root) return {};
  const POINT at = ScreenPointOf(host.Window(), x, y);
  ComPtr<IRawElementProviderFragment> hit;
  root.As<IRawElementProviderFragmentRoot>()->ElementProviderFromPoint(at.x, at.y, hit.Put());
  return FactsOf(hit.Get());
}

float ClientHeightDips(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  return static_cast<float>(client.bottom) * 96.0f / static_cast<float>(::GetDpiForWindow(window));
}

void WheelNews(HWND window, int notches) {
  const POINT at = ScreenPointOf(window, 200, 200);
  ::PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, -notches * WHEEL_DELTA),
                 MAKELPARAM(at.x, at.y));
}

namespace {

// The news viewport of the smallest window: from 130 to the content bottom less 16.
constexpr float kViewportTop = 130;
float ViewportBottom(HWND window) { return ClientHeightDips(window) - 22 - 80 - 16 - 16; }
float StatusTop(HWND window) { return ClientHeightDips(window) - 22 - 80; }

constexpr int kListItems = kNewsListItems;

bool IsTile(const ElementFacts& facts) { return facts.id >= 100 && facts.id < 9000; }

}  // namespace

void ExpectElementsOfTheUnscrolledList(AccessibilityHost& host) {
  const HWND window = host.Window();
  const float viewportBottom = ViewportBottom(window);
  // A point of the status line where an unscrolled tile below the viewport would lie.
  float statusY = 0;
  for (float y = StatusTop(window) + 3; y < StatusTop(window) + 27 && statusY == 0; ++y) {
    for (int i = 0; i < kListItems; ++i) {
      const float top = kViewportTop + static_cast<float>(i) * 62;
      if (y >= top && y < top + 52) statusY = y;
    }
  }
  ASSERT_NE(statusY, 0) << "no tile lies under the status line";
  const ElementFacts status = ElementAtPoint(host, 100, statusY);
  EXPECT_EQ(status.id, 9000) << "a hidden element covers the status line";
  const ElementFacts statusById = ElementById(host, 9000);
  const POINT statusPoint = ScreenPointOf(window, 100, statusY);
  EXPECT_TRUE(::PtInRect(&statusById.screen, statusPoint)) << "the status item has no rectangle";
  EXPECT_FALSE(statusById.offscreen);
  // Each tile as far as it is seen in the viewport (130 to its bottom).
  int offscreen = 0, cut = 0;
  for (int i = 0; i < kListItems; ++i) {
    SCOPED_TRACE(i);
    const float top = kViewportTop + static_cast<float>(i) * 62;
    const ElementFacts tile = ElementById(host, 100 + i);
    EXPECT_EQ(tile.id, 100 + i);
    if (top >= viewportBottom) {
      ++offscreen;
      EXPECT_TRUE(tile.offscreen);
      EXPECT_TRUE(::IsRectEmpty(&tile.screen));
      continue;
    }
    EXPECT_FALSE(tile.offscreen);
    EXPECT_EQ(tile.screen.top, ScreenPointOf(window, 42, top).y);
    const float bottom = std::min(top + 52, viewportBottom);
    if (bottom < top + 52) ++cut;
    EXPECT_EQ(tile.screen.bottom, ScreenPointOf(window, 42, bottom).y);
  }
  EXPECT_GT(offscreen, 0);
  EXPECT_EQ(cut, 1);
}

void ExpectElementsOfTheScrolledList(AccessibilityHost& host) {
  const HWND window = host.Window();
  const ElementFacts first = ElementById(host, 100);
  EXPECT_TRUE(first.offscreen);
  EXPECT_TRUE(::IsRectEmpty(&first.screen));
  // Tile 1 now lies from 96 to 148: only its part from 130 on is seen.
  const ElementFacts second = ElementById(host, 101);
  EXPECT_FALSE(second.offscreen);
  EXPECT_EQ(second.screen.top, ScreenPointOf(window, 42, kViewportTop).y);
  for (const float y : {37.0f, 100.0f}) {
    SCOPED_TRACE(y);
    EXPECT_FALSE(IsTile(ElementAtPoint(host, 100, y))) << "a scrolled-out tile is found";
  }
  EXPECT_TRUE(IsTile(ElementAtPoint(host, 100, 140)));
}

}  // namespace dl::ui::testing
