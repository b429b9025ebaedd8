// What the settings dialog tests open: a display with a desktop of 1920 x 1080 and
// its modes, a text measure that stands in for DirectWrite (19 DIPs per line of
// up to 60 characters) and the dialog state built from a settings file's bytes.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/game_settings.h"
#include "gamesettings/ini_document.h"
#include "ui/settings_dialog/settings_dialog_layout.h"
#include "ui/settings_dialog/settings_dialog_model.h"

namespace dl::testing {

inline constexpr gamesettings::Resolution kDesktop = {1920, 1080};

// Modes as a display reports them: repeated per refresh rate, unsorted, with sizes
// too small to offer and one larger than the desktop.
inline std::vector<gamesettings::Resolution> SampleDisplayModes() {
  return {{1920, 1080}, {800, 600},   {1280, 720},  {1920, 1080}, {1600, 900}, {1366, 768},
          {1024, 768},  {2560, 1440}, {1280, 1024}, {1680, 1050}, {1440, 900}, {1280, 800},
          {1360, 768},  {1280, 960},  {1600, 1024}, {1152, 864},  {1920, 1080}};
}

// Returns the height of a text in the dialog's text box: 19 DIPs per started line
// of 60 characters.
inline float SampleMeasure(std::wstring_view text) {
  return 19.0f * std::ceil(static_cast<float>(text.size()) / 60.0f);
}

// Returns the dialog state for a settings file's bytes, or for a file that could
// not be read when readError is given.
inline ui::SettingsDialogState SampleState(
    std::string_view fileBytes, const std::optional<std::wstring>& readError = std::nullopt,
    const std::vector<gamesettings::Resolution>& modes = SampleDisplayModes()) {
  ui::SettingsDialogState state;
  state.settingsPath = L"C:\\Saved\\Config\\Windows\\GameUserSettings.ini";
  const gamesettings::GameSettings read =
      gamesettings::ReadGameSettings(gamesettings::ParseIni(fileBytes));
  ui::LoadSettingsModel(state, read, readError, modes, kDesktop);
  return state;
}

}  // namespace dl::testing
