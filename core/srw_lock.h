// A mutex and a condition variable on Windows' slim reader/writer lock and condition
// variable. The standard ones of this MinGW runtime go through winpthreads'
// semaphores, which under Wine cost a wineserver round trip for every wait and wake:
// a download waiting for WinHTTP's completions reached 28 MB/s with them and
// 167 MB/s with these (1 MiB chunks from a local nginx, one thread).
#pragma once

#include <windows.h>

namespace dl {

// Satisfies BasicLockable, so std::lock_guard and std::unique_lock work with it.
class SrwLock {
 public:
  SrwLock() = default;
  SrwLock(const SrwLock&) = delete;
  SrwLock& operator=(const SrwLock&) = delete;

  void lock() noexcept { ::AcquireSRWLockExclusive(&lock_); }
  void unlock() noexcept { ::ReleaseSRWLockExclusive(&lock_); }
  PSRWLOCK Native() noexcept { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Waits, with the lock held, until woken (possibly spuriously) or ms have passed.
  void WaitFor(SrwLock& lock, DWORD ms) noexcept {
    ::SleepConditionVariableSRW(&condition_, lock.Native(), ms, 0);
  }
  // Waits, with the lock held, until done() returns true.
  template <typename Done>
  void Wait(SrwLock& lock, Done done) {
    while (!done()) WaitFor(lock, INFINITE);
  }
  // Wakes every waiting thread.
  void NotifyAll() noexcept { ::WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace dl
