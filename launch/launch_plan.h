// The launch plan: which program the launcher starts for the installed game, from
// which folder, with which arguments, and how the launch grant will reach it.
#pragma once

#include <string>
#include <vector>

#include "engine/install_store.h"

namespace dl::launch {

// Everything StartGame needs to start the game.
struct LaunchPlan {
  std::wstring executablePath;    // absolute path of the game executable
  std::wstring workingDirectory;  // the folder that contains the executable
  std::wstring arguments;         // all arguments joined by single blanks
  bool grantOverStdin = false;    // the grant goes through standard input
  std::wstring pipeName;          // grant pipe name without "\\.\pipe\"; empty without a pipe
  std::wstring gameFolder;        // absolute game folder; the pipe's client must run inside it
};

// Builds the plan from the release's launch command, the user data folder (may be
// empty) and launcher.json's extra arguments. With withGrant the last argument is
// "-LauncherGrant=pipe:" + a fresh pipe name for start_protected_game.exe, else
// "-LauncherGrant=stdin". Throws UpdateError LAUNCH_EXECUTABLE_MISSING or
// MANIFEST_PATH_INVALID, and std::system_error "BCryptGenRandom"; starts nothing.
LaunchPlan BuildLaunchPlan(const engine::InstalledRelease& installedRelease,
                           const std::wstring& gameFolder,
                           const std::vector<std::wstring>& extraArguments,
                           const std::wstring& userDataFolder, bool withGrant);

// Returns a fresh grant pipe name from 16 bytes of the system-preferred random
// generator; throws std::system_error "BCryptGenRandom".
std::wstring NewGrantPipeName();

}  // namespace dl::launch
