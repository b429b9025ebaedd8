// The watchdog of one account API request: ends the request when the caller cancels
// or the overall deadline passes, however slowly the server trickles bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/cancel.h"
#include "net/blocking_request.h"

namespace dl::net {

class RequestWatchdog {
 public:
  enum class Verdict { None, Cancelled, TimedOut };

  // Starts the watchdog thread; throws std::system_error when it cannot be started.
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
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;                // guarded by lock_
  Verdict verdict_ = Verdict::None;  // guarded by lock_
  std::thread thread_;
};

}  // namespace dl::net
