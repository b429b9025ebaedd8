// "--settings-screenshot": the settings dialog rendered into a PNG file.
#pragma once

#include <windows.h>

#include "settings/window_options.h"

namespace dl::ui {

// Renders the game settings dialog into options.settingsScreenshot and prints
// whether the file was written. Returns the process exit code.
int RunSettingsScreenshot(HINSTANCE instance, const settings::WindowOptions& options);

}  // namespace dl::ui
