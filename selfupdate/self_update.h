// The launcher's own update: whether a newer signed launcher release is offered,
// staging it with the update engine, remembering it as the pending swap, and
// starting the swap run that replaces the launcher file once this process has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "engine/update_engine.h"
#include "selfupdate/swap_request.h"
#include "settings/window_options.h"

namespace dl::selfupdate {

// The release sequence of this launcher build (a build setting, 8 in the product).
extern const std::int64_t LauncherBuildSequence;

enum class LauncherUpdateState : std::int32_t { NotOffered = 0, UpToDate = 1, Staged = 2 };

struct LauncherUpdateOffer {
  LauncherUpdateState state = LauncherUpdateState::NotOffered;
  std::wstring version;  // the offered release's version; empty when not offered
  std::int64_t sequence = 0;
  std::wstring stagedPath;  // the staged launcher file, only when staged
  std::wstring sha256;      // the manifest's hash of the launcher file, when offered
};

// The launcher file to replace and the verified offer that replaces it.
struct PendingSwap {
  std::wstring target;
  LauncherUpdateOffer offer;
};

// Checks the launcher's release (in the ".launcher-update" folder of the install
// folder) and stages it when it is newer than ownSequence and differs from the
// running file. Throws UpdateError (LAUNCHER_MANIFEST_INVALID for a release that is
// not exactly this launcher), Cancelled and file errors; an unreachable source gives
// NotOffered.
LauncherUpdateOffer CheckLauncherUpdate(
    const engine::UpdateEngine& engine, const std::wstring& installFolder,
    const std::wstring& launcherPath, const std::wstring& launcherProduct,
    const std::wstring& launcherChannel, std::int64_t ownSequence,
    const engine::ProgressCallback& progress, const sources::CancelToken& cancel);

// Verifies the staged file and stores it as the pending swap. Throws UpdateError
// FILE_HASH_MISMATCH, LAUNCHER_SIGNATURE_INVALID or LAUNCHER_SWAP_FAILED, and
// LAUNCHER_UPDATER_START_FAILED (before any hashing) for a release whose swap process
// could not be started twice already.
void PrepareLauncherSwap(const std::wstring& launcherPath, const LauncherUpdateOffer& offer);

// Returns a copy of the pending swap, if one was prepared.
std::optional<PendingSwap> CurrentPendingSwap();

// Returns the swap request for the launcher file: the pending swap's staged file and
// hash when it is for that file (case ignored), this process as the one to wait
// for, and the arguments without the swap's own options as the relaunch text.
SwapRequest SwapRequestFor(const std::wstring& launcherPath,
                           const std::vector<std::wstring>& arguments);

// Copies the running launcher into the swap folder and starts it as the swap run;
// ends this process 8 s later at the latest. A staged file of an install folder other
// than the launcher's is copied into the ".launcher-update" folder beside the launcher
// first. Returns whether the swap run started; when it did not, the failed start of
// the pending release is recorded beside its staged file.
bool StartLauncherSwap(const std::wstring& launcherPath);

// The "--update-launcher-only" mode: prints one JSON line and returns the exit code
// (0, 1, or 10 when the swap run was started).
int RunHeadlessSelfUpdate(const settings::WindowOptions& options);

}  // namespace dl::selfupdate
