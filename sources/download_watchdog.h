// The watchdog of one HttpSource download: ends it when the caller cancels, when no
// response comes within the start timeout, or when the body makes no progress for
// the stall timeout. Private to HttpSource.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/cancel.h"
#include "core/srw_lock.h"
#include "core/watchdog_thread.h"
#include "net/blocking_request.h"

namespace dl::sources {

class DownloadWatchdog {
 public:
  enum class Reason { None = 0, Cancelled = 1, NoResponse = 2, Stalled = 3 };

  // Starts the watchdog on a thread of its own (the start time is now); throws std::system_error
  // when it cannot be started. The request must outlive the watchdog.
  DownloadWatchdog(net::BlockingRequest& request, const CancelToken& cancel,
                   std::uint32_t startTimeoutMs, std::uint32_t stallTimeoutMs);
  // Stops the thread if Stop was not called.
  ~DownloadWatchdog();
  DownloadWatchdog(const DownloadWatchdog&) = delete;
  DownloadWatchdog& operator=(const DownloadWatchdog&) = delete;

  // Notes that the response head arrived (which is progress too).
  void MarkResponded() noexcept;
  // Notes that body bytes arrived. The watchdog also counts bytes the request
  // receives in the middle of a long read as progress.
  void RecordProgress() noexcept;
  // Stops and joins the thread; returns why it ended the download, if it did.
  Reason Stop() noexcept;

 private:
  void Watch() noexcept;
  std::int64_t ElapsedMs() const noexcept;

  net::BlockingRequest& request_;
  const CancelToken cancel_;
  const std::uint32_t startTimeoutMs_;
  const std::uint32_t stallTimeoutMs_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::int64_t> lastProgressMs_{0};  // since start_
  std::atomic<bool> responded_{false};
  SrwLock lock_;
  ConditionVariable wake_;
  bool stop_ = false;             // guarded by lock_
  Reason reason_ = Reason::None;  // guarded by lock_
  std::uint64_t bytesSeen_ = 0;   // watchdog thread only
  WatchdogThread thread_;         // last: starts once everything else is set
};

}  // namespace dl::sources
