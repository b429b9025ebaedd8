// The watchdog of one account API request: ends the request when the caller cancels
// or the overall deadline passes, however slowly the server trickles bytes.
#pragma once

#include <chrono>

#include "core/cancel.h"
#include "core/srw_lock.h"
#include "core/watchdog_thread.h"
#include "net/blocking_request.h"

namespace dl::net {

class RequestWatchdog {
 public:
  enum class Verdict { None, Cancelled, TimedOut };

  // Starts the watchdog on a thread of its own; throws std::system_error when it cannot be started.
  // The request must outlive the watchdog.
  RequestWatchdog(BlockingRequest& request, const sources::CancelToken& cancel,
                  std::chrono::steady_clock::time_point deadline);
  // Stops the thread if Stop was not called.
  ~RequestWatchdog();
  RequestWatchdog(const RequestWatchdog&) = delete;
  RequestWatchdog& operator=(const RequestWatchdog&) = delete;

  // Stops and joins the thread; returns why it ended the request, if it did.
  Verdict Stop() noexcept;

 private:
  void Watch() noexcept;

  BlockingRequest& request_;
  const sources::CancelToken cancel_;
  const std::chrono::steady_clock::time_point deadline_;
  SrwLock lock_;
  ConditionVariable wake_;
  bool stop_ = false;                // guarded by lock_
  Verdict verdict_ = Verdict::None;  // guarded by lock_
  WatchdogThread thread_;            // last: starts once everything else is set
};

}  // namespace dl::net
