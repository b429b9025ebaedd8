#include "core/watchdog_thread.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/srw_lock.h"

namespace dl {

// One parked or working thread: the job it runs and whether that job has returned.
struct WatchdogThread::Slot {
  SrwLock lock;
  ConditionVariable changed;
  std::function<void()> job;  // guarded by lock; empty while parked
  bool done = true;           // guarded by lock
  bool leave = false;         // guarded by lock: the thread ends instead of parking
};

namespace {

using Slot = WatchdogThread::Slot;

// Threads kept waiting for the next job; more than the launcher's four downloads and
// an account call or two at once are let go.
constexpr std::size_t kMostParked = 8;

// Hands a slot a job (or tells it to leave) and wakes its thread. The wake happens
// with the lock held: the thread cannot see the change before the lock is let go,
// so it cannot have ended while the wake is under way.
template <typename Change>
void ChangeAndWake(Slot& slot, Change change) {
  const std::lock_guard guard(slot.lock);
  change();
  slot.changed.NotifyAll();
}

class Park {
 public:
  std::shared_ptr<Slot> Take(std::function<void()> job) {
    std::shared_ptr<Slot> slot;
    {
      const std::lock_guard guard(lock_);
      if (!idle_.empty()) {
        slot = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!slot) {
      slot = std::make_shared<Slot>();
      slot->done = false;
      slot->job = std::move(job);
      std::thread([slot]() noexcept { Serve(*slot); }).detach();  // throws when none can start
      return slot;
    }
    ChangeAndWake(*slot, [&] {
      slot->job = std::move(job);
      slot->done = false;
    });
    return slot;
  }

  void Return(std::shared_ptr<Slot> slot) noexcept {
    {
      const std::lock_guard guard(lock_);
      if (idle_.size() < kMostParked) {
        try {
          idle_.push_back(std::move(slot));
          return;
        } catch (...) {
          // No room to park it: the thread ends instead.
        }
      }
    }
    ChangeAndWake(*slot, [&] { slot->leave = true; });
  }

 private:
  static void Serve(Slot& slot) noexcept {
    for (;;) {
      std::function<void()> job;
      {
        const std::lock_guard guard(slot.lock);
        slot.changed.Wait(slot.lock, [&] { return static_cast<bool>(slot.job) || slot.leave; });
        if (!slot.job) return;
        job = std::move(slot.job);
        slot.job = nullptr;
      }
      try {
        job();
      } catch (...) {
        // Watchdog jobs do not throw; a thread entry must not let anything out.
      }
      job = nullptr;
      ChangeAndWake(slot, [&] { slot.done = true; });
    }
  }

  SrwLock lock_;
  std::vector<std::shared_ptr<Slot>> idle_;  // guarded by lock_
};

// Never destroyed: parked threads may still wait on it while the process exits.
Park& ThePark() {
  static Park* park = new Park();
  return *park;
}

}  // namespace

WatchdogThread::WatchdogThread(std::function<void()> job) : slot_(ThePark().Take(std::move(job))) {}

WatchdogThread::~WatchdogThread() { Join(); }

void WatchdogThread::Join() noexcept {
  if (!slot_) return;
  {
    const std::lock_guard guard(slot_->lock);
    slot_->changed.Wait(slot_->lock, [&] { return slot_->done; });
  }
  ThePark().Return(std::move(slot_));
  slot_ = nullptr;
}

}  // namespace dl
