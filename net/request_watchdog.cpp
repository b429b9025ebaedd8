#include "net/request_watchdog.h"

#include <mutex>

#include "core/thread_name.h"

namespace dl::net {

namespace {
// How often the watchdog looks: bounds how late a cancellation or the deadline takes
// effect.
constexpr DWORD kPeriodMs = 25;
}  // namespace

RequestWatchdog::RequestWatchdog(BlockingRequest& request, const sources::CancelToken& cancel,
                                 std::chrono::steady_clock::time_point deadline)
    : request_(request), cancel_(cancel), deadline_(deadline), thread_([this] { Watch(); }) {}

RequestWatchdog::~RequestWatchdog() { Stop(); }

RequestWatchdog::Verdict RequestWatchdog::Stop() noexcept {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.NotifyAll();
  thread_.Join();
  std::lock_guard guard(lock_);
  return verdict_;
}

void RequestWatchdog::Watch() noexcept {
  NameThisThread(L"API request watchdog");
  std::lock_guard guard(lock_);
  while (!stop_) {
    wake_.WaitFor(lock_, kPeriodMs);
    if (stop_) return;
    if (cancel_.IsCancelled()) {
      verdict_ = Verdict::Cancelled;
    } else if (std::chrono::steady_clock::now() > deadline_) {
      verdict_ = Verdict::TimedOut;
    } else {
      continue;
    }
    request_.Abort();
    return;
  }
}

}  // namespace dl::net
