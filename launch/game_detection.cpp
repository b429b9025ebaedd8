/*
 * Tells from process snapshots whether the game is running and how far a launched game has come.
 * IsGameRunning tries a named mutex first, then executable names. FindGameWindow adds the
 * descendants of the watched processes to the caller's watch, then looks for a sizeable visible
 * window owned by one of them. The ids stay in the watch between calls, so a child is still
 * followed after its parent exits.
 */
#include "launch/game_detection.h"

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "core/handle.h"
#include "launch/launch_rules.h"

namespace dl::launch {

namespace {

struct ProcessEntry {
  DWORD id = 0;
  DWORD parentId = 0;
  std::wstring exeName;
};

// Returns every process of a fresh snapshot; empty when the snapshot fails.
std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> processes;
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return processes;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  return processes;
}

bool GameMutexExists() {
  const UniqueKernelHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kGameMutexName));
  // Access denied also proves that the mutex exists.
  return mutex || ::GetLastError() == ERROR_ACCESS_DENIED;
}

// Adds descendants of the watched processes until a pass adds nothing; returns
// whether any watched process is in the snapshot.
bool GrowWatch(GameWindowWatch& watch, const std::vector<ProcessEntry>& processes) {
  // A child may be listed before its parent, so one pass is not enough. With 10 watched and 30
  // (parent 20) listed before 20 (parent 10), the first pass adds 20, the second 30, and the third
  // ends the loop.
  for (bool added = true; added;) {
    added = false;
    for (const ProcessEntry& process : processes) {
      if (process.parentId != process.id && watch.processIds.contains(process.parentId) &&
          watch.processIds.insert(process.id).second) {
        added = true;
      }
    }
  }
  // The watch may hold ids of processes that have ended, so only those in this snapshot count.
  for (const ProcessEntry& process : processes) {
    if (watch.processIds.contains(process.id)) return true;
  }
  return false;
}

struct WindowSearch {
  const GameWindowWatch* watch;
  const std::vector<ProcessEntry>* processes;
  bool found = false;
};

bool IsWatchedGameProcess(const WindowSearch& search, DWORD processId) {
  if (!search.watch->processIds.contains(processId)) return false;
  // Descendants can be other programs, so the executable name must match too.
  for (const ProcessEntry& process : *search.processes) {
    if (process.id == processId) return IsGameExecutableName(process.exeName);
  }
  return false;
}

// TRUE continues the enumeration and FALSE ends it. No exception may pass through the system's
// code that calls this, so a failure just skips the window.
BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter) noexcept {
  try {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    if (!::IsWindowVisible(window) || ::IsIconic(window) || ::GetWindow(window, GW_OWNER)) {
      return TRUE;
    }
    RECT bounds{};
    if (!::GetWindowRect(window, &bounds) || bounds.right - bounds.left < 200 ||
        bounds.bottom - bounds.top < 150) {
      return TRUE;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (!IsWatchedGameProcess(search, processId)) return TRUE;
    search.found = true;
    return FALSE;
  } catch (...) {
    return TRUE;
  }
}

}  // namespace

bool IsGameRunning() {
  if (GameMutexExists()) return true;
  for (const ProcessEntry& process : SnapshotProcesses()) {
    if (IsGameExecutableName(process.exeName)) return true;
  }
  return false;
}

int FindGameWindow(GameWindowWatch& watch) {
  const std::vector<ProcessEntry> processes = SnapshotProcesses();
  // Without a snapshot nothing shows that the game has ended, so it is not reported as gone.
  if (processes.empty()) return kGameStarting;
  const bool alive = GrowWatch(watch, processes);
  WindowSearch search{&watch, &processes};
  ::EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
  // The flag decides, because EnumWindows returns FALSE both on failure and when the callback
  // stops it.
  if (search.found) return kGameWindowShown;
  return alive ? kGameStarting : kGameGone;
}

}  // namespace dl::launch
