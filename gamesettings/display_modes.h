// The primary display's current size and modes, for the resolutions the settings
// dialog offers (see ResolutionChoices).
#pragma once

#include <vector>

#include "gamesettings/game_settings.h"

namespace dl::gamesettings {

// Returns the primary display's current size in pixels; 1920 x 1080 when the
// system cannot tell.
Resolution DesktopResolution();
// Returns the size of every mode of the primary display, duplicates included (a
// mode is listed once per colour depth and refresh rate), at most 4096.
std::vector<Resolution> DisplayModes();

}  // namespace dl::gamesettings
