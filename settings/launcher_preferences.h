// The player's own launcher preferences, kept per Windows user and install folder in
// a small document beside the stored sign-in (the user data folder's "Launcher"
// folder), not in launcher.json, which is the publisher's. Today it holds the
// download limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/launcher_settings.h"

namespace dl::settings {

inline constexpr char kPreferencesFormat[] = "duskmere-launcher-preferences-v1";

struct LauncherPreferences {
  // Bytes per second, 0 for no limit; none when the player never chose one (the
  // publisher's default then applies).
  std::optional<std::int64_t> downloadLimitBytesPerSecond;
};

// Returns the preferences of a document; throws SettingsError for a document that
// is not JSON, has another format tag or a limit that is no whole number of 0 or
// more.
LauncherPreferences ParseLauncherPreferences(std::string_view bytes);
// Returns the document of the preferences.
std::string SerializeLauncherPreferences(const LauncherPreferences& preferences);

// Returns the limit in force: the player's choice, else the publisher's default.
std::int64_t EffectiveDownloadLimit(const LauncherSettings& settings,
                                    const LauncherPreferences& preferences);

// Returns the document's path: the user data folder (the install folder's
// "UserData" when the setting is empty), "Launcher", then "preferences-" + 16 hex
// digits of a hash of the current user's SID and the install folder's full path +
// ".json", so that neither another Windows user nor another install folder sharing
// the user data folder reads it.
std::wstring LauncherPreferencesPath(const std::wstring& installFolder,
                                     const std::wstring& userDataFolder);
// Returns the preferences stored at path; nothing chosen when there is no file or it
// cannot be read or understood (it is then replaced by the next save).
LauncherPreferences LoadLauncherPreferences(const std::wstring& path);
// Replaces the document at path atomically, creating its folder; throws fs::IoError.
void SaveLauncherPreferences(const std::wstring& path, const LauncherPreferences& preferences);

}  // namespace dl::settings
