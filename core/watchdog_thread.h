// The thread a request watchdog runs on, taken from a small park of idle threads
// rather than created for each request: creating and joining a thread costs about
// 2.4 ms under Wine 8 (measured), more than a 1 MiB chunk takes to arrive from a
// local server, and the downloads make one watchdog per chunk.
#pragma once

#include <functional>
#include <memory>

namespace dl {

// Runs one job on a thread of its own for as long as the job runs.
class WatchdogThread {
 public:
  // Starts the job on an idle parked thread, or on a new thread when none is idle.
  // Throws std::system_error when no thread can be started (the job does not run).
  explicit WatchdogThread(std::function<void()> job);
  // Waits for the job to return.
  ~WatchdogThread();
  WatchdogThread(const WatchdogThread&) = delete;
  WatchdogThread& operator=(const WatchdogThread&) = delete;

  // Waits until the job has returned; the thread then goes back to the park (or ends
  // when enough threads are parked). Callable more than once.
  void Join() noexcept;

  struct Slot;

 private:
  // Shared with the thread that serves the slot: whichever lets go last frees it, so
  // a thread told to end may end at once.
  std::shared_ptr<Slot> slot_;
};

}  // namespace dl
