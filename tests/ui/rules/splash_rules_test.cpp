/*
 * Checks two splash screen rules as pure functions: the pixel size at which the picture is drawn
 * for a given DPI, and the moment the splash closes. Both are table-driven, with rows placed on
 * either side of each limit.
 */
#include "ui/rules/splash_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::ui {
namespace {

TEST(SplashRulesTest, PictureSize) {
  struct Case {
    std::int32_t width, height;
    std::uint32_t dpi;
    PixelSize expected;
  } cases[] = {
      {1280, 532, 96, {640, 266}},    // halved to 640 DIPs
      {1280, 532, 192, {1280, 532}},  // 200 %: 640 DIPs are the whole picture
      {1280, 532, 288, {1280, 532}},  // never enlarged
      {800, 332, 96, {640, 265}},     // 332 x 0.8 = 265.6, truncated
      {800, 332, 144, {800, 332}},
      {800, 332, 120, {800, 332}},  // 125 %: 640 DIPs are exactly 800 pixels
      {400, 300, 96, {400, 300}},
      {400, 300, 240, {400, 300}},
      {6400, 4, 96, {640, 1}},     // at least one pixel
      {1280, 532, 0, {640, 266}},  // no owner: 96
      {0, 300, 96, {0, 0}},
      {300, -1, 96, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.dpi));
    // The width limit is 640 DIPs, or 640 * dpi / 96 pixels: 800 at 120 DPI, 960 at 144. A wider
    // picture shrinks to it in proportion, so 1280 x 532 at 96 DPI becomes 640 x 266.
    const PixelSize size = SplashPictureSize(c.width, c.height, c.dpi);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

TEST(SplashRulesTest, WhenTheSplashCloses) {
  using S = GameWindowSearch;
  // The limit itself does not close the splash, one millisecond more does, even while following. A
  // shown window or an ended game counts only while following.
  struct Case {
    std::uint64_t elapsed;
    bool following;
    S search;
    bool closes;
  } cases[] = {
      {0, false, S::kStarting, false},      {119999, false, S::kGameEnded, false},
      {120000, false, S::kStarting, false}, {120001, false, S::kStarting, true},
      {500, true, S::kStarting, false},     {500, true, S::kWindowShown, true},
      {500, true, S::kGameEnded, true},     {120001, true, S::kStarting, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + (c.following ? " following " : " waiting ") +
                 std::to_string(static_cast<int>(c.search)));
    EXPECT_EQ(SplashShouldClose(c.elapsed, kSplashTimeLimitMs, c.following, c.search), c.closes);
  }
}

}  // namespace
}  // namespace dl::ui
