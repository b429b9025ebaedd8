// The swap: verifying the staged launcher, replacing the launcher file with retries
// and rollback, removing old backups, repairing a launcher folder that an
// interrupted swap left behind, and the clean-up of the restarted launcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "selfupdate/rules.h"
#include "selfupdate/swap_request.h"

namespace dl::selfupdate {

struct SwapOptions {
  std::int64_t waitMs = 30000;  // how long to wait for the asking launcher to end
  std::int32_t tries = 40;      // replacement attempts
  std::int64_t delayMs = 250;   // pause between attempts and between clean-up passes
  // Receives the name of each completed step ("copied", "moved-aside"); may be empty.
  std::function<void(const char* step)> hook;
};

struct SwapResult {
  bool done = false;            // the target holds the new launcher, or already did
  bool alreadyCurrent = false;  // nothing had to be replaced
  std::int32_t tries = 0;       // the last attempt made
  std::string code;             // empty on success
  std::string message;          // UTF-8, empty on success
  std::wstring backupPath;      // backup made by a swap, or left behind by a failed rollback
};

struct SwapOutcome {
  bool failed = true;
  SwapResult result;
  std::string code;          // empty on success
  std::int32_t removed = 0;  // old backups deleted after success
};

// Returns what Authenticode says about the file.
SignatureState GetSignatureState(const std::wstring& path);
// Returns the organization of the file's embedded signer certificate, whether the
// signature is valid or not; empty when there is none.
std::wstring GetSignerOrganization(const std::wstring& path);
// Returns both.
SignatureInfo GetSignatureInfo(const std::wstring& path);

// Checks the staged file of the request against its hash and the code-signing rule.
// Returns the code (empty when it may be installed) and sets message.
std::string VerifyStagedLauncher(const SwapRequest& request, std::string& message);
// The same with the signatures given (the code-signing rule alone is decided by
// them), for callers that already know them.
std::string VerifyStagedLauncher(
    const SwapRequest& request, std::string& message,
    const std::function<SignatureInfo(const std::wstring&)>& signature);

// Replaces request.target by request.stagedPath, up to options.tries attempts, each
// rolled back when it fails.
SwapResult SwapLauncherFile(const SwapRequest& request, const SwapOptions& options);

// Waits for request.waitPid, swaps, and removes old backups after success.
SwapOutcome ApplySwap(const SwapRequest& request, const SwapOptions& options);

// Deletes the launcher's old backups ("<name>.old-*" beside it); returns how many.
std::int32_t DeleteOldLauncherFiles(const std::wstring& launcher);
// Returns how many old backups lie beside the launcher (0 when listing fails).
std::int32_t CountOldLauncherFiles(const std::wstring& launcher);

// Puts the newest backup back when the launcher file is missing; then, with the
// launcher in place, removes a leftover ".new" copy and the old backups (files in
// use stay). Never throws; returns the steps made (0 to 3).
std::int32_t RepairLauncherFolder(const std::wstring& launcher) noexcept;

// The repair of every start, for whichever copy of the launcher runs: the launcher
// itself, or a backup or ".new" copy of it (LauncherPathOf). With the launcher in
// place it also deletes the programs a killed swap left in the swap folder.
std::int32_t RepairAtStart(const std::wstring& runningProgram) noexcept;

// In the launcher restarted by a swap: waits for the swap process, removes old
// backups and the swap folder (only its programs when the update failed, so that
// the log stays).
void AfterUpdateCleanup(std::uint32_t pid) noexcept;

// Deletes the programs in the swap folder (one try); throws the file error.
void DeleteSwapPrograms(const std::wstring& swapFolder);

// The "--apply-update" run: arguments are the command line's arguments in order.
// Returns 0 (swapped), 1 (failed, previous launcher restarted), 2 (invalid request)
// or 3 (no launcher could be started).
int RunSwapProcess(const std::vector<std::wstring>& arguments);

// Returns the sentence the window shows when the launcher-update failure note is
// set, else empty.
std::wstring LauncherUpdateFailureText();

}  // namespace dl::selfupdate
