/*
 * Fills the dialog state from the game's settings and turns the state back into settings to save.
 * Each combo keeps parallel lists of values and labels plus a selected index, and shared lookups
 * by element id let the same code read, count and change whichever combo is meant. Loading puts
 * the stored settings in first, since the lists and indexes are built from them. Indexes and
 * values recorded at load later serve to tell a real change from an untouched control. The
 * remaining functions derive enabled states, labels and accessibility data from the state or the
 * id.
 */
#include "ui/settings_dialog/settings_dialog_model.h"

#include <algorithm>
#include <cmath>

#include "ui/rules/update_texts.h"

namespace dl::ui {

using gamesettings::GameSettings;
using gamesettings::Resolution;

namespace {

// The mode in which the resolution combo is disabled.
constexpr std::int32_t kWindowModeBorderless = 1;

// A value that is not in the list yields 0, the first entry. An empty list yields 0 too, so
// callers must check for emptiness before using the index.
template <typename T>
std::int32_t IndexOf(const std::vector<T>& values, const T& value) {
  const auto it = std::find(values.begin(), values.end(), value);
  return it == values.end() ? 0 : static_cast<std::int32_t>(it - values.begin());
}

// Rounds rather than truncates, because binary fractions can fall just short: 0.29 * 100.0 is
// slightly below 29 and would be cut to 28.
std::int32_t RoundPercent(double fraction) {
  return static_cast<std::int32_t>(std::lround(fraction * 100.0));
}

// Appends to the lists without clearing them, as the resolution labels and presets also do, so the
// state must come in with these lists empty or entries would appear twice.
void LoadWindowModes(SettingsDialogState& state) {
  for (std::int32_t mode = 0;
       mode < static_cast<std::int32_t>(gamesettings::kWindowModeNames.size()); ++mode) {
    state.windowModes.push_back(mode);
    state.windowModeLabels.emplace_back(gamesettings::kWindowModeNames[mode]);
  }
  state.windowModeIndex = IndexOf(state.windowModes, state.shown.windowMode);
}

void LoadResolutions(SettingsDialogState& state, const std::vector<Resolution>& displayModes,
                     Resolution desktop) {
  // A width of 0 or less counts as no configured resolution; the desktop size is then preselected
  // below.
  const Resolution configured = state.shown.resolutionX > 0
                                    ? Resolution{state.shown.resolutionX, state.shown.resolutionY}
                                    : Resolution{};
  state.resolutions = gamesettings::ResolutionChoices(displayModes, desktop, configured);
  for (const Resolution& size : state.resolutions) {
    state.resolutionLabels.push_back(ResolutionLabel(size, desktop));
  }
  const Resolution selected = configured.width > 0 ? configured : desktop;
  state.resolutionIndex = IndexOf(state.resolutions, selected);
  // ChosenSettings compares against this index to see whether the player picked another size.
  state.initialResolutionIndex = state.resolutionIndex;
}

void LoadPresets(SettingsDialogState& state) {
  // "Custom" is offered only to keep what the game set; it cannot be chosen anew.
  const std::int32_t last = state.shown.qualityPreset == gamesettings::kPresetCustom
                                ? gamesettings::kPresetCustom
                                : gamesettings::kPresetCustom - 1;
  // The value equals its position in the name table, so the labels can be taken by index.
  for (std::int32_t preset = 0; preset <= last; ++preset) {
    state.presets.push_back(preset);
    state.presetLabels.emplace_back(gamesettings::kQualityPresetNames[preset]);
  }
  state.presetIndex = IndexOf(state.presets, state.shown.qualityPreset);
}

void LoadFrameRates(SettingsDialogState& state) {
  // The stored limit is passed in so that the choices can take it into account; it is then looked
  // up among them for the selection.
  state.frameRates = gamesettings::FrameRateChoices(state.shown.frameRateLimit);
  for (std::int32_t rate : state.frameRates) state.frameRateLabels.push_back(FrameRateLabel(rate));
  state.frameRateIndex = IndexOf(state.frameRates, state.shown.frameRateLimit);
}

// Must run again whenever the window mode may have changed; LoadSettingsModel and SelectComboEntry
// both do so.
void UpdateResolutionEnabled(SettingsDialogState& state) {
  state.resolutionEnabled = state.windowModes.empty() ||
                            state.windowModes[state.windowModeIndex] != kWindowModeBorderless;
}

// ComboLabels returns a reference, so its answer for other ids needs an object that outlives the
// call.
const std::vector<std::wstring> kNoLabels;

// Returns where a combo keeps its selected index (const or not); null for other ids.
template <typename State>
auto* SelectionSlot(State& state, std::int32_t comboId) {
  using Slot = decltype(&state.windowModeIndex);
  // Has to cover the same ids as ComboLabels: a combo with labels but no slot here could be shown
  // but not changed.
  switch (comboId) {
    case kSettingsWindowMode:
      return &state.windowModeIndex;
    case kSettingsResolution:
      return &state.resolutionIndex;
    case kSettingsQuality:
      return &state.presetIndex;
    case kSettingsFrameRate:
      return &state.frameRateIndex;
    case kSettingsDownloadLimit:
      return &state.downloadLimitIndex;
    default:
      // The null is typed because the deduced return type must be the same in every branch; a bare
      // nullptr would not compile.
      return Slot{nullptr};
  }
}

std::wstring Percent(std::int32_t value) { return std::to_wstring(value) + L" %"; }

}  // namespace

// After a read error the dialog shows default settings and the error text, and canSave keeps those
// defaults from being written over the game's file.
void LoadSettingsModel(SettingsDialogState& state, const GameSettings& read,
                       const std::optional<std::wstring>& readError,
                       const std::vector<Resolution>& displayModes, Resolution desktop) {
  state.shown = readError ? GameSettings{} : read;
  state.canSave = !readError;
  state.errorText = readError ? ReadErrorText(*readError) : std::wstring();
  LoadWindowModes(state);
  LoadResolutions(state, displayModes, desktop);
  LoadPresets(state);
  LoadFrameRates(state);
  state.vsync = state.shown.vsync;
  // Clamped because the file may hold a value outside what the slider can show.
  state.brightnessPercent = std::clamp(RoundPercent(state.shown.brightness), kBrightnessMinPercent,
                                       kBrightnessMaxPercent);
  state.volumePercent =
      std::clamp(RoundPercent(state.shown.masterVolume), kVolumeMinPercent, kVolumeMaxPercent);
  // Comes last because it reads the window modes and their selected index.
  UpdateResolutionEnabled(state);
}

// Call this only when the launcher's limit is to be offered, as it switches on the combo and,
// through IsElementEnabled, also Save. Unlike the other lists these are replaced, so a repeated
// call does not double them.
void LoadDownloadLimitModel(SettingsDialogState& state, std::int64_t current) {
  state.limitOffered = true;
  state.downloadLimits = DownloadLimitChoices(current);
  state.downloadLimitLabels.clear();
  for (std::int64_t limit : state.downloadLimits) {
    state.downloadLimitLabels.push_back(DownloadLimitLabel(limit));
  }
  // A negative limit is treated as 0, which is the first choice.
  state.downloadLimitIndex = IndexOf(state.downloadLimits, std::max<std::int64_t>(current, 0));
  state.initialDownloadLimitIndex = state.downloadLimitIndex;
}

// Returns the fixed steps in bytes in ascending order, with 0 first. A positive limit that is not
// among them is added, so that the current setting can be shown and kept.
std::vector<std::int64_t> DownloadLimitChoices(std::int64_t current) {
  constexpr std::int64_t kMiB = 1048576;
  std::vector<std::int64_t> limits = {0,         kMiB,      2 * kMiB,  5 * kMiB,
                                      10 * kMiB, 25 * kMiB, 50 * kMiB, 100 * kMiB};
  if (current > 0 && std::find(limits.begin(), limits.end(), current) == limits.end()) {
    // The insertion keeps the order: 3 MiB (3145728) goes between 2 and 5 MiB. The search starts
    // after the 0, which therefore stays at the front.
    limits.insert(std::upper_bound(limits.begin() + 1, limits.end(), current), current);
  }
  return limits;
}

// Compares indexes, so choosing another limit and then going back counts as unchanged. The
// optional is needed because 0 is itself a limit that can be chosen.
std::optional<std::int64_t> ChangedDownloadLimit(const SettingsDialogState& state) {
  if (!state.limitOffered || state.downloadLimits.empty() ||
      state.downloadLimitIndex == state.initialDownloadLimitIndex) {
    return std::nullopt;
  }
  return state.downloadLimits[state.downloadLimitIndex];
}

std::wstring ResolutionLabel(Resolution size, Resolution desktop) {
  std::wstring label = std::to_wstring(size.width) + L" x " + std::to_wstring(size.height);
  // For example "1920 x 1080 (desktop)" when the desktop has that size.
  if (size == desktop) label += L" (desktop)";
  return label;
}

std::wstring FrameRateLabel(std::int32_t framesPerSecond) {
  return framesPerSecond == 0 ? L"Unlimited" : std::to_wstring(framesPerSecond) + L" FPS";
}

bool IsCombo(std::int32_t id) {
  // The range test relies on the ids from window mode to frame rate being consecutive with only
  // combos among them; the download limit lies apart and is tested by itself.
  return (id >= kSettingsWindowMode && id <= kSettingsFrameRate) || id == kSettingsDownloadLimit;
}

bool IsSlider(std::int32_t id) { return id == kSettingsBrightness || id == kSettingsVolume; }

bool IsElementEnabled(const SettingsDialogState& state, std::int32_t id) {
  if (id == kSettingsResolution) return state.resolutionEnabled;
  // The launcher's own setting can be saved even when the game's file cannot.
  if (id == kSettingsSave) return state.canSave || state.limitOffered;
  if (id == kSettingsDownloadLimit) return state.limitOffered;
  // Ids outside the range, such as that of an empty spot, count as disabled, which lets callers
  // pass on an unchecked id.
  return id >= kSettingsFirstId && id <= kSettingsLastId;
}

std::int32_t ComboCount(const SettingsDialogState& state, std::int32_t comboId) {
  return static_cast<std::int32_t>(ComboLabels(state, comboId).size());
}

// Gives 0 for an id that is no combo, the same as for a first entry, so check IsCombo where the
// difference matters.
std::int32_t ComboSelection(const SettingsDialogState& state, std::int32_t comboId) {
  const std::int32_t* slot = SelectionSlot(state, comboId);
  return slot ? *slot : 0;
}

const std::vector<std::wstring>& ComboLabels(const SettingsDialogState& state,
                                             std::int32_t comboId) {
  switch (comboId) {
    case kSettingsWindowMode:
      return state.windowModeLabels;
    case kSettingsResolution:
      return state.resolutionLabels;
    case kSettingsQuality:
      return state.presetLabels;
    case kSettingsFrameRate:
      return state.frameRateLabels;
    case kSettingsDownloadLimit:
      return state.downloadLimitLabels;
    default:
      return kNoLabels;
  }
}

std::wstring ComboSelectedLabel(const SettingsDialogState& state, std::int32_t comboId) {
  const auto& labels = ComboLabels(state, comboId);
  const std::int32_t index = ComboSelection(state, comboId);
  // The check matters for an empty list, where the index is 0 but there is no label 0; the result
  // is then an empty text.
  return index >= 0 && index < static_cast<std::int32_t>(labels.size()) ? labels[index]
                                                                        : std::wstring();
}

// Accepts an index beyond either end and clamps it, which the arrow key steps depend on: in a list
// of 4, index 4 becomes 3.
void SelectComboEntry(SettingsDialogState& state, std::int32_t comboId, std::int32_t index) {
  std::int32_t* slot = SelectionSlot(state, comboId);
  const std::int32_t count = ComboCount(state, comboId);
  // Without entries the upper bound would be -1, and std::clamp requires it not to be below the
  // lower one.
  if (slot == nullptr || count == 0) return;
  *slot = std::clamp(index, 0, count - 1);
  // Choosing a window mode can lock or free the resolution, so the flag is refreshed at once.
  UpdateResolutionEnabled(state);
}

// Any id other than brightness reads the volume, so callers test IsSlider first; the minimum and
// maximum below work the same way.
std::int32_t SliderPercent(const SettingsDialogState& state, std::int32_t sliderId) {
  return sliderId == kSettingsBrightness ? state.brightnessPercent : state.volumePercent;
}

std::int32_t SliderMinimum(std::int32_t sliderId) {
  return sliderId == kSettingsBrightness ? kBrightnessMinPercent : kVolumeMinPercent;
}

std::int32_t SliderMaximum(std::int32_t sliderId) {
  return sliderId == kSettingsBrightness ? kBrightnessMaxPercent : kVolumeMaxPercent;
}

// Limits the value to the slider's own range, so key steps and pointer positions need no check
// before the call. Other ids change nothing.
void SetSliderPercent(SettingsDialogState& state, std::int32_t sliderId, std::int32_t percent) {
  const std::int32_t value = std::clamp(percent, SliderMinimum(sliderId), SliderMaximum(sliderId));
  if (sliderId == kSettingsBrightness) state.brightnessPercent = value;
  if (sliderId == kSettingsVolume) state.volumePercent = value;
}

// Gives the position between the minimum and the maximum, from 0 to 1: on a range of 50 to 150, a
// value of 100 gives 50 / 100 = 0.5. The two bounds must differ.
float SliderFraction(const SettingsDialogState& state, std::int32_t sliderId) {
  const float range = static_cast<float>(SliderMaximum(sliderId) - SliderMinimum(sliderId));
  return static_cast<float>(SliderPercent(state, sliderId) - SliderMinimum(sliderId)) / range;
}

std::wstring_view ElementLabel(std::int32_t id) {
  switch (id) {
    case kSettingsWindowMode:
      return L"Window mode";
    case kSettingsResolution:
      return L"Resolution";
    case kSettingsQuality:
      return L"Graphics quality";
    case kSettingsFrameRate:
      return L"Frame rate limit";
    case kSettingsVsync:
      return L"Vertical sync";
    case kSettingsBrightness:
      return L"Brightness";
    case kSettingsVolume:
      return L"Master volume";
    case kSettingsDownloadLimit:
      return L"Download limit";
    // Buttons have no label beside them; AccessibleName supplies their names.
    default:
      return L"";
  }
}

// The name carries the current value as well, for example "Vertical sync: on" or "Master volume 80
// %", so it has to be built anew after a change.
std::wstring AccessibleName(const SettingsDialogState& state, std::int32_t id) {
  switch (id) {
    case kSettingsClose:
      return L"Close";
    case kSettingsCancel:
      return L"Cancel";
    case kSettingsSave:
      return L"Save";
    case kSettingsVsync:
      return std::wstring(ElementLabel(id)) + (state.vsync ? L": on" : L": off");
    case kSettingsBrightness:
    case kSettingsVolume:
      return std::wstring(ElementLabel(id)) + L" " + Percent(SliderPercent(state, id));
    default:
      if (IsCombo(id))
        return std::wstring(ElementLabel(id)) + L": " + ComboSelectedLabel(state, id);
      return L"";
  }
}

std::int32_t ControlType(std::int32_t id) {
  if (IsCombo(id)) return kControlTypeComboBox;
  if (id == kSettingsVsync) return kControlTypeCheckBox;
  if (IsSlider(id)) return kControlTypeSlider;
  // Whatever is no combo, check box or slider is reported as a button, including an unknown id.
  return kControlTypeButton;
}

// Built from the numeric id, so renumbering the elements changes what automation clients look for:
// id 3 gives "Settings3".
std::wstring AutomationId(std::int32_t id) { return L"Settings" + std::to_wstring(id); }

// Starts from the settings as shown, so fields the dialog has no control for are carried over
// unchanged.
GameSettings ChosenSettings(const SettingsDialogState& state) {
  GameSettings chosen = state.shown;
  if (!state.windowModes.empty()) chosen.windowMode = state.windowModes[state.windowModeIndex];
  // Written only when the selection moved. If no resolution was configured, the desktop size is
  // merely preselected, and saving must not turn that into a fixed size.
  if (state.resolutionIndex != state.initialResolutionIndex && !state.resolutions.empty()) {
    chosen.resolutionX = state.resolutions[state.resolutionIndex].width;
    chosen.resolutionY = state.resolutions[state.resolutionIndex].height;
  }
  chosen.vsync = state.vsync;
  if (!state.frameRates.empty()) chosen.frameRateLimit = state.frameRates[state.frameRateIndex];
  if (!state.presets.empty()) chosen.qualityPreset = state.presets[state.presetIndex];
  // Keeps the exact stored number while the slider stands at its rounded value: 0.333 rounds to
  // 33, and a slider at 33 leaves 0.333 instead of writing 0.33.
  if (state.brightnessPercent != RoundPercent(state.shown.brightness)) {
    // The divisor must be a floating-point number: 85 / 100.0 is 0.85, where whole-number division
    // would give 0.
    chosen.brightness = state.brightnessPercent / 100.0;
  }
  if (state.volumePercent != RoundPercent(state.shown.masterVolume)) {
    chosen.masterVolume = state.volumePercent / 100.0;
  }
  return chosen;
}

std::wstring ReadErrorText(std::wstring_view error) {
  return L"The current settings could not be read: " + std::wstring(error);
}

std::wstring SaveErrorText(std::wstring_view error) {
  return L"The settings could not be saved: " + std::wstring(error);
}

}  // namespace dl::ui
