#include "launch/io_thread.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/thread_name.h"

namespace dl::launch {

namespace {

// How often a wait looks at its cancel token.
constexpr ULONGLONG kCancelPollMs = 20;

struct ThreadStart {
  const wchar_t* name;
  std::function<void()> job;
};

DWORD WINAPI RunJob(void* parameter) noexcept {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  try {
    NameThisThread(start->name);
    start->job();
  } catch (...) {
    // The job reports through its shared state; an escaped error means "not delivered".
  }
  return 0;
}

}  // namespace

IoThread::IoThread(const wchar_t* name, std::function<void()> job) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(job)});
  thread_.Reset(::CreateThread(nullptr, 0, RunJob, start.get(), 0, nullptr));
  if (!thread_) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateThread");
  }
  // RunJob owns the record from here and may already have freed it. If CreateThread failed, the
  // unique_ptr still frees it.
  start.release();
}

WaitEnd IoThread::WaitForThreadOr(HANDLE process, DWORD timeoutMs,
                                  const sources::CancelToken& cancel) const {
  const HANDLE handles[] = {thread_.Get(), process};
  const DWORD count = process ? 2 : 1;
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // The token is a plain flag: looking at it every kCancelPollMs lets a closing
    // window end this wait at once instead of after the whole time-out.
    if (cancel.IsCancelled()) return WaitEnd::kCancelled;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return WaitEnd::kTimedOut;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(kCancelPollMs, deadline - now));
    // The thread comes first: when both have ended, the finished delivery counts.
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, slice);
    if (result == WAIT_OBJECT_0) return WaitEnd::kThreadDone;
    if (result == WAIT_OBJECT_0 + 1) return WaitEnd::kProcessEnded;
    if (result != WAIT_TIMEOUT) return WaitEnd::kTimedOut;
  }
}

bool IoThread::CancelAndWait(DWORD waitMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (;;) {
    ::CancelSynchronousIo(thread_.Get());
    // With waitMs = 50 the slices are about 20, 20, 10 and 0; the last pass cancels and checks
    // once more before giving up.
    const ULONGLONG now = ::GetTickCount64();
    const DWORD slice =
        now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(20, deadline - now));
    if (::WaitForSingleObject(thread_.Get(), slice) == WAIT_OBJECT_0) return true;
    if (now >= deadline) return false;
  }
}

}  // namespace dl::launch
