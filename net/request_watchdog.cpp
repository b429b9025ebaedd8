/*
 * A second thread polls one blocking request and aborts it when a limit is broken, which frees the
 * thread waiting in the call. The requesting thread reports progress through atomics, while the
 * stop flag and the verdict are exchanged under the lock. Stop joins the thread before it reads
 * the verdict, so the answer is final.
 */
#include "net/request_watchdog.h"

#include <mutex>

#include "core/thread_name.h"

namespace dl::net {

namespace {
// How often the watchdog looks: bounds how late a cancellation, the deadline or a
// timeout takes effect.
constexpr DWORD kPeriodMs = 25;
}  // namespace

RequestWatchdog::RequestWatchdog(BlockingRequest& request, const sources::CancelToken& cancel,
                                 WatchdogLimits limits, const wchar_t* threadName)
    : request_(request),
      cancel_(cancel),
      limits_(limits),
      threadName_(threadName),
      start_(std::chrono::steady_clock::now()),
      thread_([this] { Watch(); }) {}

RequestWatchdog::~RequestWatchdog() { Stop(); }

std::int64_t RequestWatchdog::ElapsedMs() const noexcept {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void RequestWatchdog::MarkResponded() noexcept {
  // Stored before the flag, so a look that sees the flag never measures a stall from time 0.
  RecordProgress();
  responded_.store(true);
}

void RequestWatchdog::RecordProgress() noexcept { lastProgressMs_.store(ElapsedMs()); }

RequestWatchdog::Verdict RequestWatchdog::Stop() noexcept {
  {
    const std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.NotifyAll();
  thread_.Join();
  const std::lock_guard guard(lock_);
  return verdict_;
}

RequestWatchdog::Verdict RequestWatchdog::Look() noexcept {
  const std::uint64_t bytes = request_.BytesReceived();
  if (bytes != bytesSeen_) {
    bytesSeen_ = bytes;
    RecordProgress();
  }
  // The order of the tests picks the verdict when several limits are broken at once: cancellation
  // first, then the deadline.
  if (cancel_.IsCancelled()) return Verdict::Cancelled;
  if (std::chrono::steady_clock::now() > limits_.deadline) return Verdict::TimedOut;
  const std::int64_t elapsed = ElapsedMs();
  const bool responded = responded_.load();
  if (!responded && limits_.startTimeoutMs != 0 && elapsed > limits_.startTimeoutMs) {
    return Verdict::NoResponse;
  }
  if (responded && limits_.stallTimeoutMs != 0 &&
      elapsed - lastProgressMs_.load() > limits_.stallTimeoutMs) {
    return Verdict::Stalled;
  }
  return Verdict::None;
}

void RequestWatchdog::Watch() noexcept {
  NameThisThread(threadName_);
  const std::lock_guard guard(lock_);
  while (!stop_) {
    wake_.WaitFor(lock_, kPeriodMs);
    // Stop wins over a limit broken during the same wait: nothing is aborted and the verdict stays
    // None.
    if (stop_) return;
    verdict_ = Look();
    if (verdict_ == Verdict::None) continue;
    // Makes the call the requesting thread waits in fail at once.
    request_.Abort();
    return;
  }
}

}  // namespace dl::net
