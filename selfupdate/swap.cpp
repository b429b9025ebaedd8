#include "selfupdate/swap.h"

#include <windows.h>

#include <algorithm>

#include "core/cancel.h"
#include "core/errors.h"
#include "core/handle.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "selfupdate/process.h"
#include "text/case.h"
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
  bool hadTarget = false;      // a launcher file stood at the target when the attempt began
  DWORD targetAttributes = 0;  // its attributes then, put back when the attempt fails
  bool backedUp = false;       // the flushed backup copy of the target exists
  bool replaced = false;       // the new launcher stands at the target
};

// Opens the file for writing and flushes it to the disk, so that a rename that puts
// it in place never exposes data still in the cache after a power loss.
void FlushToDisk(const std::wstring& path) {
  const UniqueFileHandle file(::CreateFileW(fs::LongPath(path).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw SystemError("open for flush failed");
  if (!::FlushFileBuffers(file.Get())) throw SystemError("flush failed");
}

// Keeps the launcher as the backup without ever taking it away from its path: a
// flushed copy. (A second name of the same file would cost no bytes, but a launcher
// cannot delete a second name of itself while it runs, so a swap killed before its
// rename would leave one that no start of the launcher removes.) A swap makes it
// once and every later attempt of it uses it.
void KeepBackup(const std::wstring& target, const std::wstring& backup) {
  // What an attempt that failed while copying may have left.
  ::DeleteFileW(fs::LongPath(backup).c_str());
  if (!::CopyFileW(fs::LongPath(target).c_str(), fs::LongPath(backup).c_str(), FALSE)) {
    throw SystemError("backup failed");
  }
  FlushToDisk(backup);
}

// The launcher file was never taken away: undoing an attempt only removes the
// attempt's own files and gives the launcher its attributes back. False when the
// launcher is not where it was.
bool RollBack(const SwapRequest& request, const Attempt& attempt) noexcept {
  try {
    if (!attempt.replaced) {
      ::DeleteFileW(fs::LongPath(attempt.newPath).c_str());
      if (attempt.hadTarget) {
        ::SetFileAttributesW(fs::LongPath(request.target).c_str(), attempt.targetAttributes);
      }
    }
    return !attempt.hadTarget || fs::IsFile(request.target);
  } catch (...) {
    return false;
  }
}

// One attempt. At every moment the target holds a whole launcher, the old one or the
// new one: the new file is complete and on the disk before the one replacing rename
// puts it in place, and the old one stays at its path until that rename.
void ReplaceOnce(const SwapRequest& request, const SwapOptions& options, Attempt& attempt) {
  fs::RemoveFile(attempt.newPath);
  if (!::CopyFileW(fs::LongPath(request.stagedPath).c_str(), fs::LongPath(attempt.newPath).c_str(),
                   FALSE)) {
    throw SystemError("copy failed");
  }
  FlushToDisk(attempt.newPath);
  if (text::Utf8ToUtf16OrThrow(Sha256OfFile(attempt.newPath)) != request.sha256) {
    throw UpdateError("FILE_HASH_MISMATCH", "the copied launcher differs");
  }
  Notify(options, "copied");
  const std::wstring target = fs::LongPath(request.target);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  attempt.hadTarget =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (attempt.hadTarget) {
    attempt.targetAttributes = attributes;
    // A rename may not replace a read-only file.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    // A launcher that another program holds without delete sharing cannot be
    // replaced now; a backup made of it could not be removed again.
    const UniqueFileHandle probe(::CreateFileW(
        target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) throw SystemError("the launcher file is in use");
    if (!attempt.backedUp) {
      KeepBackup(request.target, attempt.backup);
      attempt.backedUp = true;
    }
    Notify(options, "backed-up");
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (attempt.hadTarget ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(fs::LongPath(attempt.newPath).c_str(), target.c_str(), flags)) {
    throw SystemError("rename into place failed");
  }
  attempt.replaced = true;
  Notify(options, "moved-aside");
}

SwapResult SwapWithRetries(const SwapRequest& request, const SwapOptions& options) {
  SwapResult result;
  if (request.stagedPath.empty()) {
    result.done = result.alreadyCurrent = true;
    return result;
  }
  if (fs::IsFile(request.target) &&
      text::Utf8ToUtf16OrThrow(Sha256OfFile(request.target)) == request.sha256) {
    result.done = result.alreadyCurrent = true;
    return result;
  }
  result.code = VerifyStagedLauncher(request, result.message);
  if (!result.code.empty()) return result;

  const std::int32_t attempts = std::max<std::int32_t>(options.tries, 1);
  // One backup for all attempts; when none of them replaced the launcher, which
  // stayed in place throughout, the backup goes again.
  const std::wstring backup = request.target + L".old-" + std::to_wstring(::GetTickCount64());
  struct DropBackup {
    const std::wstring& backup;
    const SwapResult& result;
    const std::wstring& target;
    ~DropBackup() {
      try {
        if (!result.done && result.backupPath.empty() && fs::IsFile(target)) {
          ::DeleteFileW(fs::LongPath(backup).c_str());
        }
      } catch (...) {
      }
    }
  } dropBackup{backup, result, request.target};
  bool backupMade = false;
  for (std::int32_t number = 1; number <= attempts; ++number) {
    result.tries = number;
    Attempt attempt{request.target + L".new", backup};
    attempt.backedUp = backupMade;
    try {
      ReplaceOnce(request, options, attempt);
      result.done = true;
      result.code.clear();
      result.message.clear();
      if (attempt.backedUp) result.backupPath = attempt.backup;
      return result;
    } catch (const UpdateError& error) {
      const bool restored = RollBack(request, attempt);
      result.code = restored ? error.Code() : "LAUNCHER_ROLLBACK_FAILED";
      result.message = error.what();
      if (!restored) result.backupPath = attempt.backup;
      return result;
    } catch (const std::exception& error) {
      backupMade = attempt.backedUp;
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

std::string VerifyStagedLauncher(
    const SwapRequest& request, std::string& message,
    const std::function<SignatureInfo(const std::wstring&)>& signature) {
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
  const std::string refusal =
      SigningRuleRefusal(signature(request.target), signature(request.stagedPath));
  if (!refusal.empty()) {
    message = refusal;
    return "LAUNCHER_SIGNATURE_INVALID";
  }
  return {};
}

std::string VerifyStagedLauncher(const SwapRequest& request, std::string& message) {
  return VerifyStagedLauncher(request, message, GetSignatureInfo);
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

namespace {

// Returns the newest old backup of the launcher (latest last-write time; on equal
// times the one listed later), empty when there is none.
std::wstring NewestBackup(const std::wstring& launcher) {
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(
      ::FindFirstFileW(fs::LongPath(launcher + L".old-*").c_str(), &found));
  std::wstring newest;
  FILETIME newestTime{};
  for (BOOL more = search ? TRUE : FALSE; more; more = ::FindNextFileW(search.Get(), &found)) {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (newest.empty() || ::CompareFileTime(&found.ftLastWriteTime, &newestTime) >= 0) {
      newest = fs::Join(fs::Parent(launcher), found.cFileName);
      newestTime = found.ftLastWriteTime;
    }
  }
  return newest;
}

// Puts the backup back at the launcher's path in one step, so that the path never
// holds a partial file: a rename, or where the backup may not be renamed (it may be
// the very program that runs) a second name of it.
bool RestoreBackup(const std::wstring& backup, const std::wstring& launcher) {
  return ::MoveFileExW(fs::LongPath(backup).c_str(), fs::LongPath(launcher).c_str(),
                       MOVEFILE_WRITE_THROUGH) ||
         ::CreateHardLinkW(fs::LongPath(launcher).c_str(), fs::LongPath(backup).c_str(), nullptr);
}

}  // namespace

std::int32_t RepairLauncherFolder(const std::wstring& launcher) noexcept {
  std::int32_t steps = 0;
  try {
    if (!fs::IsFile(launcher)) {
      const std::wstring newest = NewestBackup(launcher);
      if (newest.empty() || !RestoreBackup(newest, launcher)) return steps;
      ++steps;
    }
    // The launcher is whole (a swap only ever renames a complete, flushed file into
    // place), so what an interrupted swap left beside it can go. A file still in use
    // (the program that runs, a swap under way) refuses the delete and stays for the
    // next start.
    if (fs::IsFile(launcher + L".new") && ::DeleteFileW(fs::LongPath(launcher + L".new").c_str())) {
      ++steps;
    }
    if (DeleteOldLauncherFiles(launcher) > 0) ++steps;
  } catch (...) {
  }
  return steps;
}

std::int32_t RepairAtStart(const std::wstring& runningProgram) noexcept {
  try {
    const std::wstring launcher = LauncherPathOf(runningProgram);
    const std::int32_t steps = RepairLauncherFolder(launcher);
    if (fs::IsFile(launcher)) {
      // The programs of a swap that was killed; one that still runs stays.
      for (const std::wstring& path :
           fs::ListFiles(fs::Join(fs::Parent(launcher), L".launcher-swap"))) {
        if (path.size() >= 4 &&
            text::EqualsIgnoreCase(std::wstring_view(path).substr(path.size() - 4), L".exe")) {
          ::DeleteFileW(fs::LongPath(path).c_str());
        }
      }
    }
    return steps;
  } catch (...) {
    return 0;
  }
}

}  // namespace dl::selfupdate
