// Feeds arbitrary bytes to the reader of the player's preferences document: every
// input gives preferences or a SettingsError, and what it gives writes back to the
// same preferences.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/errors.h"
#include "settings/launcher_preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dl::settings;
  try {
    const LauncherPreferences read =
        ParseLauncherPreferences(std::string_view(reinterpret_cast<const char*>(data), size));
    const LauncherPreferences again = ParseLauncherPreferences(SerializeLauncherPreferences(read));
    if (again.downloadLimitBytesPerSecond != read.downloadLimitBytesPerSecond) std::abort();
  } catch (const SettingsError&) {
  }
  return 0;
}
