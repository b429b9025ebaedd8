/*
 * Computes the geometry of the settings dialog in DIPs, without touching a window.
 * LayoutSettingsDialog stacks the rows from top to bottom and yields the rectangles that the
 * element list and the hit tests read. The list functions place an open combo list, keep its
 * scroll position in range and map a point to a row; they share the row height and kListPadding,
 * so drawing and hit testing must use the same values.
 */
#include "ui/settings_dialog/settings_dialog_layout.h"

#include <algorithm>
#include <cmath>

namespace dl::ui {

namespace {

constexpr float kTextLeft = 48;
constexpr float kControlLeft = 208;
constexpr float kControlRight = 512;
constexpr float kSliderRight = 458;
// Sliders are thin; the pointer may miss them by this much on either side.
constexpr float kSliderHitSlack = 4;
// Inner padding of a list above its first and below its last row.
constexpr float kListPadding = 5;
// The track runs this far inside the slider's rectangle on either side.
constexpr float kSliderTrackInset = 9;
// 20 steps of 5 percent span 100 points, counted from the slider's own minimum.
constexpr std::int32_t kSliderSteps = 20;
constexpr std::int32_t kSliderStepPercent = 5;

}  // namespace

// y is the top of the next row and grows with each one. With a subtitle 20 high it starts at 174,
// so the window mode control spans 179 to 215 and the next row begins at 220. The height is also
// written back into state, where the window code reads it to size itself.
SettingsLayout LayoutSettingsDialog(SettingsDialogState& state, const MeasureTextHeight& measure) {
  SettingsLayout layout;
  layout.elements[kSettingsClose] = {510, 4, 550, 36};
  float y = measure(kSettingsSubtitle) + 154;
  // Relies on the ids from kSettingsWindowMode to kSettingsFrameRate being consecutive and in
  // display order.
  for (std::int32_t id = kSettingsWindowMode; id <= kSettingsFrameRate; ++id) {
    layout.elements[id] = {kControlLeft, y + 5, kControlRight, y + 41};
    y += 46;
  }
  layout.elements[kSettingsVsync] = {kControlLeft, y + 10, 288, y + 32};
  y += 42;
  for (std::int32_t id : {kSettingsBrightness, kSettingsVolume}) {
    layout.elements[id] = {kControlLeft, y + 5, kSliderRight, y + 35};
    y += 40;
  }
  layout.controlsBottom = layout.elements[kSettingsVolume].bottom;
  if (state.limitOffered) {
    // Laid out like the game's section above: heading, ornament, subtitle, rows.
    const float heading = y + 22;
    layout.launcherHeading = {kTextLeft, heading, kControlRight, heading + 26};
    const float subtitle = heading + 62;
    const float subtitleHeight = measure(kLauncherSectionSubtitle);
    layout.launcherSubtitle = {kTextLeft, subtitle, kControlRight, subtitle + subtitleHeight};
    y = subtitle + subtitleHeight + 18;
    layout.elements[kSettingsDownloadLimit] = {kControlLeft, y + 5, kControlRight, y + 41};
    y += 46;
    // Replaces the value set after the volume row, since the download limit is now the lowest
    // control.
    layout.controlsBottom = layout.elements[kSettingsDownloadLimit].bottom;
  }
  // An error text pushes the buttons down and makes the dialog taller. With no error contentHeight
  // is y + 18 + 40 + 42 = y + 100; a text 30 high adds 30 + 12, giving y + 142.
  const float errorHeight = state.errorText.empty() ? 0 : measure(state.errorText) + 12;
  const float top = y + errorHeight + 18;
  const float bottom = top + 40;
  layout.elements[kSettingsSave] = {382, top, kControlRight, bottom};
  layout.elements[kSettingsCancel] = {262, top, 372, bottom};
  layout.contentHeight = bottom + 42;
  state.contentHeight = layout.contentHeight;
  return layout;
}

// The close button comes first, then the navigation order. The download limit is left out unless
// offered, so accessibility clients do not see a control that is not there.
std::vector<SettingsElementInfo> SettingsElements(const SettingsDialogState& state,
                                                  const SettingsLayout& layout) {
  std::vector<SettingsElementInfo> elements;
  const auto add = [&](std::int32_t id) {
    elements.push_back({id, AccessibleName(state, id), AutomationId(id), ControlType(id),
                        layout[id], IsElementEnabled(state, id)});
  };
  add(kSettingsClose);
  for (std::int32_t id : kSettingsNavigationOrder) {
    if (id != kSettingsDownloadLimit || state.limitOffered) add(id);
  }
  return elements;
}

// Where rectangles overlap, the lowest id wins. The slack widens sliders sideways only: one from
// 208 to 458 is tested as 204 to 462.
std::int32_t HitTestElement(const SettingsLayout& layout, float x, float y) {
  for (std::int32_t id = kSettingsFirstId; id <= kSettingsLastId; ++id) {
    DipRect rect = layout[id];
    if (IsSlider(id)) {
      rect.left -= kSliderHitSlack;
      rect.right += kSliderHitSlack;
    }
    if (rect.Contains(x, y)) return id;
  }
  return kSettingsNone;
}

// Elements inside the caption strip, such as the close button, are excluded so that they get
// clicks instead of starting a window drag.
bool IsCaptionPoint(const SettingsLayout& layout, float x, float y) {
  return y >= 0 && y < kSettingsCaptionHeight && HitTestElement(layout, x, y) == kSettingsNone;
}

std::int32_t VisibleListRows(const DipRect& list) {
  const auto rows = static_cast<std::int32_t>(
      std::floor((list.Height() - 2 * kListPadding) / kSettingsListRowHeight));
  return std::max(rows, 1);
}

// Opens downwards when the whole list fits there or there is at least as much room as above, else
// upwards. With rows of 30, 10 entries, a combo from 364 to 400 and a client height of 600, full
// is 310, below 192 and above 320, so the list opens upwards from 52 to 362.
ComboListPlacement PlaceComboList(const DipRect& combo, std::int32_t count, std::int32_t selected,
                                  float clientHeight) {
  const float full = count * kSettingsListRowHeight + 2 * kListPadding;
  const float below = clientHeight - combo.bottom - 8;
  const float above = combo.top - 44;
  const auto heightFor = [&](float room) {
    // At least one row, so that a dialog too short for any list still gets one.
    const float rows =
        std::max(std::floor((room - 2 * kListPadding) / kSettingsListRowHeight), 1.0f);
    return std::min(rows * kSettingsListRowHeight + 2 * kListPadding, full);
  };
  ComboListPlacement placement;
  if (below >= full || below >= above) {
    const float height = heightFor(below);
    placement.rect = {combo.left, combo.bottom + 2, combo.right, combo.bottom + 2 + height};
  } else {
    const float height = heightFor(above);
    placement.rect = {combo.left, combo.top - 2 - height, combo.right, combo.top - 2};
  }
  // Counted from the final rectangle, so the scroll range matches the rows that really fit. The
  // selected row is put near the middle: row 12 of 20 with 5 visible gives scroll 10, while row 19
  // gives 17, clamped to 15.
  placement.visibleRows = VisibleListRows(placement.rect);
  placement.scroll =
      ClampListScroll(selected - placement.visibleRows / 2, placement.visibleRows, count);
  return placement;
}

// Returns -1 outside the list, in its padding and below the last entry. The right and bottom edges
// are exclusive.
std::int32_t ListRowAt(const DipRect& list, std::int32_t scroll, std::int32_t count, float x,
                       float y) {
  if (x < list.left || x >= list.right) return -1;
  if (y < list.top + kListPadding || y >= list.bottom - kListPadding) return -1;
  const auto row = scroll + static_cast<std::int32_t>(
                                std::floor((y - list.top - kListPadding) / kSettingsListRowHeight));
  return row >= 0 && row < count ? row : -1;
}

std::int32_t ClampListScroll(std::int32_t scroll, std::int32_t visibleRows, std::int32_t count) {
  // The inner max keeps the upper bound from going negative when all entries fit; std::clamp
  // requires the bounds in order.
  return std::clamp(scroll, 0, std::max(count - visibleRows, 0));
}

// Moves as little as possible. With scroll 4 and 5 visible rows, row 7 changes nothing, row 2
// gives scroll 2 and row 10 gives 6, which shows rows 6 to 10.
std::int32_t ScrollToShow(std::int32_t scroll, std::int32_t row, std::int32_t visibleRows,
                          std::int32_t count) {
  if (row < scroll) scroll = row;
  if (row >= scroll + visibleRows) scroll = row - visibleRows + 1;
  return ClampListScroll(scroll, visibleRows, count);
}

// Snaps to the nearest step. For a slider from 208 to 458 the track starts at 217 and is 232 long,
// so x = 333 is fraction 0.5, 10 steps, and yields the minimum plus 50. Points beyond either end
// give the end value, which lets a drag leave the slider.
std::int32_t SliderPercentAt(const DipRect& slider, std::int32_t sliderId, float x) {
  const float track = slider.Width() - 2 * kSliderTrackInset;
  const float fraction =
      track > 0 ? std::clamp((x - (slider.left + kSliderTrackInset)) / track, 0.0f, 1.0f) : 0.0f;
  const auto steps = static_cast<std::int32_t>(std::lround(fraction * kSliderSteps));
  return SliderMinimum(sliderId) + kSliderStepPercent * steps;
}

}  // namespace dl::ui
