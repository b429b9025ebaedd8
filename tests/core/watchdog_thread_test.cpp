#include "core/watchdog_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace dl {
namespace {

// Holds every job until all of them run at once, so that each has a thread of its
// own and more threads come back than the park keeps.
class Gate {
 public:
  explicit Gate(int expected) : expected_(expected) {}
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) opened_.notify_all();
    opened_.wait(lock, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int expected_;
  int arrived_ = 0;
};

// More watchdogs at once than threads are parked: the threads beyond the park are
// told to end while their owners let go of them, round after round.
TEST(WatchdogThreadTest, MoreJobsAtOnceThanThreadsParked) {
  constexpr int kJobs = 20;
  std::atomic<int> ran{0};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Gate gate(kJobs);
    std::vector<std::unique_ptr<WatchdogThread>> threads;
    for (int i = 0; i < kJobs; ++i) {
      threads.push_back(std::make_unique<WatchdogThread>([&] {
        gate.ArriveAndWait();
        ran.fetch_add(1);
      }));
    }
    // Half are joined explicitly, half by their destructor, in no particular order.
    for (int i = 0; i < kJobs; i += 2) threads[static_cast<std::size_t>(i)]->Join();
    threads.clear();
  }
  EXPECT_EQ(ran.load(), 40 * kJobs);
}

// Join waits for the job, and a second Join returns at once.
TEST(WatchdogThreadTest, JoinWaitsForTheJobOnce) {
  std::atomic<bool> finished{false};
  WatchdogThread thread([&] {
    ::Sleep(50);
    finished.store(true);
  });
  thread.Join();
  EXPECT_TRUE(finished.load());
  thread.Join();
}

}  // namespace
}  // namespace dl
