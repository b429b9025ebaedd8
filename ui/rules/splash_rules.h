// The launch splash's arithmetic, without a window: how large the picture is shown
// and when the splash closes itself.
#pragma once

#include <cstdint>

namespace dl::ui {

// The splash is at most this many DIPs wide, and never wider than its picture.
inline constexpr double kSplashMaxWidthDips = 640;
// The splash closes itself this long after it appeared, whatever the game does.
inline constexpr std::uint64_t kSplashTimeLimitMs = 120000;
// How often the splash looks for the game's window.
inline constexpr std::uint32_t kSplashCheckIntervalMs = 100;

struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const PixelSize&) const = default;
};

// Returns the size in pixels at which a picture of width x height pixels is shown
// on a screen of dpi (96 = 100 %): scaled to kSplashMaxWidthDips at most, never
// enlarged, at least one pixel each way. Zero or negative sizes give 0 x 0.
PixelSize SplashPictureSize(std::int32_t width, std::int32_t height, std::uint32_t dpi);

// What the game's window search reported (FindGameWindow).
enum class GameWindowSearch : std::int32_t { kStarting = 0, kWindowShown = 1, kGameEnded = 2 };

// Returns whether a splash shown elapsedMs ago closes now: after the time limit;
// otherwise only while it follows a game process, once the game's window is shown
// or the game has ended.
bool SplashShouldClose(std::uint64_t elapsedMs, std::uint64_t limitMs, bool following,
                       GameWindowSearch search);

}  // namespace dl::ui
