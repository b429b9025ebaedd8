/*
 * Reads a GameSettings record out of an IniDocument tolerantly and writes one back strictly:
 * brightness outside its range in the file is clamped, while the same number in a chosen record
 * throws. ApplyGameSettings works on the difference between two records, so settings the user left
 * alone keep their text in the document. PresetValues is the table shared by both directions:
 * ApplyGameSettings writes its numbers, and DetectQualityPreset recognises a preset by comparing
 * with them. Nothing is kept between calls, and loading and saving the document is left to the
 * caller.
 */
#include "gamesettings/game_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include "gamesettings/ini_values.h"
#include "text/numbers.h"
#include "text/strings.h"

namespace dl::gamesettings {

namespace {

constexpr std::int32_t kMaxResolution = 16384;
constexpr std::int32_t kMaxFrameRate = 480;
constexpr std::int32_t kMinFrameRate = 30;
// Changes of brightness and volume below this are slider noise, not a choice.
constexpr double kDoubleTolerance = 1e-6;

std::optional<std::wstring> MainValue(const IniDocument& document, std::wstring_view key) {
  return GetIniValue(document, kMainSection, key);
}

// Treats infinity and NaN as a missing value, because std::clamp returns NaN unchanged and the
// setting would then hold it.
std::optional<double> FiniteNumber(const IniDocument& document, std::wstring_view key) {
  const std::optional<double> number = ReadIniNumber(MainValue(document, key));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Rounds to the nearest integer, ties to even, saturating at the 32-bit range so
// that an absurd value in the file cannot overflow.
std::int32_t RoundHalfToEven(double value) {
  // The fraction is measured from the floor, so it is never negative: 59.5 has the odd floor 59
  // and goes up to 60, 60.5 has the even floor 60 and stays there, and -2.5 has the floor -3 and
  // becomes -2.
  const double floor = std::floor(value);
  const double fraction = value - floor;
  double rounded = floor;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1;
  // The limits are compared as doubles before the cast, since converting a double outside the
  // 32-bit range to an integer is undefined behaviour.
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

// A missing or unreadable version compares unequal, so such a file is handled like one of another
// version.
bool IsSettingsVersion(const IniDocument& document) {
  return ReadIniInteger(MainValue(document, L"Version")) == kSettingsVersion;
}

void Validate(const GameSettings& chosen) {
  // The cast turns a negative number into a huge one, so one comparison covers both ends of the
  // range: -1 becomes 4294967295 and fails.
  const auto unsignedValue = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
  if (unsignedValue(chosen.windowMode) > 2) throw std::out_of_range("window mode");
  // Width and height must be both zero (not set) or both non-zero; 1920 x 0 is refused.
  if (unsignedValue(chosen.resolutionX) > kMaxResolution ||
      unsignedValue(chosen.resolutionY) > kMaxResolution ||
      (chosen.resolutionX == 0) != (chosen.resolutionY == 0)) {
    throw std::out_of_range("resolution");
  }
  // Accepts 0 for unlimited and 30 to 480; 1 to 29 is refused.
  if (unsignedValue(chosen.frameRateLimit) > kMaxFrameRate ||
      (chosen.frameRateLimit >= 1 && chosen.frameRateLimit < kMinFrameRate)) {
    throw std::out_of_range("frame rate limit");
  }
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(chosen.brightness >= 0.5 && chosen.brightness <= 1.5)) {
    throw std::out_of_range("brightness");
  }
  if (!(chosen.masterVolume >= 0.0 && chosen.masterVolume <= 1.0)) {
    throw std::out_of_range("master volume");
  }
  // Checked here rather than when the preset's values are looked up, so that a
  // bad preset cannot leave the document half written.
  if (chosen.qualityPreset < kPresetAuto || chosen.qualityPreset > kPresetCustom) {
    throw std::out_of_range("preset");
  }
}

// Collects the writes of one ApplyGameSettings call with the names written.
class SettingsWriter {
 public:
  // Keeps a reference, so the document must outlive the writer.
  explicit SettingsWriter(IniDocument& document) : document_(document) {}

  // Records the key even when the document already held this value, because the result of
  // SetIniValue is not used. The returned names therefore mean "written", not "changed".
  void Set(std::wstring_view section, std::wstring_view key, const std::wstring& value) {
    SetIniValue(document_, section, key, value);
    written_.emplace_back(key);
  }
  void SetMain(std::wstring_view key, const std::wstring& value) { Set(kMainSection, key, value); }

  // Moves the list out, so it has to be the last call; WroteAnything means nothing after it.
  std::vector<std::wstring> Take() { return std::move(written_); }
  bool WroteAnything() const { return !written_.empty(); }

 private:
  IniDocument& document_;
  std::vector<std::wstring> written_;
};

std::wstring Fixed6(double value) { return std::wstring(text::FormatFixed(value, 6)); }

}  // namespace

// Each value is the preset less one, except that shadows and global illumination do not go below
// 1. Preset 1 gives 0 with those two at 1, preset 2 gives 1 throughout and preset 5 gives 4
// throughout. The five results differ, so DetectQualityPreset can match at most one of them.
std::array<std::int32_t, 11> PresetValues(std::int32_t preset) {
  if (preset < 1 || preset > 5) throw std::out_of_range("preset");
  std::array<std::int32_t, 11> values;
  for (std::size_t i = 0; i < kScalabilityKeys.size(); ++i) {
    const bool lightingKey = kScalabilityKeys[i] == L"sg.ShadowQuality" ||
                             kScalabilityKeys[i] == L"sg.GlobalIlluminationQuality";
    values[i] = lightingKey && preset <= 2 ? 1 : preset - 1;
  }
  return values;
}

std::int32_t DetectQualityPreset(const IniDocument& document) {
  std::array<std::optional<std::int32_t>, 11> values;
  bool anyPresent = false;
  for (std::size_t i = 0; i < kScalabilityKeys.size(); ++i) {
    values[i] = ReadIniInteger(GetIniValue(document, kScalabilitySection, kScalabilityKeys[i]));
    anyPresent = anyPresent || values[i].has_value();
  }
  if (!anyPresent) return kPresetAuto;
  // Only an explicit false counts here; a missing key goes on to the comparison. The version must
  // match as well, since the flag is trusted only in a file whose keys are understood.
  if (ReadIniBool(MainValue(document, L"bFirstLaunchDetectionDone")) == false &&
      IsSettingsVersion(document)) {
    return kPresetAuto;
  }
  for (std::int32_t preset = 1; preset <= 5; ++preset) {
    const std::array<std::int32_t, 11> expected = PresetValues(preset);
    if (std::equal(values.begin(), values.end(), expected.begin(),
                   [](const std::optional<std::int32_t>& value, std::int32_t wanted) {
                     // An absent or unreadable key equals no number, so a file with only some of
                     // the eleven keys ends up as custom.
                     return value == wanted;
                   })) {
      return preset;
    }
  }
  return kPresetCustom;
}

GameSettings ReadGameSettings(const IniDocument& document) {
  GameSettings settings;
  // Comes before the version check so that a file of another version still reports its preset.
  settings.qualityPreset = DetectQualityPreset(document);
  if (!IsSettingsVersion(document)) return settings;

  const std::optional<std::int32_t> mode = ReadIniInteger(MainValue(document, L"FullscreenMode"));
  if (mode && *mode >= 0 && *mode <= 2) settings.windowMode = *mode;

  const std::optional<std::int32_t> x = ReadIniInteger(MainValue(document, L"ResolutionSizeX"));
  const std::optional<std::int32_t> y = ReadIniInteger(MainValue(document, L"ResolutionSizeY"));
  // Each side is read on its own, and a missing, zero or negative one becomes 0, meaning not set.
  settings.resolutionX = x && *x > 0 ? *x : 0;
  settings.resolutionY = y && *y > 0 ? *y : 0;

  if (const std::optional<double> limit = FiniteNumber(document, L"FrameRateLimit")) {
    // A negative limit becomes 0, which is unlimited; 59.94 becomes 60.
    settings.frameRateLimit = RoundHalfToEven(std::max(*limit, 0.0));
  }
  settings.vsync = ReadIniBool(MainValue(document, L"bUseVSync")).value_or(true);
  if (const std::optional<double> brightness = FiniteNumber(document, L"Brightness")) {
    settings.brightness = std::clamp(*brightness, 0.5, 1.5);
  }
  if (const std::optional<double> volume = FiniteNumber(document, L"MasterVolume")) {
    settings.masterVolume = std::clamp(*volume, 0.0, 1.0);
  }
  return settings;
}

std::vector<std::wstring> ApplyGameSettings(IniDocument& document, const GameSettings& old,
                                            const GameSettings& chosen) {
  // Has to run before the first write, as the writes below go straight into the document.
  Validate(chosen);
  SettingsWriter writer(document);
  if (chosen.windowMode != old.windowMode) {
    const std::wstring mode = std::to_wstring(chosen.windowMode);
    writer.SetMain(L"FullscreenMode", mode);
    writer.SetMain(L"LastConfirmedFullscreenMode", mode);
  }
  // Going back to "not set" writes nothing, so the sizes already in the document stay.
  if ((chosen.resolutionX != old.resolutionX || chosen.resolutionY != old.resolutionY) &&
      chosen.resolutionX > 0) {
    const std::wstring x = std::to_wstring(chosen.resolutionX);
    const std::wstring y = std::to_wstring(chosen.resolutionY);
    writer.SetMain(L"ResolutionSizeX", x);
    writer.SetMain(L"ResolutionSizeY", y);
    writer.SetMain(L"LastUserConfirmedResolutionSizeX", x);
    writer.SetMain(L"LastUserConfirmedResolutionSizeY", y);
  }
  if (chosen.vsync != old.vsync) writer.SetMain(L"bUseVSync", chosen.vsync ? L"True" : L"False");
  if (chosen.frameRateLimit != old.frameRateLimit) {
    writer.SetMain(L"FrameRateLimit", Fixed6(chosen.frameRateLimit));
  }
  if (std::fabs(chosen.brightness - old.brightness) > kDoubleTolerance) {
    writer.SetMain(L"Brightness", Fixed6(chosen.brightness));
  }
  if (std::fabs(chosen.masterVolume - old.masterVolume) > kDoubleTolerance) {
    writer.SetMain(L"MasterVolume", Fixed6(chosen.masterVolume));
  }
  if (chosen.qualityPreset != old.qualityPreset && chosen.qualityPreset != kPresetCustom) {
    if (chosen.qualityPreset == kPresetAuto) {
      // The scalability values are left as they are; the False flag alone makes
      // DetectQualityPreset report auto.
      writer.SetMain(L"bFirstLaunchDetectionDone", L"False");
    } else {
      const std::array<std::int32_t, 11> values = PresetValues(chosen.qualityPreset);
      for (std::size_t i = 0; i < kScalabilityKeys.size(); ++i) {
        writer.Set(kScalabilitySection, kScalabilityKeys[i], std::to_wstring(values[i]));
      }
      // Without this, a False left from an earlier choice of auto would hide the preset just
      // written.
      writer.SetMain(L"bFirstLaunchDetectionDone", L"True");
    }
  }
  // Marks the file as one ReadGameSettings will read in full. It is skipped when nothing else was
  // written, so an unchanged record returns an empty list.
  if (writer.WroteAnything()) writer.SetMain(L"Version", std::to_wstring(kSettingsVersion));
  return writer.Take();
}

void ValidateGameApiAddress(std::wstring_view address) {
  // A quote would end the quoted value early and a line break would split the line.
  if (text::Trim(address).empty() || address.find_first_of(L"\"\r\n") != std::wstring_view::npos) {
    throw std::invalid_argument("invalid API address");
  }
}

std::vector<Resolution> ResolutionChoices(const std::vector<Resolution>& modes, Resolution desktop,
                                          Resolution configured) {
  // The set drops duplicate modes and keeps the order by width, then height.
  std::set<Resolution> choices;
  for (const Resolution& mode : modes) {
    if (mode.width >= 1024 && mode.height >= 720 && mode.width <= desktop.width &&
        mode.height <= desktop.height) {
      choices.insert(mode);
    }
  }
  if (choices.empty()) {
    constexpr Resolution kStandardSizes[] = {{1280, 720},  {1366, 768},  {1600, 900}, {1920, 1080},
                                             {2560, 1440}, {3440, 1440}, {3840, 2160}};
    for (const Resolution& size : kStandardSizes) {
      if (size.width <= desktop.width && size.height <= desktop.height) choices.insert(size);
    }
    // Keeps the list from being empty and covers a desktop of an unlisted size: 1280 x 1024 gives
    // 1280 x 720 and 1280 x 1024.
    choices.insert(desktop);
  }
  if (configured.width > 0 && configured.height > 0) choices.insert(configured);
  return {choices.begin(), choices.end()};
}

std::vector<std::int32_t> FrameRateChoices(std::int32_t current) {
  std::vector<std::int32_t> choices = {30, 60, 75, 90, 120, 144, 165, 240, 0};
  if (std::find(choices.begin(), choices.end(), current) == choices.end()) {
    choices.push_back(current);
    // Unlimited (0) sorts as the largest so that it stays last.
    const auto sortKey = [](std::int32_t value) {
      return value == 0 ? std::numeric_limits<std::int64_t>::max() : std::int64_t{value};
    };
    std::sort(choices.begin(), choices.end(),
              [&](std::int32_t a, std::int32_t b) { return sortKey(a) < sortKey(b); });
  }
  return choices;
}

}  // namespace dl::gamesettings
