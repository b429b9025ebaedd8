/*
 * Clears away what a launcher swap leaves behind and words the notice for a failed one.
 * AfterUpdateCleanup waits for the process with the given id, ends it if it still runs the
 * launcher's file, then deletes the backups and empties the swap folder. That order matters
 * because Windows does not delete the file of a running program. LauncherUpdateFailureNote decides
 * both how much of the swap folder goes and whether there is a notice.
 */
#include <windows.h>

#include "core/handle.h"
#include "fs/file_system.h"
#include "selfupdate/process.h"
#include "selfupdate/swap.h"
#include "selfupdate/update_failure_note.h"
#include "text/case.h"

namespace dl::selfupdate {

namespace {

// Twenty passes with a 250 ms pause let each of the two cleanup loops wait for about five seconds
// at most.
constexpr int kCleanupPasses = 20;
constexpr DWORD kCleanupPauseMs = 250;

bool HasOldLauncherFile(const std::wstring& launcher) {
  return CountOldLauncherFiles(launcher) > 0;
}

bool AnyPathHoldsOld(const std::wstring& folder) {
  for (const std::wstring& path : fs::ListFiles(folder)) {
    if (path.find(L".old-") != std::wstring::npos) return true;
  }
  return false;
}

std::wstring ImagePath(HANDLE process) {
  std::wstring path(1024, L'\0');
  // On input this is the buffer's capacity, on output the path's length without the terminator, so
  // the resize trims the rest. A failed query gives an empty path, which does not match the
  // launcher, and the process is left alone.
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

// A launcher of this very path that still runs keeps its backup in use; it is the
// replaced launcher hanging on, so it is ended.
void EndLingeringLauncher(std::uint32_t pid, const std::wstring& launcher) {
  if (pid == 0 || pid == ::GetCurrentProcessId()) return;
  if (!HasOldLauncherFile(launcher)) return;
  const UniqueKernelHandle process(::OpenProcess(
      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
  if (!process) return;
  // A timeout of zero only asks for the state: WAIT_TIMEOUT means the process still runs.
  if (::WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return;
  // Windows reuses process ids, so the image path must match before the process is ended.
  if (!text::EqualsIgnoreCase(ImagePath(process.Get()), launcher)) return;
  ::TerminateProcess(process.Get(), 0);
  ::WaitForSingleObject(process.Get(), 3000);
}

bool DeleteProgramsQuietly(const std::wstring& swapFolder) {
  try {
    DeleteSwapPrograms(swapFolder);
    return true;
  } catch (...) {
    // A program still in use makes the caller pause and try again instead of ending the whole
    // cleanup.
    return false;
  }
}

}  // namespace

void DeleteSwapPrograms(const std::wstring& swapFolder) {
  for (const std::wstring& path : fs::ListFiles(swapFolder)) {
    if (path.size() >= 4 &&
        text::EqualsIgnoreCase(std::wstring_view(path).substr(path.size() - 4), L".exe")) {
      fs::RemoveFile(path);
    }
  }
}

void AfterUpdateCleanup(std::uint32_t pid) noexcept {
  try {
    const std::wstring launcher = RunningProgramPath();
    if (launcher.empty()) return;
    if (WaitForProcessExit(pid, 3000) != 0) {
      EndLingeringLauncher(pid, launcher);
      WaitForProcessExit(pid, 7000);
    }
    const std::wstring folder = fs::Parent(launcher);
    for (int pass = 0; pass < kCleanupPasses; ++pass) {
      DeleteOldLauncherFiles(launcher);
      if (!AnyPathHoldsOld(folder)) break;
      ::Sleep(kCleanupPauseMs);
    }
    // After a failed update the log stays for diagnosis; only the programs go.
    const std::wstring swapFolder = fs::Join(folder, L".launcher-swap");
    const bool keepLog = !LauncherUpdateFailureNote().empty();
    for (int attempt = 0; attempt < kCleanupPasses; ++attempt) {
      if (keepLog) {
        if (DeleteProgramsQuietly(swapFolder)) break;
      } else {
        fs::RemoveTree(swapFolder);
        // The loop ends once the folder is gone; otherwise it pauses and removes again.
        if (!fs::GetInfo(swapFolder).exists) break;
      }
      ::Sleep(kCleanupPauseMs);
    }
  } catch (...) {
  }
}

std::wstring LauncherUpdateFailureText() {
  if (LauncherUpdateFailureNote().empty()) return {};
  return L"The launcher update could not be applied; you are on the previous version.";
}

}  // namespace dl::selfupdate
