/*
 * Finds the game's two settings files and runs the load, change and save cycle on them. Both save
 * functions load the file afresh, let the document code make the change in memory and write to
 * disk only if it reports something to write. A refused value throws before SaveIni is reached,
 * which is what keeps the file as it was.
 */
#include <windows.h>

#include <shlobj.h>

#include "gamesettings/game_settings_files.h"

#include "core/handle.h"
#include "fs/path.h"
#include "gamesettings/ini_file.h"

namespace dl::gamesettings {

namespace {

constexpr std::wstring_view kGameFolderName = L"\\DuskmereLegends";
constexpr std::wstring_view kConfigFolder = L"Saved\\Config\\Windows\\";

std::wstring SavedDataRoot(const std::wstring& userDataFolder) {
  if (!userDataFolder.empty()) return userDataFolder;
  UniqueCoTaskString localAppData;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, localAppData.Put()))) {
    return std::wstring(kGameFolderName);
  }
  return localAppData.Get() + std::wstring(kGameFolderName);
}

// The given folder replaces the game's whole folder, not just its parent, so the game's folder
// name is not added to it.
std::wstring ConfigFile(const std::wstring& userDataFolder, std::wstring_view name) {
  return fs::Join(SavedDataRoot(userDataFolder), std::wstring(kConfigFolder) + std::wstring(name));
}

}  // namespace

std::wstring GameUserSettingsPath(const std::wstring& userDataFolder) {
  return ConfigFile(userDataFolder, L"GameUserSettings.ini");
}

std::wstring GameIniPath(const std::wstring& userDataFolder) {
  return ConfigFile(userDataFolder, L"Game.ini");
}

std::vector<std::wstring> SaveGameSettings(const std::wstring& path, const GameSettings& old,
                                           const GameSettings& chosen) {
  IniDocument document = LoadIni(path);
  std::vector<std::wstring> written = ApplyGameSettings(document, old, chosen);
  if (!written.empty()) SaveIni(document, path);
  return written;
}

bool SetGameApiAddress(const std::wstring& gameIniPath, std::wstring_view address) {
  ValidateGameApiAddress(address);
  IniDocument document = LoadIni(gameIniPath);
  const std::wstring quoted = L"\"" + std::wstring(address) + L"\"";
  // The comparison includes the quotes, so the same address stored without them counts as a change
  // and is rewritten.
  const bool changed = SetIniValue(document, L"DuskmerePlatform", L"ApiBaseUrl", quoted);
  if (changed) SaveIni(document, gameIniPath);
  return changed;
}

}  // namespace dl::gamesettings
