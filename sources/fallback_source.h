// A release source that tries several equivalent sources in turn, starting with the
// one that last succeeded.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "sources/release_source.h"

namespace dl::sources {

class FallbackSource final : public ReleaseSource {
 public:
  // Throws std::invalid_argument when there is no candidate (or one is missing).
  explicit FallbackSource(std::vector<std::shared_ptr<ReleaseSource>> candidates);

  // Asks each candidate once, starting with the last good one: a candidate that
  // fails with SOURCE_UNAVAILABLE or DOWNLOAD_STALLED hands over to the next; any
  // other error, and Cancelled, ends the fetch at once. When all fail, the first
  // failure is thrown.
  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const CancelToken& cancel) override;
  // Fetch, through each candidate's FetchInto.
  void FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                 const CancelToken& cancel, std::string& bytes) override;

  // Returns the candidates in their order.
  const std::vector<std::shared_ptr<ReleaseSource>>& Candidates() const noexcept {
    return candidates_;
  }

 private:
  const std::vector<std::shared_ptr<ReleaseSource>> candidates_;
  std::atomic<std::size_t> lastGood_{0};
};

}  // namespace dl::sources
