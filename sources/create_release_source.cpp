/*
 * Turns a configured release location into the object that fetches from it. Text that is not an
 * HTTP URL becomes a folder source; a URL becomes one HTTP source, or a fallback over several when
 * the host list yields more. The shorter overloads only supply the product's host table.
 */
#include <memory>
#include <utility>
#include <vector>

#include "sources/fallback_source.h"
#include "sources/folder_source.h"
#include "sources/http_source.h"
#include "sources/release_source.h"
#include "url/url.h"

namespace dl::sources {

std::shared_ptr<ReleaseSource> CreateReleaseSource(const std::wstring& text,
                                                   bool legacyHostFallback) {
  return CreateReleaseSource(text, legacyHostFallback, product::kLegacyHosts);
}

std::shared_ptr<ReleaseSource> CreateReleaseSource(const std::wstring& text,
                                                   bool legacyHostFallback,
                                                   const std::shared_ptr<RateLimiter>& limiter) {
  return CreateReleaseSource(text, legacyHostFallback, product::kLegacyHosts, limiter);
}

std::shared_ptr<ReleaseSource> CreateReleaseSource(const std::wstring& text,
                                                   bool legacyHostFallback,
                                                   url::LegacyHostTable table,
                                                   const std::shared_ptr<RateLimiter>& limiter) {
  // The limiter is not handed on here, so a download limit does not slow folder reads.
  if (!url::IsHttpUrl(text)) return std::make_shared<FolderSource>(text);
  const std::vector<std::wstring> candidates =
      url::HostFallbackList(text, legacyHostFallback, table);
  // An empty list would go on to FallbackSource, whose constructor throws std::invalid_argument.
  if (candidates.size() == 1) {
    return std::make_shared<HttpSource>(candidates[0], HttpSource::kStartTimeoutMs,
                                        HttpSource::kStallTimeoutMs, limiter);
  }
  std::vector<std::shared_ptr<ReleaseSource>> sources;
  sources.reserve(candidates.size());
  // List order is the order of first attempts, and all candidates share one limiter. Three hosts
  // that never respond cost about 3 x 20 s before a fetch fails.
  for (const std::wstring& candidate : candidates) {
    sources.push_back(std::make_shared<HttpSource>(candidate, HttpSource::kStartTimeoutMs,
                                                   HttpSource::kStallTimeoutMs, limiter));
  }
  return std::make_shared<FallbackSource>(std::move(sources));
}

}  // namespace dl::sources
