// The watchdog of one HttpSource download: ends it when the caller cancels, when no
// response comes within the start timeout, or when the body makes no progress for
// the stall timeout. Private to HttpSource.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/cancel.h"
#include "net/blocking_request.h"

namespace dl::sources {

class DownloadWatchdog {
 public:
  enum class Reason { None = 0, Cancelled = 1, NoResponse = 2, Stalled = 3 };

  // Starts the watchdog thread (the start time is now); throws std::system_error
  // when it cannot be started. The request must outlive the watchdog.
  DownloadWatchdog(net::BlockingRequest& request, const CancelToken& cancel,
                   std::uint32_t startTimeoutMs, std::uint32_t stallTimeoutMs);
  // Stops the thread if Stop was not called.
  ~DownloadWatchdog();
  DownloadWatchdog(const DownloadWatchdog&) = delete;
  DownloadWatchdog& operator=(const DownloadWatchdog&) = delete;

  // Notes that the response head arrived (which is progress too).
  void MarkResponded() noexcept;
  // Notes that body bytes arrived.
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
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;             // guarded by lock_
  Reason reason_ = Reason::None;  // guarded by lock_
  std::thread thread_;
};

}  // namespace dl::sources
