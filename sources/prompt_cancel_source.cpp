#include "sources/prompt_cancel_source.h"

#include <windows.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/srw_lock.h"
#include "core/thread_name.h"

namespace dl::sources {

namespace {

// How often a waiting caller looks at its cancel token.
constexpr DWORD kLookMs = 20;
// Idle fetch threads kept for the next fetch: starting a thread costs about 2.4 ms
// under Wine 8, more than a 1 MiB chunk takes from a local server. Four downloads
// and a building thread or two fetch at once.
constexpr std::size_t kMostIdle = 8;

// Threads that run fetches, parked between them. Never destroyed: abandoned fetches
// may still run on them while the process exits.
class FetchThreads {
 public:
  // Runs job on an idle thread, else on a new one; false when no thread can start.
  bool Run(std::function<void()> job) {
    const std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      --idle_;  // that thread takes a job
      wake_.NotifyAll();
      return true;
    }
    try {
      std::thread([this]() noexcept { Serve(); }).detach();
      return true;
    } catch (...) {
      jobs_.pop_back();
      return false;
    }
  }

 private:
  void Serve() noexcept {
    NameThisThread(L"release fetch");
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.Wait(lock_, [&] { return !jobs_.empty(); });
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      job();  // does not throw
      job = nullptr;
      guard.lock();
      if (idle_ >= kMostIdle) return;
      ++idle_;
    }
  }

  SrwLock lock_;
  ConditionVariable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by lock_
  std::size_t idle_ = 0;                    // guarded by lock_: parked threads no job has claimed
};

FetchThreads& TheFetchThreads() {
  static FetchThreads* threads = new FetchThreads();
  return *threads;
}

// One fetch, shared by the caller and the thread that runs it: whichever lets go
// last frees it, so an abandoned fetch still has its source, token and memory.
struct Call {
  std::shared_ptr<ReleaseSource> source;
  std::wstring relativePath;
  std::uint64_t maxBytes = 0;
  CancelToken cancel;
  std::string bytes;

  SrwLock lock;
  ConditionVariable finished;
  bool done = false;           // guarded by lock
  std::exception_ptr failure;  // guarded by lock

  void Perform() noexcept {
    std::exception_ptr caught;
    try {
      source->FetchInto(relativePath, maxBytes, cancel, bytes);
    } catch (...) {
      caught = std::current_exception();
    }
    const std::lock_guard guard(lock);
    failure = std::move(caught);
    done = true;
    finished.NotifyAll();
  }

  // Waits until the fetch is done, or until the token has been set for kGraceMs;
  // returns whether it is done. Called with lock held.
  bool AwaitDone() {
    std::optional<std::chrono::steady_clock::time_point> giveUp;
    while (!done) {
      finished.WaitFor(lock, kLookMs);
      if (done) break;
      const auto now = std::chrono::steady_clock::now();
      if (!giveUp && cancel.IsCancelled()) {
        giveUp = now + std::chrono::milliseconds(PromptCancelSource::kGraceMs);
      }
      if (giveUp && now >= *giveUp) return false;
    }
    return true;
  }
};

}  // namespace

PromptCancelSource::PromptCancelSource(std::shared_ptr<ReleaseSource> inner)
    : inner_(std::move(inner)) {}

std::string PromptCancelSource::Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                                      const CancelToken& cancel) {
  std::string bytes;
  FetchInto(relativePath, maxBytes, cancel, bytes);
  return bytes;
}

void PromptCancelSource::FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                                   const CancelToken& cancel, std::string& bytes) {
  cancel.ThrowIfCancelled();
  auto call = std::make_shared<Call>();
  call->source = inner_;
  call->relativePath = relativePath;
  call->maxBytes = maxBytes;
  call->cancel = cancel;
  call->bytes = std::move(bytes);
  bytes.clear();
  if (!TheFetchThreads().Run([call]() noexcept { call->Perform(); })) {
    // No thread to spare: fetch here, as the inner source would.
    inner_->FetchInto(relativePath, maxBytes, cancel, call->bytes);
    bytes = std::move(call->bytes);
    return;
  }
  std::unique_lock guard(call->lock);
  if (!call->AwaitDone()) throw Cancelled();  // abandoned; its bytes stay with it
  if (call->failure) std::rethrow_exception(call->failure);
  bytes = std::move(call->bytes);
}

}  // namespace dl::sources
