// A release source around another one whose fetch returns soon after cancellation
// whatever the transfer underneath does: the fetch runs on a thread of its own, and
// once the caller's cancel token is set the caller stops waiting for it.
#pragma once

#include <memory>
#include <string>

#include "sources/release_source.h"

namespace dl::sources {

class PromptCancelSource final : public ReleaseSource {
 public:
  // How long a cancelled fetch is still waited for: the inner source normally ends
  // within its watchdog's 25 ms, and a fetch that ends by itself leaves no thread
  // behind.
  static constexpr int kGraceMs = 100;

  explicit PromptCancelSource(std::shared_ptr<ReleaseSource> inner);

  // Returns what the inner source fetched, or throws what it threw. After the token
  // is set, throws Cancelled within about kGraceMs + 20 ms even when the inner fetch
  // goes on (under Wine 8 a WinHTTP read that runs inline cannot be ended by closing
  // its request; measured: closed at 300 ms, the read returned at 5 s with every
  // byte). Such a fetch is abandoned: it finishes on its own thread, into memory of
  // its own, and what it returns is dropped, so nothing it fetched is seen by anyone.
  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const CancelToken& cancel) override;
  void FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                 const CancelToken& cancel, std::string& bytes) override;

  const std::shared_ptr<ReleaseSource>& Inner() const noexcept { return inner_; }

 private:
  std::shared_ptr<ReleaseSource> inner_;
};

}  // namespace dl::sources
