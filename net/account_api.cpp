/*
 * Sends an account request to one of several interchangeable API bases and moves on to the next
 * when that is allowed. ApiEndpoints keeps the bases and a preferred index, which CallAccountApi
 * sets to the base that answered, so later calls and CurrentApiBase start from there. The token
 * and body are wiped from the request on every way out.
 */
#include "net/account_api.h"

#include <windows.h>

#include <utility>

#include "core/wipe.h"

namespace dl::net {

namespace {

constexpr std::uint64_t kMaxResponseBytes = 16384;

// Converts the UTF-8 token; invalid sequences become U+FFFD rather than cutting the
// value short.
std::wstring BearerValue(std::string_view token) {
  std::wstring value = L"Bearer ";
  // MultiByteToWideChar fails for a length of 0, so an empty token ends here.
  if (token.empty()) return value;
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, token.data(), static_cast<int>(token.size()), nullptr, 0);
  const std::size_t prefix = value.size();
  // The string grows before the token is written, so a reallocation can leave only the prefix
  // behind.
  value.resize(prefix + static_cast<std::size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, 0, token.data(), static_cast<int>(token.size()),
                        value.data() + prefix, units);
  return value;
}

// Overwrites the secrets of the request when the call ends, however it ends.
struct RequestWiper {
  HttpRequest& request;
  ~RequestWiper() {
    Wipe(request.body);
    for (auto& [name, value] : request.headers) {
      if (name == L"Authorization") Wipe(value);
    }
  }
};

}  // namespace

ApiEndpoints::ApiEndpoints(std::vector<std::wstring> baseUrls) : baseUrls_(std::move(baseUrls)) {
  // One empty base keeps the list from being empty, which the modulo operations and the final
  // return of CallAccountApi rely on.
  if (baseUrls_.empty()) baseUrls_.emplace_back();
  for (std::wstring& base : baseUrls_) {
    while (!base.empty() && base.back() == L'/') base.pop_back();
  }
}

std::wstring CurrentApiBase(const ApiEndpoints& endpoints) {
  const auto& bases = endpoints.BaseUrls();
  return bases[endpoints.PreferredIndex() % bases.size()];
}

HttpResponse CallAccountApi(const HttpSession& session, ApiEndpoints& endpoints,
                            std::wstring_view method, std::wstring_view path,
                            std::optional<std::string_view> bearerToken, std::string_view body,
                            const sources::CancelToken& cancel, std::uint64_t timeoutMs) {
  const auto& bases = endpoints.BaseUrls();
  const std::size_t count = bases.size();
  const std::size_t start = endpoints.PreferredIndex() % count;
  const bool idempotent = method == L"GET";

  HttpRequest request;
  // Declared after the request, so it is destroyed first, while body and headers still exist, and
  // before any secret is stored, so a throw below is covered too.
  RequestWiper wiper{request};
  request.method = method;
  request.headers.emplace_back(L"Accept", L"application/json");
  if (!body.empty()) {
    request.headers.emplace_back(L"Content-Type", L"application/json; charset=utf-8");
  }
  if (bearerToken) request.headers.emplace_back(L"Authorization", BearerValue(*bearerToken));
  request.body = body;
  request.timeoutMs = timeoutMs;
  request.maxResponseBytes = kMaxResponseBytes;

  std::optional<HttpResponse> firstFailure;
  for (std::size_t i = 0; i < count; ++i) {
    // Starts at the preferred base and wraps around: with three bases and start 2 the order is 2,
    // 0, 1.
    const std::size_t k = (start + i) % count;
    request.url = bases[k];
    // The bases have lost their trailing '/', so the path must begin with one.
    request.url.append(path);
    HttpResponse response = PerformRequest(session, request, cancel);
    if (response.outcome == HttpOutcome::Answered) {
      endpoints.SetPreferredIndex(k);
      return response;
    }
    // Once a sign-in or grant request has reached a server it is never sent to
    // another one; this failure (say, a time-out) tells the caller so.
    if (response.requestSent && !idempotent) return response;
    // The first failure is the one reported, as it comes from the preferred base; later ones are
    // dropped.
    if (!firstFailure) firstFailure = std::move(response);
  }
  // Holds a value here: at least one pass ran, and each pass that did not return left a failure
  // stored.
  return *firstFailure;
}

}  // namespace dl::net
