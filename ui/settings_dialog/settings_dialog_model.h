// The game settings dialog's state without any window: the choices built from the
// game's user settings file, the element ids with their accessible names, and the
// record that Save hands to SaveGameSettings. The window (settings_dialog.cpp)
// reads the file and the display modes and passes them in, so everything here is
// testable without Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/game_settings.h"

namespace dl::ui {

// Asks the dialog to render itself into an image instead of running: file empty
// means the interactive dialog; openCombo -1 means no list is shown open, 0 to 3
// the list of window mode, resolution, graphics quality or frame-rate limit.
struct SettingsDialogShot {
  std::wstring file;
  std::int32_t openCombo = -1;
};

// Element ids, shared by hit testing, keyboard focus and the accessibility
// provider; 0 means none.
enum SettingsElementId : std::int32_t {
  kSettingsNone = 0,
  kSettingsClose = 1,
  kSettingsWindowMode = 2,
  kSettingsResolution = 3,
  kSettingsQuality = 4,
  kSettingsFrameRate = 5,
  kSettingsVsync = 6,
  kSettingsBrightness = 7,
  kSettingsVolume = 8,
  kSettingsCancel = 9,
  kSettingsSave = 10,
  // The launcher's own section, shown when a DownloadLimitChoice is offered.
  kSettingsDownloadLimit = 11,
};
inline constexpr std::int32_t kSettingsFirstId = kSettingsClose;
inline constexpr std::int32_t kSettingsLastId = kSettingsDownloadLimit;
// The order of keyboard focus and of the accessibility tree (Close leads the tree
// but takes no focus).
inline constexpr std::int32_t kSettingsNavigationOrder[] = {
    kSettingsWindowMode, kSettingsResolution, kSettingsQuality, kSettingsFrameRate,
    kSettingsVsync,      kSettingsBrightness, kSettingsVolume,  kSettingsDownloadLimit,
    kSettingsCancel,     kSettingsSave};

// The player's download limit as the dialog offers it: a preference of the player
// for this launcher, saved apart from the game's file.
struct DownloadLimitChoice {
  bool offered = false;
  std::int64_t current = 0;  // bytes per second in force; 0 for none
  // Stores a new choice; throws a std::exception whose text is shown on failure.
  std::function<void(std::int64_t bytesPerSecond)> save;
};

// UI Automation control types the dialog reports.
inline constexpr std::int32_t kControlTypeButton = 50000;
inline constexpr std::int32_t kControlTypeCheckBox = 50002;
inline constexpr std::int32_t kControlTypeComboBox = 50003;
inline constexpr std::int32_t kControlTypeSlider = 50015;

inline constexpr std::int32_t kBrightnessMinPercent = 50;
inline constexpr std::int32_t kBrightnessMaxPercent = 150;
inline constexpr std::int32_t kVolumeMinPercent = 0;
inline constexpr std::int32_t kVolumeMaxPercent = 100;

// A rectangle in device-independent pixels: left and top inclusive, right and
// bottom exclusive.
struct DipRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  bool Contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const DipRect&) const = default;
};

// Everything one dialog shows and edits; created and dropped by one Show call.
struct SettingsDialogState {
  std::wstring settingsPath;
  // What the file held at open (the defaults when it could not be read).
  gamesettings::GameSettings shown;

  std::vector<std::int32_t> windowModes;
  std::vector<std::wstring> windowModeLabels;
  std::int32_t windowModeIndex = 0;

  std::vector<gamesettings::Resolution> resolutions;
  std::vector<std::wstring> resolutionLabels;
  std::int32_t resolutionIndex = 0;
  std::int32_t initialResolutionIndex = 0;
  bool resolutionEnabled = false;

  std::vector<std::int32_t> presets;
  std::vector<std::wstring> presetLabels;
  std::int32_t presetIndex = 0;

  std::vector<std::int32_t> frameRates;
  std::vector<std::wstring> frameRateLabels;
  std::int32_t frameRateIndex = 0;

  bool vsync = true;
  std::int32_t brightnessPercent = 100;
  std::int32_t volumePercent = 100;

  // The launcher section: offered only with a DownloadLimitChoice.
  bool limitOffered = false;
  std::vector<std::int64_t> downloadLimits;  // bytes per second; 0 = no limit
  std::vector<std::wstring> downloadLimitLabels;
  std::int32_t downloadLimitIndex = 0;
  std::int32_t initialDownloadLimitIndex = 0;

  bool canSave = true;
  std::wstring errorText;

