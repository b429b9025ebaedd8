#include "sources/http_source.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "core/errors.h"
#include "net/blocking_request.h"
#include "net/request_watchdog.h"
#include "text/encoding.h"

namespace dl::sources {

namespace {

// Reads of what WinHTTP reports available take at most this much at once.
constexpr DWORD kReadBufferBytes = 81920;
// The largest read of a body without Content-Length.
constexpr DWORD kLargestReadBytes = 16777216;
constexpr DWORD kContentLengthBufferBytes = 64;

enum class Phase { Start, Body };

int PhaseTimeout(std::uint32_t ms) {
  return static_cast<int>(std::min<std::uint32_t>(ms, INT_MAX));
}

// Builds the messages of one fetch: "GET " + url + " " + detail.
class FetchErrors {
 public:
  FetchErrors(const std::wstring& url, std::uint32_t startTimeoutMs, std::uint32_t stallTimeoutMs)
      : url_(text::Utf16ToUtf8(url)),
        startTimeoutMs_(startTimeoutMs),
        stallTimeoutMs_(stallTimeoutMs) {}

  [[noreturn]] void Unavailable(const std::string& detail) const {
    throw UpdateError(kSourceUnavailable, "GET " + url_ + " " + detail);
  }

  [[noreturn]] void TooLarge(std::uint64_t maxBytes) const {
    Unavailable("is larger than " + std::to_string(maxBytes) + " bytes");
  }

  // Maps the failure of a WinHTTP call, given why the watchdog fired (if it did).
  [[noreturn]] void CallFailed(Phase phase, DWORD error,
                               net::RequestWatchdog::Verdict reason) const {
    using Reason = net::RequestWatchdog::Verdict;
    if (reason == Reason::Cancelled) throw Cancelled();
    // WinHTTP's own start timeouts equal the watchdog's and may run out a moment
    // before it looks: either way no response came in time.
    if (reason == Reason::NoResponse || (phase == Phase::Start && net::IsTimeoutError(error))) {
      Unavailable("timed out after " + std::to_string(startTimeoutMs_) + " ms");
    }
    if (reason == Reason::Stalled || (phase == Phase::Body && net::IsTimeoutError(error))) {
      throw UpdateError(kDownloadStalled, "GET " + url_ + " made no progress for " +
                                              std::to_string(stallTimeoutMs_) + " ms");
    }
    Unavailable((phase == Phase::Start ? "failed (Win32 " : "broke off (Win32 ") +
                std::to_string(error) + ")");
  }

 private:
  std::string url_;
  std::uint32_t startTimeoutMs_;
  std::uint32_t stallTimeoutMs_;
};

}  // namespace

HttpSource::HttpSource(std::wstring baseUrl, std::uint32_t startTimeoutMs,
                       std::uint32_t stallTimeoutMs, std::shared_ptr<RateLimiter> limiter)
    : baseUrl_(std::move(baseUrl)),
      startTimeoutMs_(startTimeoutMs),
      stallTimeoutMs_(stallTimeoutMs),
      session_(net::OpenBlockingSession()),
      limiter_(std::move(limiter)) {
  if (baseUrl_.empty() || baseUrl_.back() != L'/') baseUrl_.push_back(L'/');
}

std::string HttpSource::Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                              const CancelToken& cancel) {
  std::string bytes;
  FetchInto(relativePath, maxBytes, cancel, bytes);
  return bytes;
}

