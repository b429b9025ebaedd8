// A named worker thread for one grant delivery, whose blocked I/O the launcher
// thread can cancel (CancelSynchronousIo needs a Win32 thread handle).
#pragma once

#include <windows.h>

#include <functional>

#include "core/cancel.h"
#include "core/handle.h"

namespace dl::launch {

// What ended a bounded wait for a worker thread.
enum class WaitEnd { kThreadDone, kProcessEnded, kTimedOut, kCancelled };

// Owns the handle of one worker thread. The job owns whatever it needs (shared
// with the launcher thread), so a thread that outlives this object stays safe.
class IoThread {
 public:
  // Starts the job on a new thread with the given name; throws std::system_error
  // "CreateThread" when no thread can be started.
  IoThread(const wchar_t* name, std::function<void()> job);

  // Waits for the thread or the process (may be null), at most timeoutMs, and
  // looks at the cancel token every 20 ms meanwhile.
  WaitEnd WaitForThreadOr(HANDLE process, DWORD timeoutMs,
                          const sources::CancelToken& cancel) const;

  // Cancels the thread's blocked I/O, again every 20 ms (a call that comes before
  // the thread blocks cancels nothing), until it ends or waitMs have passed.
  // Returns whether the thread ended.
  bool CancelAndWait(DWORD waitMs) const;

 private:
  UniqueKernelHandle thread_;
};

}  // namespace dl::launch
