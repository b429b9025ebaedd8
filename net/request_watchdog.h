// The watchdog of one WinHTTP request, for the account API client and the release
// downloads alike: ends the request when the caller cancels, when the overall
// deadline passes (however slowly the server trickles bytes), when no response comes
// within the start timeout, or when the body makes no progress for the stall timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/cancel.h"
#include "core/srw_lock.h"
#include "core/watchdog_thread.h"
#include "net/blocking_request.h"

namespace dl::net {

// What the watchdog looks for; a limit left at its default is not applied.
struct WatchdogLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::uint32_t startTimeoutMs = 0;  // 0: none; from the start until MarkResponded
  std::uint32_t stallTimeoutMs = 0;  // 0: none; after MarkResponded, between progress
};

class RequestWatchdog {
 public:
  enum class Verdict { None, Cancelled, TimedOut, NoResponse, Stalled };

  // Starts the watchdog (the start time is now) on a thread named threadName (a
  // literal); throws std::system_error when it cannot be started. The request must
  // outlive the watchdog.
  RequestWatchdog(BlockingRequest& request, const sources::CancelToken& cancel,
                  WatchdogLimits limits, const wchar_t* threadName);
  // Stops the thread if Stop was not called.
  ~RequestWatchdog();
  RequestWatchdog(const RequestWatchdog&) = delete;
  RequestWatchdog& operator=(const RequestWatchdog&) = delete;

  // Notes that the response head arrived (which is progress too).
  void MarkResponded() noexcept;
  // Notes that body bytes arrived. The watchdog also counts bytes the request
  // receives in the middle of a long read as progress.
  void RecordProgress() noexcept;
  // Stops and joins the thread; returns why it ended the request, if it did.
  Verdict Stop() noexcept;

 private:
  void Watch() noexcept;
  Verdict Look() noexcept;
  std::int64_t ElapsedMs() const noexcept;

  BlockingRequest& request_;
  const sources::CancelToken cancel_;
  const WatchdogLimits limits_;
  const wchar_t* const threadName_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::int64_t> lastProgressMs_{0};  // since start_
  std::atomic<bool> responded_{false};
  SrwLock lock_;
  ConditionVariable wake_;
  bool stop_ = false;                // guarded by lock_
  Verdict verdict_ = Verdict::None;  // guarded by lock_
  std::uint64_t bytesSeen_ = 0;      // watchdog thread only
  WatchdogThread thread_;            // last: starts once everything else is set
};

}  // namespace dl::net
