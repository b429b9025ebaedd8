// Sending one account API request to a list of equivalent API base URLs, failing
// over between them without ever sending a sign-in or grant request twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "net/http_client.h"
#include "net/http_session.h"

namespace dl::net {

// The ordered API base URLs and the index of the one that answered last.
class ApiEndpoints {
 public:
  // Removes every trailing '/' from each base URL; an empty list becomes a list of
  // one empty base URL.
  explicit ApiEndpoints(std::vector<std::wstring> baseUrls);
  ApiEndpoints(const ApiEndpoints&) = delete;
  ApiEndpoints& operator=(const ApiEndpoints&) = delete;

  // Returns the base URLs, in order of preference; never empty.
  const std::vector<std::wstring>& BaseUrls() const noexcept { return baseUrls_; }
  // Returns the index of the base URL that answered last (0 at first).
  std::uint64_t PreferredIndex() const noexcept { return preferredIndex_.load(); }
  // Remembers the base URL that answered; concurrent callers: the last one wins.
  void SetPreferredIndex(std::uint64_t index) noexcept { preferredIndex_.store(index); }

 private:
  std::vector<std::wstring> baseUrls_;
  std::atomic<std::uint64_t> preferredIndex_{0};
};

// Returns the base URL at the preferred index (modulo the number of base URLs).
std::wstring CurrentApiBase(const ApiEndpoints& endpoints);

// Sends one request (path begins with "/") to the base URLs in turn, starting with the
// preferred one, with the headers "Accept", "Content-Type" (when there is a body) and
// "Authorization: Bearer " + token (when a UTF-8 token is given), a limit of 16384
// bytes and the given timeout. Returns the first answer, whatever its status, and
// makes its base URL the preferred one. A failed attempt moves on to the next base
// URL only if the request had not been sent or the method is "GET"; otherwise, and
// when every attempt failed, the first attempt's failure is returned. Throws
// Cancelled as PerformRequest does. The working copies of the body and the
// authorization value are overwritten with zeros before it returns.
HttpResponse CallAccountApi(const HttpSession& session, ApiEndpoints& endpoints,
                            std::wstring_view method, std::wstring_view path,
                            std::optional<std::string_view> bearerToken, std::string_view body,
                            const sources::CancelToken& cancel, std::uint64_t timeoutMs);

}  // namespace dl::net
