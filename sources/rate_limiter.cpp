#include "sources/rate_limiter.h"

#include <algorithm>

#include "core/errors.h"

namespace dl::sources {

namespace {
// Longest single wait: bounds how late a cancellation is noticed.
constexpr auto kLookStep = std::chrono::milliseconds(20);
}  // namespace

RateLimiter::RateLimiter(std::int64_t bytesPerSecond)
    : rate_(std::max<std::int64_t>(bytesPerSecond, 0)), last_(Clock::now()) {}

void RateLimiter::Advance(Clock::time_point now) {
  if (rate_ > 0) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    allowed_ = std::min(allowed_ + seconds * static_cast<double>(rate_),
                        charged_ + static_cast<double>(kBurstBytes));
  } else {
    // Without a limit nothing is owed and nothing is saved up.
    allowed_ = charged_ + static_cast<double>(kBurstBytes);
  }
  last_ = now;
}

void RateLimiter::SetLimit(std::int64_t bytesPerSecond) {
  {
    const std::lock_guard guard(lock_);
    Advance(Clock::now());  // what the old limit allowed until now stays allowed
    rate_ = std::max<std::int64_t>(bytesPerSecond, 0);
  }
  changed_.notify_all();
}

std::int64_t RateLimiter::Limit() const {
  const std::lock_guard guard(lock_);
  return rate_;
}

void RateLimiter::Take(std::int64_t bytes, const CancelToken& cancel) {
  std::unique_lock guard(lock_);
  if (rate_ <= 0 || bytes <= 0) return;
  Advance(Clock::now());
  charged_ += static_cast<double>(bytes);
  const double ticket = charged_;
  for (;;) {
    if (rate_ <= 0) return;
    Advance(Clock::now());
    if (allowed_ >= ticket) return;
    if (cancel.IsCancelled()) throw Cancelled();
    const auto due =
        std::chrono::duration<double>((ticket - allowed_) / static_cast<double>(rate_));
    changed_.wait_for(guard, std::min<std::chrono::duration<double>>(due, kLookStep));
  }
}

}  // namespace dl::sources
