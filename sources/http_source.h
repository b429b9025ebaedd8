// A release source on an HTTP(S) server, with its own WinHTTP session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/handle.h"
#include "sources/rate_limiter.h"
#include "sources/release_source.h"

namespace dl::sources {

class HttpSource final : public ReleaseSource {
 public:
  // The timeouts every source made from the settings uses: a server that sends no
  // response for 20 s, or no data for 30 s once it answered, is abandoned.
  static constexpr std::uint32_t kStartTimeoutMs = 20000;
  static constexpr std::uint32_t kStallTimeoutMs = 30000;

  // Opens the session (user agent, automatic proxy else default proxy, TLS 1.2 and
  // 1.3 else 1.2); when it cannot be opened every Fetch fails. A '/' is added to
  // the base URL when it does not end with one. Bodies are read no faster than the
  // limiter allows, when one is given (it may be shared with other sources).
  explicit HttpSource(std::wstring baseUrl, std::uint32_t startTimeoutMs = kStartTimeoutMs,
                      std::uint32_t stallTimeoutMs = kStallTimeoutMs,
                      std::shared_ptr<RateLimiter> limiter = {});

  // Fetches base URL + relativePath with "GET". Fails when the server answers
  // anything but 200, sends no response within the start timeout, stops sending for
  // the stall timeout, sends more than maxBytes or less than it declared. Follows
  // redirects except from https to http.
  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const CancelToken& cancel) override;
  // Fetch, reading into the memory of bytes.
  void FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                 const CancelToken& cancel, std::string& bytes) override;

  // Return what the source was made with.
  const std::wstring& BaseUrl() const noexcept { return baseUrl_; }
  std::uint32_t StartTimeoutMs() const noexcept { return startTimeoutMs_; }
  std::uint32_t StallTimeoutMs() const noexcept { return stallTimeoutMs_; }

 private:
  std::wstring baseUrl_;
  std::uint32_t startTimeoutMs_;
  std::uint32_t stallTimeoutMs_;
  UniqueInternetHandle session_;          // may be empty; shared by concurrent fetches
  std::shared_ptr<RateLimiter> limiter_;  // may be empty
};

}  // namespace dl::sources
