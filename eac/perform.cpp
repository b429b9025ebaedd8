/*
 * Carries out an install or repair from start to finish and turns the result into an Outcome.
 * RunSetup finds the setup next to the launch executable, has it checked, runs it and then asks
 * for the service state again. PerformWithin wraps it and converts exceptions, letting only
 * Cancelled through. The checked file stays open from the check until the run, which is what ties
 * the two together.
 */
#include "eac/perform.h"

#include "fs/file_system.h"
#include "release/release_paths.h"

namespace dl::eac {

namespace {

// The release paths of the setup and its settings file: the folder of the launch
// executable (up to and including its last '/'), then "EasyAntiCheat/...".
struct SetupLocations {
  std::wstring setupReleasePath;
  std::wstring settingsReleasePath;
};

SetupLocations LocateSetup(const release::Manifest& manifest) {
  const std::wstring& executable = manifest.launch.executable;
  const std::size_t slash = executable.rfind(L'/');
  // "bin/game.exe" gives "bin/"; an executable without a slash gives an empty folder, so the paths
  // start at the release root.
  const std::wstring folder = slash == std::wstring::npos ? L"" : executable.substr(0, slash + 1);
  return {folder + L"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe",
          folder + L"EasyAntiCheat/Settings.json"};
}

Outcome RunSetup(Action action, const std::wstring& gameFolder,
                 const engine::InstalledRelease& installedRelease, const trust::ReleaseTrust& trust,
                 HWND window, const Hooks& hooks, std::uint32_t timeoutMs,
                 const sources::CancelToken& cancel) {
  const auto serviceState = hooks.serviceState ? hooks.serviceState : ServiceState;
  // Only a service known to be installed skips the run. State 2 (unknown) goes on to the setup,
  // and a repair runs whatever the state.
  if (action == Action::install && serviceState() == 0) return SucceededOutcome(action);

  const SetupLocations locations = LocateSetup(installedRelease.manifest);
  const std::wstring setupPath =
      release::ResolveReleasePath(gameFolder, locations.setupReleasePath);
  const std::wstring settingsPath =
      release::ResolveReleasePath(gameFolder, locations.settingsReleasePath);
  if (!fs::GetInfo(setupPath).exists) {
    throw UpdateError("EAC_SETUP_MISSING", "EasyAntiCheat_EOS_Setup.exe is not in the game folder");
  }
  const std::wstring productId = ReadProductId(settingsPath);
  const bool manifestSigned =
      engine::InstalledManifestIsSigned(gameFolder, installedRelease, trust);
  CheckedSetup checked = CheckSetup(setupPath, locations.setupReleasePath, gameFolder,
                                    installedRelease.manifest, manifestSigned, hooks.verify);

  const std::wstring arguments = std::wstring(ActionVerb(action)) + L" " + productId;
  // Taken from the resolved path, so the setup starts in the folder where the checked file really
  // lies.
  const std::wstring workingDirectory = fs::Parent(checked.finalPath);
  const RunResult run =
      hooks.runSetup ? hooks.runSetup(checked, arguments, workingDirectory, timeoutMs, window)
                     : RunElevated(checked, arguments, workingDirectory, timeoutMs, window, cancel);
  // RunElevated closes the file only after a successful start; this also releases it when the
  // start failed, for example at a refused prompt.
  checked.file.Close();
  return OutcomeFromRun(action, run, serviceState(), timeoutMs);
}

}  // namespace

Outcome PerformWithin(Action action, const std::wstring& gameFolder,
                      const engine::InstalledRelease& installedRelease,
                      const trust::ReleaseTrust& trust, HWND window, const Hooks& hooks,
                      std::uint32_t timeoutMs, const sources::CancelToken& cancel) {
  try {
    return RunSetup(action, gameFolder, installedRelease, trust, window, hooks, timeoutMs, cancel);
  } catch (const Cancelled&) {
    // This handler has to stand before the wider ones, which would turn a cancel into a failure
    // Outcome.
    throw;  // not a failure: the caller is going away
  } catch (const UpdateError& error) {
    return OutcomeFromError(error);
  } catch (const std::exception& error) {
    return OutcomeFromUnexpected(error.what());
  } catch (...) {
    return OutcomeFromUnexpected("unknown error");
  }
}

Outcome Perform(Action action, const std::wstring& gameFolder,
                const engine::InstalledRelease& installedRelease, const trust::ReleaseTrust& trust,
                HWND window, const Hooks& hooks, const sources::CancelToken& cancel) {
  return PerformWithin(action, gameFolder, installedRelease, trust, window, hooks, kSetupTimeoutMs,
                       cancel);
}

}  // namespace dl::eac
