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
// Under a download limit, a fetch of at most this many bytes (every chunk) pays for
// them before its request is sent.
constexpr std::uint64_t kMostPrepaidBytes = 16777216;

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

// Sets WinHTTP's own timeouts to the start and stall limits and refuses a redirect
// from HTTPS to HTTP.
void SetRequestLimits(net::BlockingRequest& http, const FetchErrors& errors,
                      std::uint32_t startTimeoutMs, std::uint32_t stallTimeoutMs) {
  const int start = PhaseTimeout(startTimeoutMs);
  if (!http.Opened() || !http.SetTimeouts(start, start, start, PhaseTimeout(stallTimeoutMs)) ||
      !http.SetOption(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(start)) ||
      !http.SetOption(WINHTTP_OPTION_REDIRECT_POLICY,
                      WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP)) {
    errors.Unavailable("failed");
  }
}

// The response of one GET: its head (status, length, transfer encoding) and the
// reads of its body into the request's receive buffer, at most maxBytes.
class ResponseReader {
 public:
  ResponseReader(net::BlockingRequest& http, const FetchErrors& errors,
                 net::RequestWatchdog& watchdog, std::uint64_t maxBytes)
      : http_(http), errors_(errors), watchdog_(watchdog), maxBytes_(maxBytes) {}

  // Sends the request and checks the response's status and declared length.
  void ReceiveHead() {
    if (!http_.Send({}, {}) || !http_.ReceiveResponse()) Fail(Phase::Start);
    watchdog_.MarkResponded();
    DWORD status = 0;
    if (!http_.QueryStatus(status)) Fail(Phase::Start);
    if (status != 200) errors_.Unavailable("answered " + std::to_string(status));
    hasLength_ = http_.QueryContentLength(kContentLengthBufferBytes, declaredLength_);
    if (hasLength_ && declaredLength_ > maxBytes_) errors_.TooLarge(maxBytes_);
    // A chunked body may make WinHTTP read past what it reported at a chunk boundary,
    // so only the reads that never wait are used for it.
    std::wstring transferEncoding;
    chunked_ = http_.QueryHeader(WINHTTP_QUERY_TRANSFER_ENCODING, 64, transferEncoding) &&
               _wcsicmp(transferEncoding.c_str(), L"chunked") == 0;
  }

  // Reads the body to its end, each read paid for to limiter (may be null) first.
  void ReadBody(RateLimiter* limiter, const CancelToken& cancel) {
    if (hasLength_) http_.ReserveReceived(static_cast<std::size_t>(declaredLength_));
    for (;;) {
      const DWORD available = Available();
      if (available == 0) break;
      if (http_.ReceivedSize() + available > maxBytes_) errors_.TooLarge(maxBytes_);
      const DWORD got = Read(std::min(available, kReadBufferBytes));
      if (got == 0) break;
      if (limiter && limiter->Limit() > 0) {
        // Under a limit only the reads that never wait are used, each paid for before
        // the next: the server is held back by the connection's window, and a change of
        // the limit applies from the next read on.
        limiter->Take(got, cancel);
        watchdog_.RecordProgress();  // waiting for the limit is no stall of the server
        continue;
      }
      if (chunked_) continue;
      // WinHTTP's buffer is empty now, so a larger read runs on WinHTTP's thread.
      // Under Wine the round trips per read, not the bytes, bound the throughput
      // (measured: 8 KiB reads reached half of what whole-chunk reads did).
      const std::uint64_t wanted = LargeReadBytes();
      if (wanted == 0 || Read(wanted) == 0) break;
      if (http_.ReceivedSize() > maxBytes_) errors_.TooLarge(maxBytes_);
    }
  }

  // Refuses a body that ended before its declared length.
  void CheckComplete() const {
    if (hasLength_ && http_.ReceivedSize() != declaredLength_) {
      errors_.Unavailable("broke off after " + std::to_string(http_.ReceivedSize()) + " of " +
                          std::to_string(declaredLength_) + " bytes");
    }
  }

 private:
  [[noreturn]] void Fail(Phase phase) {
    const DWORD error = http_.LastError();
    errors_.CallFailed(phase, error, watchdog_.Stop());
  }

  DWORD Available() {
    DWORD available = 0;
    if (!http_.QueryDataAvailable(available)) Fail(Phase::Body);
    return available;
  }

  DWORD Read(std::uint64_t wanted) {
    DWORD got = 0;
    if (!http_.Read(static_cast<DWORD>(std::min<std::uint64_t>(wanted, MAXDWORD)), got)) {
      Fail(Phase::Body);
    }
    if (got > 0) watchdog_.RecordProgress();
    return got;
  }

  // The size of a read that may wait: the rest of a declared body at once, else up
  // to the limit plus the one byte that shows the body too large.
  std::uint64_t LargeReadBytes() const {
    const std::uint64_t room = maxBytes_ - http_.ReceivedSize();
    return hasLength_                  ? declaredLength_ - http_.ReceivedSize()
           : room >= kLargestReadBytes ? kLargestReadBytes
                                       : room + 1;
  }

  net::BlockingRequest& http_;
  const FetchErrors& errors_;
  net::RequestWatchdog& watchdog_;
  std::uint64_t maxBytes_;
  std::uint64_t declaredLength_ = 0;
  bool hasLength_ = false;
  bool chunked_ = false;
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
  // Paid for before the request is sent, not read by read: once asked, the server
  // sends as fast as the socket takes it, and on loopback its buffers held a chunk
  // of each connection, so the server was done a second before a 10 s limited
  // download of 40 MiB was. The engine asks for exactly a chunk's size.
  const bool prepaid = limiter_ && limiter_->Limit() > 0 && maxBytes <= kMostPrepaidBytes;
  if (prepaid) limiter_->Take(static_cast<std::int64_t>(maxBytes), cancel);

  net::BlockingRequest http(session_.Get(), parts.host, parts.port, L"GET", parts.objectName,
                            parts.secure);
  SetRequestLimits(http, errors, startTimeoutMs_, stallTimeoutMs_);
  net::WatchdogLimits limits;
  limits.startTimeoutMs = startTimeoutMs_;
  limits.stallTimeoutMs = stallTimeoutMs_;
  net::RequestWatchdog watchdog(http, cancel, limits, L"download watchdog");
  ResponseReader response(http, errors, watchdog, maxBytes);
  response.ReceiveHead();
  http.UseReceiveBuffer(std::move(bytes));
  response.ReadBody(prepaid ? nullptr : limiter_.get(), cancel);
  if (watchdog.Stop() == net::RequestWatchdog::Verdict::Cancelled) throw Cancelled();
  response.CheckComplete();
  bytes = http.TakeReceived();
}

}  // namespace dl::sources
