/*
 * Replaces the launcher file with a staged one, keeping the old file as a backup until the new one
 * is in place. ApplySwap waits for the previous process, lets SwapLauncherFile do the work and
 * then deletes the backups. Beneath it, SwapWithRetries verifies the staged file and runs
 * ReplaceOnce per attempt, with RollBack undoing a failed one. The steps share a naming scheme
 * next to the launcher: ".new" for the incoming copy and ".old-" plus a tick count for backups.
 * RepairLauncherFolder relies on the same names to clean up after an interrupted swap.
 */
#include "selfupdate/swap.h"

#include <windows.h>

#include <algorithm>

#include "core/cancel.h"
#include "core/errors.h"
#include "core/handle.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "selfupdate/process.h"
#include "text/encoding.h"

namespace dl::selfupdate {

namespace {

std::string Sha256OfFile(const std::wstring& path) {
  return crypto::Sha256FileHex(path, {}, sources::CancelToken());
}

void Notify(const SwapOptions& options, const char* step) {
  if (options.hook) options.hook(step);
}

fs::IoError SystemError(const char* what) {
  // Read before any string is built, since later calls may overwrite the thread's last error.
  // Callers must therefore come here straight after the failed call.
  const DWORD code = ::GetLastError();
  return fs::IoError(std::string(what) + " (Win32 " + std::to_string(code) + ")", code);
}

// One attempt's files and how far it got, so that a failure can be undone.
struct Attempt {
  std::wstring newPath;
  std::wstring backup;
  // Set once the old launcher sits under the backup name; only then may RollBack move it back.
  bool movedAside = false;
};

// Puts the launcher back as it was before the attempt; false when that failed.
bool RollBack(const SwapRequest& request, const Attempt& attempt) noexcept {
  try {
    fs::RemoveFile(attempt.newPath);
    // Replacing is needed because the new launcher may already be in place, for instance when the
    // "moved-aside" hook throws after ReplaceFileW succeeded.
    if (attempt.movedAside) fs::Move(attempt.backup, request.target, /*replace=*/true);
    return true;
  } catch (...) {
    return false;
  }
}

void ReplaceOnce(const SwapRequest& request, const SwapOptions& options, Attempt& attempt) {
  // Removes what an interrupted attempt may have left. The copy is then made beside the target, so
  // the last step is a rename within one folder and not a long write over the launcher.
  fs::RemoveFile(attempt.newPath);
  if (!::CopyFileW(fs::LongPath(request.stagedPath).c_str(), fs::LongPath(attempt.newPath).c_str(),
                   FALSE)) {
    throw SystemError("copy failed");
  }
  Notify(options, "copied");
  // Hashes the copy, not the staged file, which catches a bad copy or a staged file changed since
  // it was verified. The signature check made on the staged file also holds for a copy with the
  // same hash.
  if (text::Utf8ToUtf16OrThrow(Sha256OfFile(attempt.newPath)) != request.sha256) {
    throw UpdateError("FILE_HASH_MISMATCH", "the copied launcher differs");
  }
  if (fs::IsFile(request.target)) {
    // Preferred because one call moves the old file to the backup name and the new one into place.
    if (::ReplaceFileW(fs::LongPath(request.target).c_str(), fs::LongPath(attempt.newPath).c_str(),
                       fs::LongPath(attempt.backup).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
      // Recorded before the hook runs, so that a throwing hook still leads to a full rollback.
      attempt.movedAside = true;
      Notify(options, "moved-aside");
      return;
    }
    // Fallback in two renames when ReplaceFileW fails. Between them there is no file under the
    // launcher's name; a process ending there leaves the case that RepairLauncherFolder handles.
    fs::Move(request.target, attempt.backup, /*replace=*/false);
    attempt.movedAside = true;
    Notify(options, "moved-aside");
    if (!::MoveFileExW(fs::LongPath(attempt.newPath).c_str(), fs::LongPath(request.target).c_str(),
                       MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING)) {
      throw SystemError("rename into place failed");
    }
    return;
  }
  // There was no launcher to move aside, so no backup arises. Without the replace flag, the rename
  // fails if a file has appeared there in the meantime.
  if (!::MoveFileExW(fs::LongPath(attempt.newPath).c_str(), fs::LongPath(request.target).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
    throw SystemError("rename into place failed");
  }
}

SwapResult SwapWithRetries(const SwapRequest& request, const SwapOptions& options) {
  SwapResult result;
  // Nothing is staged, so there is nothing to replace, and this counts as success.
  if (request.stagedPath.empty()) {
    result.done = result.alreadyCurrent = true;
    return result;
  }
  // Checked before the staged file, so repeating a finished swap succeeds even if the staged file
  // is gone. The hash comparison is exact, including letter case.
  if (fs::IsFile(request.target) &&
      text::Utf8ToUtf16OrThrow(Sha256OfFile(request.target)) == request.sha256) {
    result.done = result.alreadyCurrent = true;
    return result;
  }
  // Verified again although PrepareLauncherSwap did so, because the file may have changed since
  // then.
  result.code = VerifyStagedLauncher(request, result.message);
  if (!result.code.empty()) return result;

  // At least one attempt is made, even for a tries value of 0 or less.
  const std::int32_t attempts = std::max<std::int32_t>(options.tries, 1);
  for (std::int32_t number = 1; number <= attempts; ++number) {
    result.tries = number;
    // For "launcher.exe" this gives "launcher.exe.new" and, for example,
    // "launcher.exe.old-123456". IsOldLauncherFileName must keep recognising the second form.
    Attempt attempt{request.target + L".new",
                    request.target + L".old-" + std::to_wstring(::GetTickCount64())};
    try {
      ReplaceOnce(request, options, attempt);
      result.done = true;
      result.code.clear();
      result.message.clear();
      if (attempt.movedAside) result.backupPath = attempt.backup;
      return result;
    } catch (const UpdateError& error) {
      // An UpdateError, such as a hash mismatch, ends the swap without another attempt.
      const bool restored = RollBack(request, attempt);
      result.code = restored ? error.Code() : "LAUNCHER_ROLLBACK_FAILED";
      result.message = error.what();
      if (!restored) result.backupPath = attempt.backup;
      return result;
    } catch (const std::exception& error) {
      // After a failed rollback no further attempt is made, as it would start from an unknown
      // state; backupPath tells the caller where the old launcher should be.
      if (!RollBack(request, attempt)) {
        result.code = "LAUNCHER_ROLLBACK_FAILED";
        result.message = std::string(
                             "the launcher could not be replaced and the old one could not be "
                             "restored: ") +
                         error.what();
        result.backupPath = attempt.backup;
        return result;
      }
      result.code = "LAUNCHER_SWAP_FAILED";
      result.message =
          std::string("the launcher could not be replaced; the old one was restored: ") +
          error.what();
      // No pause after the last attempt: 3 tries with a delay of 500 ms wait 1 s in total.
      if (number < attempts)
        ::Sleep(static_cast<DWORD>(std::max<std::int64_t>(options.delayMs, 0)));
    }
  }
  return result;
}

std::vector<std::wstring> OldLauncherFiles(const std::wstring& launcher) {
  const std::wstring name = LauncherFileName(launcher);
  std::vector<std::wstring> old;
  for (const std::wstring& path : fs::ListFiles(fs::Parent(launcher))) {
    if (IsOldLauncherFileName(LauncherFileName(path), name)) old.push_back(path);
  }
  return old;
}

}  // namespace

std::string VerifyStagedLauncher(const SwapRequest& request, std::string& message,
                                 const std::function<SignatureState(const std::wstring&)>& state) {
  // Cleared first, so that a message from an earlier call cannot outlive a successful check.
  message.clear();
  if (request.stagedPath.empty()) return {};
  std::string sha256;
  try {
    sha256 = Sha256OfFile(request.stagedPath);
  } catch (const std::exception& error) {
    message = std::string("the staged launcher could not be read: ") + error.what();
    return "LAUNCHER_SWAP_FAILED";
  }
  if (text::Utf8ToUtf16OrThrow(sha256) != request.sha256) {
    message = "the staged launcher does not match its signed manifest";
    return "FILE_HASH_MISMATCH";
  }
  // Reached only when the hash matches. The file at the target path stands for the running
  // launcher, and the lookup is passed in so that a caller can supply its own.
  if (!SigningRuleAllows(state(request.target), state(request.stagedPath))) {
    message = "the running launcher is code-signed and the new one is not validly signed";
    return "LAUNCHER_SIGNATURE_INVALID";
  }
  return {};
}

std::string VerifyStagedLauncher(const SwapRequest& request, std::string& message) {
  return VerifyStagedLauncher(request, message, GetSignatureState);
}

SwapResult SwapLauncherFile(const SwapRequest& request, const SwapOptions& options) {
  // SwapWithRetries can throw outside its attempts, for example while hashing the current
  // launcher; here that becomes a result as well.
  try {
    return SwapWithRetries(request, options);
  } catch (const std::exception& error) {
    SwapResult result;
    result.code = "LAUNCHER_SWAP_FAILED";
    result.message = error.what();
    return result;
  } catch (...) {
    SwapResult result;
    result.code = "LAUNCHER_SWAP_FAILED";
    result.message = "unknown error";
    return result;
  }
}

SwapOutcome ApplySwap(const SwapRequest& request, const SwapOptions& options) {
  SwapOutcome outcome;
  // The swap must not begin while the previous launcher runs; on a timeout no file has been
  // touched.
  if (WaitForProcessExit(request.waitPid, options.waitMs) != 0) {
    outcome.code = "LAUNCHER_PREVIOUS_STILL_RUNNING";
    outcome.result.code = outcome.code;
    outcome.result.message = "the previous launcher process did not exit in time";
    return outcome;
  }
  outcome.result = SwapLauncherFile(request, options);
  if (!outcome.result.code.empty()) {
    outcome.code = outcome.result.code;
    return outcome;
  }
  // Cleared before the cleanup, so backups that cannot be deleted do not turn a finished swap into
  // a failure.
  outcome.failed = false;
  // Without a launcher in place the backups are all that is left of it: the repair
  // that follows puts one back, so none may go.
  if (!fs::IsFile(request.target)) return outcome;
  // A backup may still be in use for a moment, so deletion is repeated. The pause is capped at 250
  // ms, which limits the waiting to 20 times 250 ms, or 5 s, even for a delayMs of 1000.
  const auto pause = static_cast<DWORD>(std::clamp<std::int64_t>(options.delayMs, 0, 250));
  for (int pass = 0; pass < 20; ++pass) {
    outcome.removed += DeleteOldLauncherFiles(request.target);
    if (CountOldLauncherFiles(request.target) == 0) break;
    ::Sleep(pause);
  }
  return outcome;
}

std::int32_t DeleteOldLauncherFiles(const std::wstring& launcher) {
  std::int32_t deleted = 0;
  for (const std::wstring& path : OldLauncherFiles(launcher)) {
    // A file that cannot be deleted is skipped and not counted; ApplySwap sees it through
    // CountOldLauncherFiles and tries again.
    if (::DeleteFileW(fs::LongPath(path).c_str())) ++deleted;
  }
  return deleted;
}

std::int32_t CountOldLauncherFiles(const std::wstring& launcher) {
  return static_cast<std::int32_t>(OldLauncherFiles(launcher).size());
}

std::int32_t RepairLauncherFolder(const std::wstring& launcher) noexcept {
  std::int32_t steps = 0;
  try {
    // Backups are consulted only when the launcher is missing; an existing launcher is never
    // overwritten here.
    if (!fs::IsFile(launcher)) {
      WIN32_FIND_DATAW found{};
      const UniqueFindHandle search(
          ::FindFirstFileW(fs::LongPath(launcher + L".old-*").c_str(), &found));
      std::wstring newest;
      FILETIME newestTime{};
      for (BOOL more = search ? TRUE : FALSE; more; more = ::FindNextFileW(search.Get(), &found)) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // On equal times the one listed later wins.
        if (newest.empty() || ::CompareFileTime(&found.ftLastWriteTime, &newestTime) >= 0) {
          newest = fs::Join(fs::Parent(launcher), found.cFileName);
          newestTime = found.ftLastWriteTime;
        }
      }
      // The newest backup is renamed, not copied, so it stops being a backup; older ones stay
      // where they are.
      if (!newest.empty() &&
          ::MoveFileExW(fs::LongPath(newest).c_str(), fs::LongPath(launcher).c_str(),
                        MOVEFILE_WRITE_THROUGH)) {
        ++steps;
      }
    }
    // A leftover copy is deleted and not put to use, since its writing may have been cut short.
    if (fs::IsFile(launcher + L".new")) {
      fs::RemoveFile(launcher + L".new");
      ++steps;
    }
  } catch (...) {
  }
  // Counts the repairs made, from 0 to 2; after an exception it still holds those done before it.
  return steps;
}

}  // namespace dl::selfupdate
