/*
 * Cancellation is polled: copies of a token share one heap-allocated atomic flag, and the checks
 * here turn it into a Cancelled exception.
 */
#include "core/cancel.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/errors.h"

namespace dl::sources {

namespace {
// Longest single sleep: bounds how late a cancellation is noticed.
constexpr auto kWaitStep = std::chrono::milliseconds(20);
}  // namespace

CancelToken::CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

void CancelToken::Cancel() noexcept { flag_->store(true, std::memory_order_release); }

bool CancelToken::IsCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }

void CancelToken::ThrowIfCancelled() const {
  if (IsCancelled()) throw Cancelled();
}

void CancelToken::Wait(int milliseconds) const {
  // A fixed deadline keeps oversleeping in single steps from adding up; 45 ms takes sleeps of
  // about 20, 20 and 5.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    ThrowIfCancelled();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kWaitStep, deadline - now));
  }
  // Catches a cancellation made during the last sleep; for zero or negative milliseconds it is the
  // only check.
  ThrowIfCancelled();
}

}  // namespace dl::sources
