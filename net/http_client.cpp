#include "net/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "core/errors.h"
#include "core/wipe.h"
#include "net/blocking_request.h"
#include "net/request_watchdog.h"

namespace dl::net {

namespace {

constexpr DWORD kReadBufferBytes = 4096;
constexpr DWORD kRetryAfterBufferBytes = 256;
constexpr DWORD kContentLengthBufferBytes = 64;
constexpr std::uint64_t kReserveLimitBytes = 65536;

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(Clock::time_point start, std::uint64_t timeoutMs) {
  // Beyond about 30 years the deadline is never reached; this also keeps the sum
  // from overflowing.
  constexpr std::uint64_t kNever = 1'000'000'000'000;
  if (timeoutMs >= kNever) return Clock::time_point::max();
  return start + std::chrono::milliseconds(timeoutMs);
}

// Returns the header block: name, ": ", value and CR LF per header, in list order.
// Reserved up front so that no partial copy of a secret value is left behind in a
// buffer freed while the block grows.
std::wstring BuildHeaderBlock(const std::vector<std::pair<std::wstring, std::wstring>>& headers) {
  std::size_t length = 0;
  for (const auto& [name, value] : headers) length += name.size() + value.size() + 4;
  std::wstring block;
  block.reserve(length);
  for (const auto& [name, value] : headers) {
    block.append(name).append(L": ").append(value).append(L"\r\n");
  }
  return block;
}

HttpResponse Failure(const BlockingRequest& http, RequestWatchdog& watchdog) {
  const DWORD error = http.LastError();
  const RequestWatchdog::Verdict verdict = watchdog.Stop();
  if (verdict == RequestWatchdog::Verdict::Cancelled) throw Cancelled();
  HttpResponse response;
  response.outcome = verdict == RequestWatchdog::Verdict::TimedOut || IsTimeoutError(error)
                         ? HttpOutcome::TimedOut
                         : HttpOutcome::NetworkFailure;
  // WinHTTP may report the send step complete only with the response head; the
  // notification that the request went out is what counts.
  response.requestSent = http.RequestSent();
  return response;
}

HttpResponse Answered(RequestWatchdog& watchdog, std::int32_t status) {
  if (watchdog.Stop() == RequestWatchdog::Verdict::Cancelled) throw Cancelled();
  HttpResponse response;
  response.outcome = HttpOutcome::Answered;
  response.status = status;
  return response;
}

HttpResponse TooLarge(RequestWatchdog& watchdog, std::int32_t status) {
  HttpResponse response = Answered(watchdog, status);
  response.tooLarge = true;
  return response;
}

}  // namespace

HttpResponse PerformRequest(const HttpSession& session, const HttpRequest& request,
                            const sources::CancelToken& cancel) {
  cancel.ThrowIfCancelled();
  if (session.Handle() == nullptr) return {};
  CrackedUrl url;
  if (!CrackHttpUrl(request.url, url)) return {};
  BlockingRequest http(session.Handle(), url.host, url.port, request.method, url.objectName,
                       url.secure);
  if (!http.Opened()) return {};
  // A 3xx answer goes back to the caller as it is: an API answer that moves
  // elsewhere is not followed with the caller's credentials.
  if (!http.SetOption(WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES |
                                                          WINHTTP_DISABLE_REDIRECTS |
                                                          WINHTTP_DISABLE_AUTHENTICATION)) {
    return {};
  }
  const int phaseTimeout = static_cast<int>(std::min<std::uint64_t>(request.timeoutMs, INT_MAX));
  if (!http.SetTimeouts(phaseTimeout, phaseTimeout, phaseTimeout, phaseTimeout)) return {};

  // The header block holds the bearer token and the body may hold a password: both
  // are wiped on every way out, also when the watchdog cannot start.
  std::wstring headerBlock = BuildHeaderBlock(request.headers);
  const WipeOnExit wipeHeaders(headerBlock);
  std::string body = request.body;
  const WipeOnExit wipeBody(body);
  WatchdogLimits limits;
  limits.deadline = DeadlineAfter(Clock::now(), request.timeoutMs);
  RequestWatchdog watchdog(http, cancel, limits, L"API request watchdog");
  const bool sent = http.Send(std::move(headerBlock), std::move(body));
  if (!sent || !http.ReceiveResponse()) return Failure(http, watchdog);

  DWORD statusCode = 0;
  if (!http.QueryStatus(statusCode)) return Failure(http, watchdog);
  const auto status = static_cast<std::int32_t>(std::min<DWORD>(statusCode, INT32_MAX));
  std::wstring retryAfter;
  if (!http.QueryHeader(WINHTTP_QUERY_RETRY_AFTER, kRetryAfterBufferBytes, retryAfter)) {
    retryAfter.clear();
  }
  std::uint64_t declaredLength = 0;
  const bool hasLength = http.QueryContentLength(kContentLengthBufferBytes, declaredLength);
  if (hasLength && declaredLength > request.maxResponseBytes) return TooLarge(watchdog, status);

  // Answers may carry tokens: room for the whole body up front leaves no copies
  // behind in buffers freed while it grows.
  http.ReserveReceived(static_cast<std::size_t>(std::min<std::uint64_t>(
      hasLength ? declaredLength : request.maxResponseBytes, kReserveLimitBytes)));
  for (;;) {
    DWORD available = 0;
    if (!http.QueryDataAvailable(available)) return Failure(http, watchdog);
    if (available == 0) break;
    if (http.ReceivedSize() + available > request.maxResponseBytes) {
      return TooLarge(watchdog, status);
    }
    DWORD read = 0;
    if (!http.Read(std::min(available, kReadBufferBytes), read)) return Failure(http, watchdog);
    if (read == 0) break;
  }
  // WinHTTP may report the end of a body whose connection broke off early; a body
  // shorter than declared is no answer.
  if (hasLength && http.ReceivedSize() != declaredLength) return Failure(http, watchdog);

  HttpResponse response = Answered(watchdog, status);
  response.retryAfter = std::move(retryAfter);
  response.body = http.TakeReceived();
  return response;
}

}  // namespace dl::net
