// The game's settings files on disk: where they are, saving the settings record
// and writing the account API's address before each game start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/game_settings.h"

namespace dl::gamesettings {

// Returns the path of the game's user settings file, "GameUserSettings.ini",
// under userDataFolder or, when that is empty, the game's folder in the user's
// local application data.
std::wstring GameUserSettingsPath(const std::wstring& userDataFolder);
// Returns the path of the game's configuration file, "Game.ini", beside it.
std::wstring GameIniPath(const std::wstring& userDataFolder);

// Loads the user settings file as it is now, writes the fields of chosen that
// differ from old (see ApplyGameSettings) and saves it when anything was written.
// Returns the key names written. Throws std::out_of_range or fs::IoError; the file
// is then unchanged.
std::vector<std::wstring> SaveGameSettings(const std::wstring& path, const GameSettings& old,
                                           const GameSettings& chosen);

// Writes the account API's address, in double quotes, as ApiBaseUrl of the
// section DuskmerePlatform of the game's configuration file; saves only when it
// changed and returns whether it did. Throws std::invalid_argument("invalid API
// address") before touching the file, or fs::IoError.
bool SetGameApiAddress(const std::wstring& gameIniPath, std::wstring_view address);

}  // namespace dl::gamesettings
