/*
 * Checks the settings dialog's geometry in DIPs without a window: where the elements lie, which
 * one a point hits, how drop-down lists are placed and scrolled, and which value a slider position
 * means. LayoutSettingsDialog takes a text measuring function, replaced here by fixed heights so
 * that exact coordinates can be expected. Its result then feeds hit testing and the element table
 * for the provider. A last test adds the launcher section, which moves the buttons down and puts
 * one more element into the table.
 */
#include "ui/settings_dialog/settings_dialog_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesettings/sample_ini_files.h"
#include "ui/settings_dialog/settings_dialog_sample.h"

namespace dl::ui {
namespace {

using dl::testing::kGameUserSettings;
using dl::testing::SampleState;

// The subtitle takes two lines of 19 DIPs, any other text one line.
float TwoLineSubtitle(std::wstring_view text) { return text == kSettingsSubtitle ? 38.0f : 19.0f; }

std::string Describe(const DipRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// ---------------------------------------------------------------------------
// Layout

TEST(SettingsLayoutTest, ElementsFollowTheMeasuredSubtitle) {
  SettingsDialogState state = SampleState(kGameUserSettings);
  const SettingsLayout layout = LayoutSettingsDialog(state, TwoLineSubtitle);
  // Indexed by element id. The empty first entry stands for id 0, which the loop skips, so the
  // order of the rows has to follow the ids.
  const DipRect expected[] = {
      {},
      {510, 4, 550, 36},     // close
      {208, 197, 512, 233},  // window mode
      {208, 243, 512, 279},  // resolution
      {208, 289, 512, 325},  // graphics quality
      {208, 335, 512, 371},  // frame-rate limit
      {208, 386, 288, 408},  // vertical sync
      {208, 423, 458, 453},  // brightness
      {208, 463, 458, 493},  // master volume
      {262, 516, 372, 556},  // Cancel
      {382, 516, 512, 556},  // Save
  };
  for (std::int32_t id = kSettingsFirstId; id <= kSettingsSave; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(layout[id], expected[id]) << Describe(layout[id]);
  }
  EXPECT_EQ(layout.contentHeight, 598);
  // The state has to hold the same height as the returned layout.
  EXPECT_EQ(state.contentHeight, 598);
}

TEST(SettingsLayoutTest, ErrorTextPushesTheButtonsDown) {
  SettingsDialogState state = SampleState(kGameUserSettings, L"read failed");
  const SettingsLayout layout = LayoutSettingsDialog(state, TwoLineSubtitle);
  // One line of error (19) and 12 DIPs of space.
  EXPECT_EQ(layout[kSettingsSave], (DipRect{382, 547, 512, 587}));
  EXPECT_EQ(layout[kSettingsCancel], (DipRect{262, 547, 372, 587}));
  // Elements above the error text stay where they are; only what follows it moves, by 19 + 12 = 31
  // DIPs.
  EXPECT_EQ(layout[kSettingsVolume], (DipRect{208, 463, 458, 493}));
  EXPECT_EQ(layout.contentHeight, 629);
}

TEST(SettingsLayoutTest, ElementTableForTheProvider) {
  SettingsDialogState state = SampleState(kGameUserSettings, L"read failed");
  const SettingsLayout layout = LayoutSettingsDialog(state, TwoLineSubtitle);
  const std::vector<SettingsElementInfo> elements = SettingsElements(state, layout);
  // Stops the test on a wrong count, because the loop indexes an array of ten flags.
  ASSERT_EQ(elements.size(), 10u);
  // In id order: the resolution (3) and Save (10) are disabled in this state.
  const bool enabled[] = {true, true, false, true, true, true, true, true, true, false};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(i);
    const SettingsElementInfo& e = elements[i];
    // Ids match positions only while the launcher section is absent; its limit has id 11 but is
    // not listed last.
    EXPECT_EQ(e.id, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(e.name, AccessibleName(state, e.id));
    EXPECT_EQ(e.automationId, L"Settings" + std::to_wstring(e.id));
    EXPECT_EQ(e.controlType, ControlType(e.id));
    EXPECT_EQ(e.rect, layout[e.id]);
    EXPECT_EQ(e.enabled, enabled[i]);
  }
}

// ---------------------------------------------------------------------------
// Hit testing

TEST(SettingsLayoutTest, HitTest) {
  SettingsDialogState state = SampleState(kGameUserSettings);
  const SettingsLayout layout = LayoutSettingsDialog(state, TwoLineSubtitle);
  // Rectangles include their left and top edges and exclude the right and bottom ones. The
  // sliders' extra 4 DIPs follow the same rule: 208 - 4 = 204 hits, 458 + 4 = 462 does not. The
  // caption is the top 40 DIPs without the close button.
  struct Case {
    float x, y;
    std::int32_t element;
    bool caption;
  } cases[] = {
      {208, 197, kSettingsWindowMode, false},  // left and top edges belong to the element
      {511.9f, 232.9f, kSettingsWindowMode, false},
      {512, 200, kSettingsNone, false},        // the right edge does not
      {300, 233, kSettingsNone, false},        // nor the bottom edge
      {204, 440, kSettingsBrightness, false},  // sliders catch 4 DIPs beyond either end
      {203.9f, 440, kSettingsNone, false},
      {461.9f, 470, kSettingsVolume, false},
      {462, 470, kSettingsNone, false},
      {530, 20, kSettingsClose, false},  // the close button is no caption
      {300, 20, kSettingsNone, true},
      {0, 0, kSettingsNone, true},
      {300, 39.9f, kSettingsNone, true},
      {300, 40, kSettingsNone, false},
      {250, 396, kSettingsVsync, false},
      {300, 530, kSettingsCancel, false},
      {400, 530, kSettingsSave, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(HitTestElement(layout, c.x, c.y), c.element);
    EXPECT_EQ(IsCaptionPoint(layout, c.x, c.y), c.caption);
  }
}

// ---------------------------------------------------------------------------
// Drop-down lists

TEST(SettingsLayoutTest, ListOpensBelowOrAbove) {
  // A row takes 31 DIPs and the padding 5 at either end, so 3 rows need 103 and 9 rows, the most
  // shown in these cases, 289. The list keeps 2 DIPs of distance from its box: below a box ending
  // at 233 it covers 235 to 338. It opens above only if it does not fit below and there is more
  // room above.
  struct Case {
    const char* name;
    DipRect combo;
    std::int32_t count;
    std::int32_t selected;
    float clientHeight;
    DipRect list;
    std::int32_t visible;
    // First visible row, chosen to put the selection in the middle: row 7 of 14 with 9 visible
    // gives 7 - 4 = 3. It stops at count minus visible rows, so row 13 gives 5 and not 9.
    std::int32_t scroll;
  } cases[] = {
      {"short list below", {208, 197, 512, 233}, 3, 1, 598, {208, 235, 512, 338}, 3, 0},
      {"fits below exactly", {208, 289, 512, 325}, 6, 3, 598, {208, 327, 512, 523}, 6, 0},
      {"long list below, scrolled to the selection near the end",
       {208, 243, 512, 279},
       14,
       13,
       598,
       {208, 281, 512, 570},
       9,
       5},
      {"long list below, selection in the middle",
       {208, 243, 512, 279},
       14,
       7,
       598,
       {208, 281, 512, 570},
       9,
       3},
      {"more room above: opens above", {208, 335, 512, 371}, 9, 5, 598, {208, 44, 512, 333}, 9, 0},
      {"small window: opens above", {208, 289, 512, 325}, 6, 0, 400, {208, 91, 512, 287}, 6, 0},
      {"small window: long list above scrolls",
       {208, 243, 512, 279},
       14,
       13,
       300,
       {208, 45, 512, 241},
       6,
       8},
      {"as much room above as below: below",
       {208, 243, 512, 279},
       14,
       0,
       486,
       {208, 281, 512, 477},
       6,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ComboListPlacement placement =
        PlaceComboList(c.combo, c.count, c.selected, c.clientHeight);
    EXPECT_EQ(placement.rect, c.list) << Describe(placement.rect);
    EXPECT_EQ(placement.visibleRows, c.visible);
    // The row count can be recovered from the rectangle alone: (289 - 10) / 31 = 9.
    EXPECT_EQ(VisibleListRows(placement.rect), c.visible);
    EXPECT_EQ(placement.scroll, c.scroll);
  }
}

TEST(SettingsLayoutTest, ListRowUnderThePointer) {
  const DipRect list = {208, 281, 512, 570};
  struct Case {
    float x, y;
    std::int32_t row;
  } cases[] = {
      {300, 286, 5},  {300, 285.9f, -1},  // padding above the first row
      {300, 317, 6},  {208, 300, 5},     {511.9f, 300, 5},
      {512, 300, -1}, {300, 564.9f, 13}, {300, 565, -1},  // padding below the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // The list is scrolled by 5, and its rows start at 281 + 5 = 286. At y 317 the pointer is one
    // row further down, which is entry 6.
    EXPECT_EQ(ListRowAt(list, 5, 14, c.x, c.y), c.row);
  }
  // Rows beyond the list's entries are no rows.
  EXPECT_EQ(ListRowAt(list, 0, 3, 300, 286 + 3 * 31), -1);
  EXPECT_EQ(ListRowAt(list, 0, 3, 300, 286 + 2 * 31), 2);
}

// Scrolls no further than needed. A visible row changes nothing, a row above becomes the first and
// a row below the last: row 9 with 9 visible gives 9 - 9 + 1 = 1. A scroll beyond the end is
// pulled back, here from 9 to 14 - 9 = 5.
TEST(SettingsLayoutTest, ScrollingKeepsARowVisible) {
  struct Case {
    std::int32_t scroll, row, visible, count, expected;
  } cases[] = {
      {0, 9, 9, 14, 1}, {5, 4, 9, 14, 4}, {3, 5, 9, 14, 3},  {0, 13, 9, 14, 5},
      {5, 0, 9, 14, 0}, {0, 2, 9, 3, 0},  {9, 13, 9, 14, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scroll) + " " + std::to_string(c.row));
    EXPECT_EQ(ScrollToShow(c.scroll, c.row, c.visible, c.count), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Sliders

TEST(SettingsLayoutTest, SliderValueFromThePointer) {
  const DipRect slider = {208, 423, 458, 453};  // track from 217 to 449
  // The position along the 232 DIP track is rounded to steps of 5: 2.4 % goes to 0, 2.6 % to 5 and
  // 61 % to 60. Volume uses that number directly, while brightness adds 50 and so runs from 50 to
  // 150. Points beyond the track give the end values.
  struct Case {
    float x;
    std::int32_t brightness, volume;
  } cases[] = {
      {100, 50, 0},
      {217, 50, 0},
      {217 + 232 * 0.024f, 50, 0},
      {217 + 232 * 0.026f, 55, 5},
      {333, 100, 50},
      {449, 150, 100},
      {600, 150, 100},
      {217 + 232 * 0.61f, 110, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(SliderPercentAt(slider, kSettingsBrightness, c.x), c.brightness);
    EXPECT_EQ(SliderPercentAt(slider, kSettingsVolume, c.x), c.volume);
  }
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// The launcher section below the game's: heading, ornament and subtitle as above,
// then the download limit's row; the buttons move down and the provider lists the
// limit between the volume and Cancel.
TEST(SettingsLayoutTest, LauncherSectionBelowTheGamesSettings) {
  SettingsDialogState state = SampleState(kGameUserSettings);
  // Loading the limit is what brings the launcher section into the layout, and 0 stands for no
  // limit.
  LoadDownloadLimitModel(state, 0);
  const SettingsLayout layout = LayoutSettingsDialog(state, [](std::wstring_view text) {
    return text == kSettingsSubtitle || text == kLauncherSectionSubtitle ? 38.0f : 19.0f;
  });
  EXPECT_EQ(layout[kSettingsVolume], (DipRect{208, 463, 458, 493}));
  EXPECT_EQ(layout.launcherHeading, (DipRect{48, 520, 512, 546}));
  EXPECT_EQ(layout.launcherSubtitle, (DipRect{48, 582, 512, 620}));
  EXPECT_EQ(layout[kSettingsDownloadLimit], (DipRect{208, 643, 512, 679}));
  EXPECT_EQ(layout.controlsBottom, 679);
  // The buttons start 23 DIPs below the last control, 679 + 23 = 702, the same distance as below
  // the volume slider without the section.
  EXPECT_EQ(layout[kSettingsCancel], (DipRect{262, 702, 372, 742}));
  EXPECT_EQ(layout[kSettingsSave], (DipRect{382, 702, 512, 742}));
  EXPECT_EQ(layout.contentHeight, 784);
  EXPECT_EQ(HitTestElement(layout, 300, 660), kSettingsDownloadLimit);

  std::vector<std::int32_t> ids;
  for (const SettingsElementInfo& e : SettingsElements(state, layout)) ids.push_back(e.id);
  // The order is the one on the screen, not the numeric one, so code that looks up an element must
  // compare ids and not use them as positions.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 11, 9, 10}));
}

}  // namespace
}  // namespace dl::ui
