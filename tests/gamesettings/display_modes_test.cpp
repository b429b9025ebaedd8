/*
 * Checks, with no fixed sizes, that the desktop resolution is positive and equals one of the
 * listed modes, of which there must be 1 to 4096.
 */
#include "gamesettings/display_modes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dl::gamesettings {
namespace {

TEST(DisplayModesTest, DesktopIsOneOfTheModes) {
  const Resolution desktop = DesktopResolution();
  EXPECT_GT(desktop.width, 0);
  EXPECT_GT(desktop.height, 0);

  const std::vector<Resolution> modes = DisplayModes();
  ASSERT_FALSE(modes.empty());
  EXPECT_LE(modes.size(), 4096u);
  EXPECT_NE(std::find(modes.begin(), modes.end(), desktop), modes.end());
}

}  // namespace
}  // namespace dl::gamesettings
