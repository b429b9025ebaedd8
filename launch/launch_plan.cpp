/*
 * Turns an installed release and the launcher's settings into a complete plan. It resolves the
 * executable under the game folder and stops if the file is missing, then gathers the arguments in
 * a fixed order: the release's own, the user data folder, the extra ones and the grant switch. The
 * executable's name decides between pipe and standard input, so the switch and the plan's fields
 * must be set together.
 */
#include "launch/launch_plan.h"

#include <windows.h>

#include <bcrypt.h>

#include <system_error>

#include "core/errors.h"
#include "fs/file_system.h"
#include "fs/final_path.h"
#include "launch/launch_rules.h"
#include "release/release_paths.h"
#include "text/encoding.h"

namespace dl::launch {

namespace {

void RequireNoControlCharacters(const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    if (ContainsControlCharacter(argument)) {
      throw UpdateError("MANIFEST_PATH_INVALID", "a launch argument contains a control character");
    }
  }
}

// Adds no quotes: an argument that contains blanks must bring its own, as the one from
// UserDirArgument does.
std::wstring JoinWithBlanks(const std::vector<std::wstring>& arguments) {
  std::wstring joined;
  for (const std::wstring& argument : arguments) {
    if (!joined.empty()) joined += L' ';
    joined += argument;
  }
  return joined;
}

}  // namespace

std::wstring NewGrantPipeName() {
  unsigned char random[16] = {};
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
  }
  // The 16 bytes become 32 hex digits, the form that IsGrantPipeName demands when the pipe is
  // created.
  std::wstring name = GrantPipeName(random);
  ::SecureZeroMemory(random, sizeof(random));
  return name;
}

LaunchPlan BuildLaunchPlan(const engine::InstalledRelease& installedRelease,
                           const std::wstring& gameFolder,
                           const std::vector<std::wstring>& extraArguments,
                           const std::wstring& userDataFolder, bool withGrant) {
  const release::LaunchCommand& launch = installedRelease.manifest.launch;
  LaunchPlan plan;
  plan.gameFolder = fs::FullFolderPath(gameFolder);
  plan.executablePath = release::ResolveReleasePath(plan.gameFolder, launch.executable);
  if (!fs::IsFile(plan.executablePath)) {
    throw UpdateError("LAUNCH_EXECUTABLE_MISSING", "'" + text::Utf16ToUtf8(launch.executable) +
                                                       "' is missing; run Verify files");
  }

  std::vector<std::wstring> arguments = launch.arguments;
  if (!userDataFolder.empty()) arguments.push_back(UserDirArgument(fs::FullPath(userDataFolder)));
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  // Checked after all outside text has been added and before joining; the grant switch that
  // follows holds only fixed text and hex digits.
  RequireNoControlCharacters(arguments);

  if (withGrant) {
    if (IsBootstrapExecutable(plan.executablePath)) {
      // The same name goes into the plan, from which StartGame creates the pipe, and into the
      // argument that tells the program where to connect.
      plan.pipeName = NewGrantPipeName();
      arguments.push_back(L"-LauncherGrant=pipe:" + plan.pipeName);
    } else {
      plan.grantOverStdin = true;
      arguments.push_back(L"-LauncherGrant=stdin");
    }
  }
  plan.arguments = JoinWithBlanks(arguments);
  plan.workingDirectory = fs::Parent(plan.executablePath);
  return plan;
}

}  // namespace dl::launch
