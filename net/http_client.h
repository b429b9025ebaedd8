// A small blocking HTTP(S) client for the account API and the server status: one
// request per call, a hard overall deadline, cooperative cancellation, a cap on the
// response size, and no cookies, redirects or automatic authentication.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "net/http_session.h"

namespace dl::net {

struct HttpRequest {
  std::wstring method = L"GET";
  std::wstring url;                                            // absolute http or https URL
  std::vector<std::pair<std::wstring, std::wstring>> headers;  // sent in this order
  std::string body;                                            // none is sent when empty
  std::uint64_t timeoutMs = 10000;  // overall deadline and per-phase WinHTTP timeout
  std::uint64_t maxResponseBytes = 16384;
};

enum class HttpOutcome { Answered = 0, NetworkFailure = 1, TimedOut = 2 };

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::NetworkFailure;  // whether a status line arrived
  std::int32_t status = 0;                            // 0 unless Answered
  std::wstring retryAfter;                            // raw Retry-After value; empty when absent
  bool tooLarge = false;     // the body exceeded the limit; body is then empty
  bool requestSent = false;  // for failures: the request had been handed to the network
  std::string body;
};

// Performs one request and returns what came of it; a 3xx answer is returned as it
// is. Throws Cancelled when the token is set before or while the request runs, and
// std::system_error when its watchdog thread cannot be started (nothing is sent then).
HttpResponse PerformRequest(const HttpSession& session, const HttpRequest& request,
                            const sources::CancelToken& cancel);

// Returns the number of seconds a Retry-After value asks for (0 to 3600), or -1 when
// there is none: decimal seconds (13 digits or more count as 3600) or an HTTP date,
// measured from nowUnixSeconds.
double ParseRetryAfter(std::wstring_view text, std::int64_t nowUnixSeconds);

}  // namespace dl::net
