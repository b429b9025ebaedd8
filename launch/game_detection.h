// Whether the game runs at all (also when started by hand), and whether a game
// that this launcher started has shown its main window yet.
#pragma once

#include <windows.h>

#include <set>

namespace dl::launch {

// Name of the named mutex that the running game holds.
inline constexpr wchar_t kGameMutexName[] = L"Global\\DuskmereLegends.Game";

// The processes of one started game: at first the started process alone; it grows
// with its descendants as FindGameWindow sees them.
struct GameWindowWatch {
  std::set<DWORD> processIds;

  // Starts a watch of the process the launcher started.
  explicit GameWindowWatch(DWORD startedProcessId) : processIds{startedProcessId} {}
};

// What FindGameWindow saw.
enum GameWindowState : int {
  kGameStarting = 0,  // still starting, or nothing could be read
  kGameWindowShown = 1,
  kGameGone = 2,  // no process of the game is left
};

// Returns whether the game runs: its mutex exists (even one that cannot be opened)
// or a process has one of the game's executable names.
bool IsGameRunning();

// Grows the watch with the descendants it finds and returns kGameWindowShown when
// one of its game processes shows a visible, restored, unowned window of at least
// 200 x 150 pixels, kGameGone when none of its processes is left, else kGameStarting.
int FindGameWindow(GameWindowWatch& watch);

}  // namespace dl::launch
