/*
 * Runs a second thread beside a blocking download and aborts the request when it is cancelled or
 * too slow. The fetching thread reports through two atomics, while stop_ and reason_ are shared
 * under lock_. Once its call fails, the fetching thread calls Stop to learn whether the watchdog
 * was the cause.
 */
#include "sources/download_watchdog.h"

#include <mutex>

#include "core/thread_name.h"

namespace dl::sources {

namespace {
// How often the watchdog looks: bounds how late a cancellation takes effect.
constexpr DWORD kPeriodMs = 25;
}  // namespace

DownloadWatchdog::DownloadWatchdog(net::BlockingRequest& request, const CancelToken& cancel,
                                   std::uint32_t startTimeoutMs, std::uint32_t stallTimeoutMs)
    : request_(request),
      cancel_(cancel),
      startTimeoutMs_(startTimeoutMs),
      stallTimeoutMs_(stallTimeoutMs),
      start_(std::chrono::steady_clock::now()),
      thread_([this] { Watch(); }) {}

DownloadWatchdog::~DownloadWatchdog() { Stop(); }

std::int64_t DownloadWatchdog::ElapsedMs() const noexcept {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void DownloadWatchdog::MarkResponded() noexcept {
  // Must come before responded_ is set. With a stall timeout of 5000 and a response at 8000 ms,
  // Watch could otherwise compute 8000 - 0 and report a stall.
  RecordProgress();
  responded_.store(true);
}

void DownloadWatchdog::RecordProgress() noexcept { lastProgressMs_.store(ElapsedMs()); }

DownloadWatchdog::Reason DownloadWatchdog::Stop() noexcept {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.NotifyAll();
  // Joined with lock_ released, since Watch has to take it again to see stop_ and leave. The
  // destructor repeats this after an explicit Stop, so Join must accept a thread already joined.
  thread_.Join();
  std::lock_guard guard(lock_);
  return reason_;
}

void DownloadWatchdog::Watch() noexcept {
  NameThisThread(L"download watchdog");
  std::lock_guard guard(lock_);
  while (!stop_) {
    wake_.WaitFor(lock_, kPeriodMs);
    // Tested before the limits, so a download that has ended is not given a reason.
    if (stop_) return;
    const std::uint64_t bytes = request_.BytesReceived();
    if (bytes != bytesSeen_) {
      bytesSeen_ = bytes;
      RecordProgress();
    }
    // Taken before lastProgressMs_ is read, so progress made in between can give a negative
    // difference; the arithmetic is signed and that counts as no stall.
    const std::int64_t elapsed = ElapsedMs();
    if (cancel_.IsCancelled()) {
      reason_ = Reason::Cancelled;
    } else if (!responded_.load() && elapsed > startTimeoutMs_) {
      reason_ = Reason::NoResponse;
    } else if (responded_.load() && elapsed - lastProgressMs_.load() > stallTimeoutMs_) {
      reason_ = Reason::Stalled;
    } else {
      continue;
    }
    // Makes the call the fetching thread waits in fail at once.
    request_.Abort();
    return;
  }
}

}  // namespace dl::sources
