#include "net/watchdog_thread.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/srw_lock.h"

namespace dl::net {

// One parked or working thread: the job it runs and whether that job has returned.
struct WatchdogThread::Slot {
  SrwLock lock;
  ConditionVariable changed;
  std::function<void()> job;  // guarded by lock; empty while parked
  bool done = true;           // guarded by lock
  bool leave = false;         // guarded by lock: the thread ends instead of parking
};

namespace {

// Threads kept waiting for the next job; more than the launcher's four downloads and
// an account call or two at once are let go.
constexpr std::size_t kMostParked = 8;

class Park {
 public:
  WatchdogThread::Slot* Take(std::function<void()> job) {
    WatchdogThread::Slot* slot = nullptr;
    {
      std::lock_guard guard(lock_);
      if (!idle_.empty()) {
        slot = idle_.back();
        idle_.pop_back();
      }
    }
    if (slot == nullptr) {
      auto fresh = std::make_unique<WatchdogThread::Slot>();
      fresh->done = false;
      fresh->job = std::move(job);
      WatchdogThread::Slot* raw = fresh.get();
      std::thread([this, raw] { Serve(raw); }).detach();  // throws when no thread can start
      fresh.release();                                    // owned by its thread from here on
      return raw;
    }
    {
      std::lock_guard guard(slot->lock);
      slot->job = std::move(job);
      slot->done = false;
    }
    slot->changed.NotifyAll();
    return slot;
  }

  void Return(WatchdogThread::Slot* slot) {
    {
      std::lock_guard guard(lock_);
      if (idle_.size() < kMostParked) {
        idle_.push_back(slot);
        return;
      }
    }
    {
      std::lock_guard guard(slot->lock);
      slot->leave = true;
    }
    slot->changed.NotifyAll();
  }

 private:
  static void Serve(WatchdogThread::Slot* slot) noexcept {
    std::unique_ptr<WatchdogThread::Slot> owned(slot);
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard guard(slot->lock);
        slot->changed.Wait(slot->lock, [&] { return static_cast<bool>(slot->job) || slot->leave; });
        if (!slot->job) return;
        job = std::move(slot->job);
        slot->job = nullptr;
      }
      try {
        job();
      } catch (...) {
        // Watchdog jobs do not throw; a thread entry must not let anything out.
      }
      job = nullptr;
      {
        std::lock_guard guard(slot->lock);
        slot->done = true;
      }
      slot->changed.NotifyAll();
    }
  }

  SrwLock lock_;
  std::vector<WatchdogThread::Slot*> idle_;  // guarded by lock_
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
  if (slot_ == nullptr) return;
  {
    std::lock_guard guard(slot_->lock);
    slot_->changed.Wait(slot_->lock, [&] { return slot_->done; });
  }
  ThePark().Return(std::exchange(slot_, nullptr));
}

}  // namespace dl::net
