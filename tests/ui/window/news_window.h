// A launcher install whose release source holds a small game release and a signed
// news feed of many items, for window tests that scroll the news; and reading the
// window's elements the way a screen reader does, through the provider's root.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "ui/accessibility/accessibility.h"

namespace dl::ui::testing {

// How many news items the scrolling checks expect in the list.
inline constexpr int kNewsListItems = 10;

// Publishes release 1 and a news feed of itemCount items into the builder's folder,
// and writes launcher.json for it into installFolder; extraJson (", \"name\": ...")
// is added to the settings object.
void PrepareNewsInstall(const dl::testing::ReleaseBuilder& builder,
                        const std::wstring& installFolder, int itemCount,
                        const std::string& extraJson = {});

// What the provider reports of one element.
struct ElementFacts {
  std::int32_t id = 0;  // 0: no element
  RECT screen{};        // BoundingRectangle in screen pixels
  bool offscreen = false;
  std::wstring helpText;
};

// Returns the element of the item id, found by walking the root's children.
ElementFacts ElementById(AccessibilityHost& host, std::int32_t id);

// Returns the element ElementProviderFromPoint finds at the client point in DIPs.
ElementFacts ElementAtPoint(AccessibilityHost& host, float x, float y);

// Returns the screen point of a client point in DIPs.
POINT ScreenPointOf(HWND window, float x, float y);

// Returns the client height of the window in DIPs.
float ClientHeightDips(HWND window);

// Scrolls the news by notches of the mouse wheel (positive: down), as the wheel does.
void WheelNews(HWND window, int notches);

// Checks, at the window's DPI, what a screen reader finds in a news list of
// kNewsListItems tiles before any scrolling: the status line at its point, tiles
// below the viewport offscreen, a tile cut by the viewport's bottom reported as far
// as it is seen.
void ExpectElementsOfTheUnscrolledList(AccessibilityHost& host);

// Checks the list scrolled down by two notches (96 DIPs): the first tile is
// offscreen, and no tile is found in the header or the title band above the viewport.
void ExpectElementsOfTheScrolledList(AccessibilityHost& host);

}  // namespace dl::ui::testing
