// The player's download limit: one token bucket that every download thread of the
// engine draws from, so the limit holds for all of them together.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/cancel.h"

namespace dl::sources {

class RateLimiter {
 public:
  // How much a limiter saves up while nothing is read, for the next reads to take at
  // once (a new limiter has nothing saved): small against a second of any limit
  // offered, so the rate holds from the first read on.
  static constexpr std::int64_t kBurstBytes = 65536;

  // bytesPerSecond 0 (or less): no limit.
  explicit RateLimiter(std::int64_t bytesPerSecond = 0);

  // Changes the limit; threads waiting in Take go on at the new rate at once.
  void SetLimit(std::int64_t bytesPerSecond);
  // Returns the limit in bytes per second, 0 for none.
  std::int64_t Limit() const;

  // Counts bytes just received and waits until the limit allows them (at once
  // without a limit). Waiting threads are let go in the order they came. Throws
  // Cancelled within about 20 ms of the token being set.
  void Take(std::int64_t bytes, const CancelToken& cancel);

 private:
  using Clock = std::chrono::steady_clock;
  void Advance(Clock::time_point now);  // lock_ held

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::int64_t rate_ = 0;  // guarded by lock_
  // Bytes counted so far, and the bytes the limit allowed up to last_ (never more
  // than a burst beyond the counted ones); both only grow. Guarded by lock_.
  double charged_ = 0;
  double allowed_ = 0;
  Clock::time_point last_;
};

}  // namespace dl::sources
