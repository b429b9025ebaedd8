// CancelToken: a copyable handle to one shared "stop now" flag.
#pragma once

#include <atomic>
#include <memory>

namespace dl::sources {

// Copies share one flag; the flag lives as long as the last copy. It only ever goes
// from false to true, so readers on worker threads need no lock.
class CancelToken {
 public:
  CancelToken();

  // Requests cancellation; every copy sees it.
  void Cancel() noexcept;
  // Returns whether cancellation was requested.
  bool IsCancelled() const noexcept;
  // Throws Cancelled when cancellation was requested.
  void ThrowIfCancelled() const;
  // Sleeps for the given time in steps of at most 20 ms, so a cancellation is
  // noticed within about 20 ms; throws Cancelled when it is.
  void Wait(int milliseconds) const;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace dl::sources
