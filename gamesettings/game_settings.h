// The handful of the game's own settings the launcher shows and changes, mapped to
// the keys of the game's user settings file, and the value tables the settings
// dialog offers. Everything here works on an IniDocument; the file and display
// calls are in game_settings_files.h and display_modes.h.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/ini_document.h"

namespace dl::gamesettings {

inline constexpr std::wstring_view kMainSection = L"/Script/DuskmereAuth.DuskmereGameUserSettings";
inline constexpr std::wstring_view kScalabilitySection = L"ScalabilityGroups";
// The version of the user settings file whose keys the launcher understands.
inline constexpr std::int32_t kSettingsVersion = 5;

// The scalability keys, in the order they are written.
inline constexpr std::array<std::wstring_view, 11> kScalabilityKeys = {
    L"sg.ViewDistanceQuality",
    L"sg.AntiAliasingQuality",
    L"sg.PostProcessQuality",
    L"sg.ShadowQuality",
    L"sg.GlobalIlluminationQuality",
    L"sg.ReflectionQuality",
    L"sg.TextureQuality",
    L"sg.EffectsQuality",
    L"sg.FoliageQuality",
    L"sg.ShadingQuality",
    L"sg.LandscapeQuality",
};

// The engine's window modes, indexed by their value.
inline constexpr std::array<std::wstring_view, 3> kWindowModeNames = {
    L"Fullscreen", L"Borderless window (desktop resolution)", L"Window"};
// The quality presets, indexed by their value: 1 to 5 stand for scalability
// values, 0 lets the game detect them at its next start, 6 keeps what was set in
// the game.
inline constexpr std::array<std::wstring_view, 7> kQualityPresetNames = {
    L"Auto (detected at the next start)",
    L"Low",
    L"Medium",
    L"High",
    L"Epic",
    L"Cinematic",
    L"Custom (set in game)"};
inline constexpr std::int32_t kPresetAuto = 0;
inline constexpr std::int32_t kPresetCustom = 6;

struct GameSettings {
  std::int32_t windowMode = 1;
  // 0 when not set.
  std::int32_t resolutionX = 0;
  std::int32_t resolutionY = 0;
  bool vsync = true;
  // Frames per second; 0 = unlimited.
  std::int32_t frameRateLimit = 60;
  // 0 to 6, see kQualityPresetNames.
  std::int32_t qualityPreset = kPresetAuto;
  // 1.0 = neutral, 0.5 to 1.5.
  double brightness = 1.0;
  // 0 to 1.
  double masterVolume = 1.0;

  bool operator==(const GameSettings&) const = default;
};

struct Resolution {
  std::int32_t width = 0;
  std::int32_t height = 0;

  auto operator<=>(const Resolution&) const = default;
};

// Returns the settings of a user settings file; a file of another version than
// kSettingsVersion gives the defaults with the detected quality preset.
GameSettings ReadGameSettings(const IniDocument& document);
// Returns the quality preset (0 to 6) the scalability keys stand for.
std::int32_t DetectQualityPreset(const IniDocument& document);
// Returns the eleven scalability values of preset 1 to 5, in kScalabilityKeys
// order; throws std::out_of_range("preset") for any other preset.
std::array<std::int32_t, 11> PresetValues(std::int32_t preset);

// Validates chosen, then writes the fields that differ from old (the record shown
// to the user) and "Version"; returns the names of the keys written, in order.
// Throws std::out_of_range naming the bad field, before changing anything.
std::vector<std::wstring> ApplyGameSettings(IniDocument& document, const GameSettings& old,
                                            const GameSettings& chosen);

// Throws std::invalid_argument("invalid API address") unless the address can be
// written as one quoted INI value.
void ValidateGameApiAddress(std::wstring_view address);

// Returns the resolutions the settings dialog offers, ascending by width then
// height: the display's modes that fit the desktop (or standard sizes when none
// does) and the configured size even when it does not fit.
std::vector<Resolution> ResolutionChoices(const std::vector<Resolution>& modes, Resolution desktop,
                                          Resolution configured);
// Returns the frame-rate limits the settings dialog offers, with 0 (unlimited)
// last; a current value not in the standard list is added in its place.
std::vector<std::int32_t> FrameRateChoices(std::int32_t current);

}  // namespace dl::gamesettings
