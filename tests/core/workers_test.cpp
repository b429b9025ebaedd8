/*
 * Checks the contract of RunWorkers: each index runs once, worker numbers stay in range, helper
 * threads carry the given name, and failures come out in a fixed order. The callbacks run on
 * several threads at once, so what they share is either guarded by a mutex or atomic. The results
 * are read after the call has returned or thrown.
 */
#include "core/workers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dl {
namespace {

std::wstring CurrentThreadName() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // The function is looked up at run time because older Windows versions do not export it; the
  // cast through void* avoids a warning about incompatible function types. The static keeps the
  // lookup to one per process.
  static const auto getDescription =
      reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (getDescription == nullptr) return {};
  PWSTR name = nullptr;
  if (FAILED(getDescription(::GetCurrentThread(), &name)) || name == nullptr) return {};
  // The text is copied first, because the buffer belongs to the caller and is freed on the next
  // line.
  std::wstring result(name);
  ::LocalFree(name);
  return result;
}

TEST(RunWorkersTest, EveryIndexOnceOnNamedThreads) {
  struct Case {
    std::size_t count;
    // {5, 0} asks for no threads at all and still expects all five items to run; {2, 8} has more
    // threads than items.
    std::size_t threads;
  } cases[] = {{0, 4}, {1, 4}, {3, 1}, {100, 4}, {5, 0}, {2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " items on " << c.threads << " threads");
    std::mutex mutex;
    std::vector<int> seen(c.count, 0);
    std::set<std::wstring> names;
    std::set<std::size_t> workers;
    RunWorkers(L"test worker", c.count, c.threads, [&](std::size_t index, std::size_t worker) {
      const std::lock_guard guard(mutex);
      ++seen[index];
      workers.insert(worker);
      // The name of worker 0 is not recorded, so the name check below covers the other workers
      // only.
      if (worker != 0) names.insert(CurrentThreadName());
    });
    for (int times : seen) EXPECT_EQ(times, 1);
    // For zero threads the limit becomes 1, so worker 0 is the only one allowed.
    for (std::size_t worker : workers) EXPECT_LT(worker, std::max<std::size_t>(1, c.threads));
    for (const std::wstring& name : names) EXPECT_EQ(name, L"test worker");
  }
}

// Of several failures the one of the smallest index comes out, as when the items run
// one after the other, and only once every thread has finished.
TEST(RunWorkersTest, SmallestFailedIndexIsRethrownAfterEveryThreadEnded) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::atomic<int> running{0};
    std::atomic<int> runningAtFailure{-1};
    try {
      RunWorkers(L"test worker", 64, 4, [&](std::size_t index, std::size_t) {
        running.fetch_add(1);
        // Items sleep 0, 1 or 2 ms: 9 and 30 do not wait, 10 waits 1 ms. This varies the order in
        // which the failures happen, and the 20 rounds vary it further.
        std::this_thread::sleep_for(std::chrono::milliseconds(index % 3));
        running.fetch_sub(1);
        if (index == 9 || index == 10 || index == 30) {
          throw std::runtime_error("item " + std::to_string(index));
        }
      });
      ADD_FAILURE() << "no failure came out";
    } catch (const std::runtime_error& error) {
      // Read as soon as the exception arrives: an item still asleep on another thread would leave
      // the count above 0.
      runningAtFailure.store(running.load());
      EXPECT_STREQ(error.what(), "item 9");
    }
    EXPECT_EQ(runningAtFailure.load(), 0);
  }
}

// Every item before the failed one ran; the items stop soon after it, not at the end.
TEST(RunWorkersTest, ItemsStopSoonAfterAFailure) {
  std::atomic<int> ran{0};
  std::vector<std::atomic<bool>> done(1000);
  EXPECT_THROW(RunWorkers(L"test worker", 1000, 3,
                          [&](std::size_t index, std::size_t) {
                            ran.fetch_add(1);
                            if (index == 20) throw std::logic_error("stop");
                            done[index].store(true);
                          }),
               std::logic_error);
  // Items 0 to 19 must be complete even though other threads may have been working on them when
  // item 20 threw.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_TRUE(done[i].load()) << i;
  EXPECT_LT(ran.load(), 1000);
}

}  // namespace
}  // namespace dl
