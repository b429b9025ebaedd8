/*
 * Walks a list of addresses as a ring until one of them yields a parsed status. FetchServerStatus
 * sets the order and keeps the winner in the caller's atomic index, while TryUrl makes one GET
 * bounded in time and size and turns a failed or unusable answer into an empty result, so the loop
 * simply moves on. Cancellation is checked before each attempt.
 */
#include "status/status_fetch.h"

#include <system_error>

#include "net/http_client.h"

namespace dl::status {

namespace {

std::optional<ServerStatus> TryUrl(const net::HttpSession& session, const std::wstring& url,
                                   const sources::CancelToken& cancel) {
  net::HttpRequest request;
  request.method = L"GET";
  request.url = url;
  request.headers = {{L"Accept", L"application/json"}};
  request.timeoutMs = kStatusTimeoutMs;
  request.maxResponseBytes = kMaxStatusBytes;
  net::HttpResponse response;
  try {
    response = net::PerformRequest(session, request, cancel);
  } catch (const std::system_error&) {
    // No watchdog thread, so nothing was sent: as good as an unreachable server.
    return std::nullopt;
  }
  if (response.outcome != net::HttpOutcome::Answered || response.status != 200 ||
      response.tooLarge) {
    return std::nullopt;
  }
  return ParseServerStatus(response.body);
}

}  // namespace

std::optional<ServerStatus> FetchServerStatus(const net::HttpSession& session,
                                              const std::vector<std::wstring>& urls,
                                              std::atomic<std::uint64_t>& preferredIndex,
                                              const sources::CancelToken& cancel) {
  if (urls.empty()) return std::nullopt;
  const std::uint64_t count = urls.size();
  // The modulo keeps an old index usable after the list has shrunk: with 5 stored and 3 addresses
  // the walk is 2, 0, 1. The empty check above must come first, since a count of zero would divide
  // by zero.
  const std::uint64_t start = preferredIndex.load() % count;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t k = (start + i) % count;
    cancel.ThrowIfCancelled();
    if (std::optional<ServerStatus> status = TryUrl(session, urls[k], cancel)) {
      preferredIndex.store(k);
      return status;
    }
  }
  return std::nullopt;
}

}  // namespace dl::status
