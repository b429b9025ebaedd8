/*
 * Spreads one fetch over equivalent sources and remembers which one worked. Fetch wraps FetchInto,
 * which walks the candidates in a circle from lastGood_, an atomic index shared by concurrent
 * fetches. It is just a starting hint, so whichever fetch stores last does no harm.
 */
#include "sources/fallback_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/errors.h"

namespace dl::sources {

namespace {

// Compares the text of the codes, not their addresses.
bool IsSourceFailure(const UpdateError& error) {
  return std::strcmp(error.Code(), kSourceUnavailable) == 0 ||
         std::strcmp(error.Code(), kDownloadStalled) == 0;
}

}  // namespace

FallbackSource::FallbackSource(std::vector<std::shared_ptr<ReleaseSource>> candidates)
    : candidates_(std::move(candidates)) {
  // FetchInto relies on this: it divides by the count and dereferences firstFailure after the
  // loop.
  if (candidates_.empty()) {
    throw std::invalid_argument("a fallback source needs at least one candidate");
  }
  if (std::find(candidates_.begin(), candidates_.end(), nullptr) != candidates_.end()) {
    throw std::invalid_argument("a fallback source candidate is missing");
  }
}

std::string FallbackSource::Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                                  const CancelToken& cancel) {
  std::string bytes;
  FetchInto(relativePath, maxBytes, cancel, bytes);
  return bytes;
}

void FallbackSource::FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                               const CancelToken& cancel, std::string& bytes) {
  const std::size_t count = candidates_.size();
  const std::size_t start = lastGood_.load() % count;
  std::optional<UpdateError> firstFailure;
  for (std::size_t i = 0; i < count; ++i) {
    cancel.ThrowIfCancelled();
    // With three candidates and a start of 2 the order is 2, 0, 1.
    const std::size_t candidate = (start + i) % count;
    // Drops whatever a failed candidate left behind.
    bytes.clear();
    try {
      candidates_[candidate]->FetchInto(relativePath, maxBytes, cancel, bytes);
      lastGood_.store(candidate);
      return;
    } catch (const UpdateError& error) {
      if (!IsSourceFailure(error)) throw;
      // Keeps the failure of the candidate tried first; later ones are discarded.
      if (!firstFailure) firstFailure = error;
    }
  }
  throw *firstFailure;
}

}  // namespace dl::sources
