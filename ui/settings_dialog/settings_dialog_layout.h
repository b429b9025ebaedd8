// Where the settings dialog's elements lie (in DIPs, 560 wide), what the
// accessibility provider reports for them, where a combo's list opens and the
// geometry of sliders and list rows. Text heights come from the caller, which
// measures with the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings_dialog/settings_dialog_model.h"

namespace dl::ui {

inline constexpr float kSettingsDialogWidth = 560;
// The wrapping box the subtitle and the error text are set in (14 DIPs, weight 400).
inline constexpr float kSettingsTextBoxWidth = 464;
inline constexpr float kSettingsListRowHeight = 31;
// Height of the band at the top that drags the dialog.
inline constexpr float kSettingsCaptionHeight = 40;
inline constexpr std::wstring_view kSettingsSubtitle =
    L"These are the game's own settings. They take effect at the next start; you can also "
    L"change them in game (F12).";
inline constexpr std::wstring_view kLauncherSectionHeading = L"Launcher";
inline constexpr std::wstring_view kLauncherSectionSubtitle =
    L"Your own settings for this launcher on this computer. A new download limit applies at "
    L"once, also to a download that is running.";

// Returns the height of a text wrapped in the kSettingsTextBoxWidth box at 14 DIPs.
using MeasureTextHeight = std::function<float(std::wstring_view text)>;

// The rectangles of the elements, indexed by id (index 0 unused).
struct SettingsLayout {
  std::array<DipRect, kSettingsLastId + 1> elements{};
  float contentHeight = 0;
  // The launcher section's heading and subtitle boxes (empty when not offered), and
  // the bottom of the last control, below which an error text stands.
  DipRect launcherHeading;
  DipRect launcherSubtitle;
  float controlsBottom = 0;

  const DipRect& operator[](std::int32_t id) const { return elements[id]; }
};

// Lays the dialog out for its current error text and stores contentHeight in the
// state.
SettingsLayout LayoutSettingsDialog(SettingsDialogState& state, const MeasureTextHeight& measure);

// What the accessibility provider reports for one element.
struct SettingsElementInfo {
  std::int32_t id = 0;
  std::wstring name;
  std::wstring automationId;
  std::int32_t controlType = 0;
  DipRect rect;
  bool enabled = true;
};
// Returns every element: Close, then the navigation order (the download limit only
// when offered).
std::vector<SettingsElementInfo> SettingsElements(const SettingsDialogState& state,
                                                  const SettingsLayout& layout);

// Returns the element under a point (sliders catch 4 DIPs beyond either end); 0
// for none.
std::int32_t HitTestElement(const SettingsLayout& layout, float x, float y);
// Returns whether a point drags the dialog: in the top band and on no element.
bool IsCaptionPoint(const SettingsLayout& layout, float x, float y);

// Where an opened list lies and which rows it shows.
struct ComboListPlacement {
  DipRect rect;
  std::int32_t visibleRows = 1;
  std::int32_t scroll = 0;
};
// Places the list of a combo of count entries below the combo, or above it when
// there is more room above and the list does not fit below; the selected row is
// scrolled to the middle where it can be.
ComboListPlacement PlaceComboList(const DipRect& combo, std::int32_t count, std::int32_t selected,
                                  float clientHeight);
// Returns how many rows a list of that rectangle shows.
std::int32_t VisibleListRows(const DipRect& list);
// Returns the list row under a point, or -1 when the point is not on a row of the
// list (5 DIPs of padding at top and bottom belong to no row).
std::int32_t ListRowAt(const DipRect& list, std::int32_t scroll, std::int32_t count, float x,
                       float y);
// Returns the first visible row that keeps row visible, moving as little as
// possible.
std::int32_t ScrollToShow(std::int32_t scroll, std::int32_t row, std::int32_t visibleRows,
                          std::int32_t count);
// Returns the scroll position limited to 0 .. count - visibleRows.
std::int32_t ClampListScroll(std::int32_t scroll, std::int32_t visibleRows, std::int32_t count);

// Returns the value in percent a slider takes for a pointer at x: twenty steps of 5
// along the track, which starts and ends 9 DIPs inside the slider.
std::int32_t SliderPercentAt(const DipRect& slider, std::int32_t sliderId, float x);

}  // namespace dl::ui