void HttpSource::FetchInto(const std::wstring& relativePath, std::uint64_t maxBytes,
                           const CancelToken& cancel, std::string& bytes) {
  cancel.ThrowIfCancelled();
  const std::wstring url = baseUrl_ + relativePath;
  const FetchErrors errors(url, startTimeoutMs_, stallTimeoutMs_);
  if (!session_) errors.Unavailable("failed (no HTTP session)");
  net::CrackedUrl parts;
  if (!net::CrackHttpUrl(url, parts)) errors.Unavailable("failed (bad URL)");

  net::BlockingRequest http(session_.Get(), parts.host, parts.port, L"GET", parts.objectName,
                            parts.secure);
  const int start = PhaseTimeout(startTimeoutMs_);
  if (!http.Opened() || !http.SetTimeouts(start, start, start, PhaseTimeout(stallTimeoutMs_)) ||
      !http.SetOption(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(start)) ||
      !http.SetOption(WINHTTP_OPTION_REDIRECT_POLICY,
                      WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP)) {
    errors.Unavailable("failed");
  }

  net::WatchdogLimits limits;
  limits.startTimeoutMs = startTimeoutMs_;
  limits.stallTimeoutMs = stallTimeoutMs_;
  net::RequestWatchdog watchdog(http, cancel, limits, L"download watchdog");
  if (!http.Send({}, {}) || !http.ReceiveResponse()) {
    const DWORD error = http.LastError();
    errors.CallFailed(Phase::Start, error, watchdog.Stop());
  }
  watchdog.MarkResponded();

  DWORD status = 0;
  if (!http.QueryStatus(status)) {
    const DWORD error = http.LastError();
    errors.CallFailed(Phase::Start, error, watchdog.Stop());
  }
  if (status != 200) errors.Unavailable("answered " + std::to_string(status));
  std::uint64_t declaredLength = 0;
  const bool hasLength = http.QueryContentLength(kContentLengthBufferBytes, declaredLength);
  if (hasLength && declaredLength > maxBytes) errors.TooLarge(maxBytes);

  // A chunked body may make WinHTTP read past what it reported at a chunk boundary,
  // so only the reads that never wait are used for it.
  std::wstring transferEncoding;
  const bool chunked = http.QueryHeader(WINHTTP_QUERY_TRANSFER_ENCODING, 64, transferEncoding) &&
                       _wcsicmp(transferEncoding.c_str(), L"chunked") == 0;
  http.UseReceiveBuffer(std::move(bytes));
  if (hasLength) http.ReserveReceived(static_cast<std::size_t>(declaredLength));
  const auto read = [&](std::uint64_t wanted) {
    DWORD got = 0;
    if (!http.Read(static_cast<DWORD>(std::min<std::uint64_t>(wanted, MAXDWORD)), got)) {
      const DWORD error = http.LastError();
      errors.CallFailed(Phase::Body, error, watchdog.Stop());
    }
    if (got > 0) watchdog.RecordProgress();
    return got;
  };
  for (;;) {
    DWORD available = 0;
    if (!http.QueryDataAvailable(available)) {
      const DWORD error = http.LastError();
      errors.CallFailed(Phase::Body, error, watchdog.Stop());
    }
    if (available == 0) break;
    if (http.ReceivedSize() + available > maxBytes) errors.TooLarge(maxBytes);
    const DWORD got = read(std::min(available, kReadBufferBytes));
    if (got == 0) break;
    if (limiter_ && limiter_->Limit() > 0) {
      // Under a limit only the reads that never wait are used, each paid for before
      // the next: the server is held back by the connection's window, and a change of
      // the limit applies from the next read on.
      limiter_->Take(got, cancel);
      watchdog.RecordProgress();  // waiting for the limit is no stall of the server
      continue;
    }
    if (chunked) continue;
    // WinHTTP's buffer is empty now, so a larger read runs on WinHTTP's thread: the
    // rest of a declared body at once, else up to the limit plus the one byte that
    // shows it too large. Under Wine the round trips per read, not the bytes, bound
    // the throughput (measured: 8 KiB reads reached half of what whole-chunk reads
    // did).
    const std::uint64_t room = maxBytes - http.ReceivedSize();
    const std::uint64_t wanted = hasLength                   ? declaredLength - http.ReceivedSize()
                                 : room >= kLargestReadBytes ? kLargestReadBytes
                                                             : room + 1;
    if (wanted == 0 || read(wanted) == 0) break;
    if (http.ReceivedSize() > maxBytes) errors.TooLarge(maxBytes);
  }
  if (watchdog.Stop() == net::RequestWatchdog::Verdict::Cancelled) throw Cancelled();
  if (hasLength && http.ReceivedSize() != declaredLength) {
    errors.Unavailable("broke off after " + std::to_string(http.ReceivedSize()) + " of " +
                       std::to_string(declaredLength) + " bytes");
  }
  bytes = http.TakeReceived();
}

}  // namespace dl::sources
