/*
 * Estimates a transfer rate from a sliding window of samples: Add appends at the back and trims
 * the front, and the rate is the slope between the oldest and newest sample. The remaining time
 * divides the missing bytes by that rate, so it is unknown whenever the rate is.
 */
#include "ui/rules/rate_meter.h"

#include <algorithm>

namespace dl::ui {

namespace {

constexpr double kWindowSeconds = 5.0;
constexpr double kMinimumSpanSeconds = 1.0;
constexpr double kMaxRemainingSeconds = 604800.0;

}  // namespace

void RateMeter::Add(double seconds, std::int64_t bytes) {
  if (!samples_.empty() && bytes < samples_.back().bytes) samples_.clear();
  samples_.push_back({seconds, bytes});
  // Two samples stay however old they are, so sparse reports still give a rate: samples at 0 s and
  // 8 s span 8 s.
  while (samples_.size() > 2 && seconds - samples_.front().seconds > kWindowSeconds) {
    samples_.pop_front();
  }
}

std::optional<double> RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& oldest = samples_.front();
  const Sample& newest = samples_.back();
  const double span = newest.seconds - oldest.seconds;
  if (!(span >= kMinimumSpanSeconds)) return std::nullopt;
  const double bytes = static_cast<double>(std::max<std::int64_t>(0, newest.bytes - oldest.bytes));
  return bytes / span;
}

std::optional<double> RateMeter::RemainingSeconds(std::int64_t total) const {
  const std::optional<double> rate = BytesPerSecond();
  if (!rate) return std::nullopt;
  const double left = static_cast<double>(std::max<std::int64_t>(0, total - samples_.back().bytes));
  // Nothing left takes no time even at a rate of zero (0 / 0 would be NaN); a
  // stalled transfer with bytes left shows the cap.
  if (left == 0) return 0.0;
  if (*rate <= 0) return kMaxRemainingSeconds;
  return std::min(left / *rate, kMaxRemainingSeconds);
}

}  // namespace dl::ui
