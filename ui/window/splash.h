// The launch splash: the game's logo, borderless and click-through in the middle
// of the screen, from Play until the game shows its window, the game ends or the
// time limit passes. Lives on the launcher window's thread; its timer runs there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "core/handle.h"
#include "launch/game_detection.h"
#include "ui/rules/splash_rules.h"

namespace dl::ui {

inline constexpr wchar_t kSplashWindowClass[] = L"DuskmereLegends.LaunchSplash";
// The image resource (RT_RCDATA) that holds the logo.
inline constexpr int kSplashPictureResource = 102;

class LaunchSplash {
 public:
  // timeLimitMs: how long the splash stays at most (tests pass a short one).
  explicit LaunchSplash(std::uint64_t timeLimitMs = kSplashTimeLimitMs);
  ~LaunchSplash();
  LaunchSplash(const LaunchSplash&) = delete;
  LaunchSplash& operator=(const LaunchSplash&) = delete;

  // Shows the splash over the monitor of ownerWindow (the primary one without an
  // owner), sized for its dpi, unless it is shown already. Any failure (no
  // picture, no window) means no splash.
  void ShowSplash(HINSTANCE instance, HWND ownerWindow);
  // Watches the started game process (and its descendants) so the splash closes
  // once the game shows its window or ends. Ignored without a splash or process.
  void FollowProcess(HANDLE processHandle);
  // Destroys the window and forgets the process and the watch.
  void CloseSplash();

  // Returns the splash window; null when none is shown.
  HWND Window() const { return window_.Get(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  void CheckGame();

  std::uint64_t timeLimitMs_;
  UniqueWindow window_;
  UniqueKernelHandle process_;
  std::optional<launch::GameWindowWatch> watch_;
  std::uint64_t shownAt_ = 0;
};

}  // namespace dl::ui
