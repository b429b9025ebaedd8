// Where release documents and chunks come from: a folder or an HTTP(S) server,
// asked for a document by its relative location with a size limit. Sources never
// interpret what they fetch; the caller checks hashes and signatures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/cancel.h"
#include "url/url.h"

namespace dl::sources {

class RateLimiter;

// The two codes that leave a source.
inline constexpr char kSourceUnavailable[] = "SOURCE_UNAVAILABLE";  // cannot fetch
inline constexpr char kDownloadStalled[] = "DOWNLOAD_STALLED";      // started, then no progress

class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;

  // Returns the bytes at relativePath ('/' separators, relative to the source's
  // root), at most maxBytes of them. Throws UpdateError with kSourceUnavailable or
  // kDownloadStalled, or Cancelled. Callable from several threads at once.
  virtual std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                            const CancelToken& cancel) = 0;

  // The same as Fetch, into bytes, which the caller keeps from one call to the next
  // so that a source can reuse its memory: under Wine a new buffer the size of a
  // chunk is a fresh mapping whose every page faults in, which costs the parallel
  // downloads a third of their speed. On success bytes holds exactly the document;
  // after a failure its content is unspecified.
  virtual void FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                         const CancelToken& cancel, std::string& bytes) {
    bytes = Fetch(relativePath, maxBytes, cancel);
  }
};

// Returns the source that the "releaseSource" setting names: for an http(s) URL an
// HttpSource per host candidate (HostFallbackList with legacyHostFallback), in a
// FallbackSource when there are two; for any other text a FolderSource.
std::shared_ptr<ReleaseSource> CreateReleaseSource(const std::wstring& text,
                                                   bool legacyHostFallback);
// Returns the same with every HTTP source reading no faster than limiter allows.
std::shared_ptr<ReleaseSource> CreateReleaseSource(const std::wstring& text,
                                                   bool legacyHostFallback,
                                                   const std::shared_ptr<RateLimiter>& limiter);
// Returns the same with the given legacy host table instead of the build's.
std::shared_ptr<ReleaseSource> CreateReleaseSource(
    const std::wstring& text, bool legacyHostFallback, url::LegacyHostTable table,
    const std::shared_ptr<RateLimiter>& limiter = {});

}  // namespace dl::sources
