/*
 * Sizes the splash picture for the screen's dpi and decides when the splash closes.
 */
#include "ui/rules/splash_rules.h"

#include <algorithm>

namespace dl::ui {

PixelSize SplashPictureSize(std::int32_t width, std::int32_t height, std::uint32_t dpi) {
  if (width <= 0 || height <= 0) return {};
  const double scale = (dpi == 0 ? 96.0 : static_cast<double>(dpi)) / 96.0;
  // At 144 dpi the limit is 1.5 * 640 = 960 pixels, so a 1920 x 1080 picture gets factor 0.5 and
  // becomes 960 x 540.
  const double factor = std::min(scale * kSplashMaxWidthDips / width, 1.0);
  return {std::max(1, static_cast<std::int32_t>(width * factor)),
          std::max(1, static_cast<std::int32_t>(height * factor))};
}

bool SplashShouldClose(std::uint64_t elapsedMs, std::uint64_t limitMs, bool following,
                       GameWindowSearch search) {
  if (elapsedMs > limitMs) return true;
  if (!following) return false;
  return search != GameWindowSearch::kStarting;
}

}  // namespace dl::ui
