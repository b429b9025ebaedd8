#include <windows.h>

#include "gamesettings/display_modes.h"

namespace dl::gamesettings {

namespace {

// Bounds the walk should a driver keep answering; the dialog needs far fewer.
constexpr DWORD kMaxModes = 4096;

bool ReadMode(DWORD index, DEVMODEW& mode) {
  mode = {};
  mode.dmSize = sizeof(mode);
  // A null device name means the primary display.
  return ::EnumDisplaySettingsW(nullptr, index, &mode) != FALSE;
}

Resolution SizeOf(const DEVMODEW& mode) {
  return {static_cast<std::int32_t>(mode.dmPelsWidth),
          static_cast<std::int32_t>(mode.dmPelsHeight)};
}

}  // namespace

Resolution DesktopResolution() {
  DEVMODEW mode;
  if (ReadMode(ENUM_CURRENT_SETTINGS, mode) && mode.dmPelsWidth != 0) return SizeOf(mode);
  return {1920, 1080};
}

std::vector<Resolution> DisplayModes() {
  std::vector<Resolution> modes;
  DEVMODEW mode;
  for (DWORD index = 0; index < kMaxModes && ReadMode(index, mode); ++index) {
    modes.push_back(SizeOf(mode));
  }
  return modes;
}

}  // namespace dl::gamesettings
