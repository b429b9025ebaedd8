#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/srw_lock.h"
#include "core/thread_name.h"

namespace dl {

namespace {

// What the threads share: the next index and the earliest failure.
class WorkQueue {
 public:
  WorkQueue(std::size_t count, const WorkItem& work) : count_(count), work_(work) {}

  // Takes items until none is left or one has failed. Everything is caught here:
  // this is the body of every thread.
  void Serve(std::size_t worker) noexcept {
    while (!failed_.load()) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= count_) return;
      try {
        work_(index, worker);
      } catch (...) {
        Fail(index, std::current_exception());
        return;
      }
    }
  }

  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Fail(std::size_t index, std::exception_ptr failure) noexcept {
    const std::lock_guard guard(lock_);
    if (index < failedIndex_) {
      failedIndex_ = index;
      failure_ = std::move(failure);
    }
    failed_.store(true);
  }

  const std::size_t count_;
  const WorkItem& work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  SrwLock lock_;
  std::size_t failedIndex_ = static_cast<std::size_t>(-1);  // guarded by lock_
  std::exception_ptr failure_;                              // guarded by lock_
};

}  // namespace

void RunWorkers(const wchar_t* name, std::size_t count, std::size_t threads, const WorkItem& work) {
  WorkQueue queue(count, work);
  const std::size_t wanted = std::max<std::size_t>(1, std::min(threads, count));
  std::vector<std::thread> started;
  started.reserve(wanted - 1);
  for (std::size_t worker = 1; worker < wanted; ++worker) {
    try {
      started.emplace_back([&queue, name, worker]() noexcept {
        NameThisThread(name);
        queue.Serve(worker);
      });
    } catch (...) {
      break;  // fewer threads only make it slower
    }
  }
  queue.Serve(0);
  for (std::thread& thread : started) thread.join();
  queue.RethrowFailure();
}

}  // namespace dl
