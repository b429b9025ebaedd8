// RateLimiter on its own: the sum of several threads is held to the limit, a new
// limit lets waiting threads go on at once, and a cancellation ends a wait.
#include "sources/rate_limiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/errors.h"

namespace dl::sources {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMiB = 1048576;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Four threads taking 16 KiB pieces until they have 1 MiB between them.
double SecondsForOneMebibyte(RateLimiter& limiter) {
  const CancelToken cancel;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 16; ++i) limiter.Take(16384, cancel);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return SecondsSince(start);
}

TEST(RateLimiterTest, ThreadsTogetherKeepToTheLimit) {
  RateLimiter limiter(2 * kMiB);
  // 1 MiB at 2 MiB/s: a new limiter has saved nothing up.
  const double expected = 0.5;
  const double took = SecondsForOneMebibyte(limiter);
  EXPECT_GT(took, expected * 0.9);
  EXPECT_LT(took, expected * 1.2);
}

TEST(RateLimiterTest, NoLimitDoesNotWait) {
  RateLimiter limiter;
  EXPECT_EQ(limiter.Limit(), 0);
  EXPECT_LT(SecondsForOneMebibyte(limiter), 0.1);
}

TEST(RateLimiterTest, ANewLimitAppliesToThreadsThatWait) {
  RateLimiter limiter(64 * 1024);
  const CancelToken cancel;
  const Clock::time_point start = Clock::now();
  std::thread waiter([&] { limiter.Take(10 * kMiB, cancel); });  // 160 s at this limit
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  limiter.SetLimit(100 * kMiB);
  waiter.join();
  EXPECT_LT(SecondsSince(start), 0.4);
  EXPECT_EQ(limiter.Limit(), 100 * kMiB);

  std::thread lifted([&] { limiter.Take(1000 * kMiB, cancel); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  limiter.SetLimit(0);  // no limit: every wait ends
  lifted.join();
}

TEST(RateLimiterTest, CancellationEndsAWait) {
  RateLimiter limiter(1024);
  CancelToken cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Cancel();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_THROW(limiter.Take(kMiB, cancel), Cancelled);
  EXPECT_LT(SecondsSince(start), 0.2);
  canceller.join();
}

}  // namespace
}  // namespace dl::sources