  std::int32_t hoverId = kSettingsNone;
  std::int32_t pressedId = kSettingsNone;
  std::int32_t focusId = kSettingsWindowMode;
  std::int32_t dragSliderId = kSettingsNone;
  bool focusVisible = false;

  // The open drop-down list: the combo's id (0 = none), highlighted row, first
  // visible row and where the list lies.
  std::int32_t openCombo = kSettingsNone;
  std::int32_t highlight = 0;
  std::int32_t scroll = 0;
  DipRect listRect;

  bool done = false;
  bool saved = false;

  float contentHeight = 0;
};

// Fills the choices and selections from what was read at open. readError is the
// text of the failure when the file could not be read: the defaults are shown, the
// error is displayed and saving is impossible.
void LoadSettingsModel(SettingsDialogState& state, const gamesettings::GameSettings& read,
                       const std::optional<std::wstring>& readError,
                       const std::vector<gamesettings::Resolution>& displayModes,
                       gamesettings::Resolution desktop);

// Adds the launcher section with the limit in force selected.
void LoadDownloadLimitModel(SettingsDialogState& state, std::int64_t current);
// Returns the limits offered: none, 1, 2, 5, 10, 25, 50 and 100 MB/s (MB = 2^20
// bytes, as the progress line counts), and current in its place when it is none of
// them.
std::vector<std::int64_t> DownloadLimitChoices(std::int64_t current);
// Returns the limit chosen when it differs from the one in force at open.
std::optional<std::int64_t> ChangedDownloadLimit(const SettingsDialogState& state);

// Returns the label of a resolution: "1920 x 1080", plus " (desktop)" for the
// desktop size.
std::wstring ResolutionLabel(gamesettings::Resolution size, gamesettings::Resolution desktop);
// Returns the label of a frame-rate limit: "Unlimited" for 0, else "144 FPS".
std::wstring FrameRateLabel(std::int32_t framesPerSecond);

// Returns whether the combo (ids 2 to 5, and 11) exists.
bool IsCombo(std::int32_t id);
// Returns whether the slider (ids 7, 8) exists.
bool IsSlider(std::int32_t id);
// Returns whether the element can be used now (the resolution combo only outside
// the borderless mode, Save only when the file was read).
bool IsElementEnabled(const SettingsDialogState& state, std::int32_t id);

// Returns the number of entries of a combo's list (0 for any other id).
std::int32_t ComboCount(const SettingsDialogState& state, std::int32_t comboId);
// Returns the selected index of a combo.
std::int32_t ComboSelection(const SettingsDialogState& state, std::int32_t comboId);
// Returns the labels of a combo's list.
const std::vector<std::wstring>& ComboLabels(const SettingsDialogState& state,
                                             std::int32_t comboId);
// Returns the label of the combo's selected entry; empty when the list is empty.
std::wstring ComboSelectedLabel(const SettingsDialogState& state, std::int32_t comboId);
// Selects an entry of a combo (clamped to its list) and recomputes whether the
// resolution combo is enabled.
void SelectComboEntry(SettingsDialogState& state, std::int32_t comboId, std::int32_t index);

// Returns a slider's value in percent, and its range.
std::int32_t SliderPercent(const SettingsDialogState& state, std::int32_t sliderId);
std::int32_t SliderMinimum(std::int32_t sliderId);
std::int32_t SliderMaximum(std::int32_t sliderId);
// Sets a slider's value in percent, clamped to its range.
void SetSliderPercent(SettingsDialogState& state, std::int32_t sliderId, std::int32_t percent);
// Returns where a slider's thumb stands, 0 to 1.
float SliderFraction(const SettingsDialogState& state, std::int32_t sliderId);

// Returns the text of the row label in front of an element ("Window mode").
std::wstring_view ElementLabel(std::int32_t id);
// Returns the element's accessible name, which follows the selection
// ("Resolution: 1920 x 1080 (desktop)", "Brightness 105 %").
std::wstring AccessibleName(const SettingsDialogState& state, std::int32_t id);
// Returns the UI Automation control type of an element.
std::int32_t ControlType(std::int32_t id);
// Returns the element's automation id: "Settings" + the id in decimal.
std::wstring AutomationId(std::int32_t id);

// Returns the record to save: the shown record with what the player changed.
// Controls left alone keep the file's exact values (a brightness of 1.234 stays
// 1.234 while it reads as 123 %), as does an unchanged resolution.
gamesettings::GameSettings ChosenSettings(const SettingsDialogState& state);

// The messages shown under the controls.
std::wstring ReadErrorText(std::wstring_view error);
std::wstring SaveErrorText(std::wstring_view error);

}  // namespace dl::ui
