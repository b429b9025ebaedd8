/*
 * Tests a cancel flag shared by copies of a token, and the wait that it interrupts. Wait throws
 * Cancelled once the flag is set and otherwise lasts the time asked for. Durations come from a
 * steady clock, so a change of the system time cannot upset them.
 */
#include "core/cancel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/errors.h"

namespace dl::sources {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CancelTokenTest, CopiesShareOneFlag) {
  CancelToken token;
  const CancelToken copy = token;
  EXPECT_FALSE(copy.IsCancelled());
  token.Cancel();
  EXPECT_TRUE(copy.IsCancelled());
  EXPECT_THROW(copy.ThrowIfCancelled(), Cancelled);
}

TEST(CancelTokenTest, FlagOutlivesTheOriginal) {
  // On the heap, so that it can be deleted while the copy lives on; the flag must not be stored
  // inside the original.
  CancelToken* original = new CancelToken;
  const CancelToken copy = *original;
  original->Cancel();
  delete original;
  EXPECT_TRUE(copy.IsCancelled());
}

TEST(CancelTokenTest, WaitZeroReturnsAtOnce) {
  CancelToken token;
  const auto start = Clock::now();
  token.Wait(0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST(CancelTokenTest, WaitOnCancelledTokenThrowsAtOnce) {
  CancelToken token;
  token.Cancel();
  // Even a zero wait looks at the flag, so a loop that only polls with it still stops.
  EXPECT_THROW(token.Wait(0), Cancelled);
  const auto start = Clock::now();
  EXPECT_THROW(token.Wait(10'000), Cancelled);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(CancelTokenTest, WaitLastsItsTime) {
  CancelToken token;
  const auto start = Clock::now();
  token.Wait(60);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST(CancelTokenTest, CancelFromAnotherThreadEndsWaitQuickly) {
  CancelToken token;
  // The thread cancels through its own copy, while the test waits on the original.
  std::thread canceller([token]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token.Cancel();
  });
  const auto start = Clock::now();
  EXPECT_THROW(token.Wait(10'000), Cancelled);
  const auto waited = Clock::now() - start;
  canceller.join();
  // 50 ms until the cancel plus at most one 20 ms step; generous for a loaded host.
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace dl::sources
