// PlatformClient: the account API client. Each operation is one request through
// CallAccountApi; every answer is read strictly, and every failure comes back as an
// AccountError with its sentence for the player. It holds no sign-in state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_error.h"
#include "account/answers.h"
#include "core/cancel.h"
#include "net/account_api.h"
#include "net/http_session.h"

namespace dl::account {

class PlatformClient {
 public:
  // Sends to the base URLs in order of preference (trailing '/' removed).
  PlatformClient(net::HttpSession session, std::vector<std::wstring> apiBaseUrls);
  PlatformClient(const PlatformClient&) = delete;
  PlatformClient& operator=(const PlatformClient&) = delete;

  // Each operation blocks, throws Cancelled when the token is set, and returns its
  // result or the error. Secrets passed in are never kept; the working copies of
  // request bodies are overwritten with zeros.

  // Password sign-in; maxWaitSeconds of 1 to 60 lets the server hold a queued
  // sign-in that long. ACCOUNT_INPUT_INVALID without sending for a bad name or
  // password. AUTH_MFA_REQUIRED carries the ticket for VerifyMfa.
  AccountResult<TokenSet> Login(std::wstring_view loginName, std::wstring_view password,
                                std::int32_t maxWaitSeconds,
                                const sources::CancelToken& cancel) const;
  // Two-step verification with an authenticator or recovery code as typed.
  // ACCOUNT_MFA_INPUT_INVALID or AUTH_MFA_TICKET_INVALID without sending.
  AccountResult<TokenSet> VerifyMfa(std::string_view mfaTicket, std::wstring_view codeText,
                                    bool isRecoveryCode, const sources::CancelToken& cancel) const;
  AccountResult<TokenSet> Refresh(std::string_view refreshToken,
                                  const sources::CancelToken& cancel) const;
  // Returns nothing when the server answered 204.
  std::optional<AccountError> Logout(std::string_view accessToken,
                                     const sources::CancelToken& cancel) const;
  AccountResult<SessionInfo> GetSession(std::string_view accessToken,
                                        const sources::CancelToken& cancel) const;
  // Adds this computer's machine key to the request when includeMachineKey is set
  // and the key can be read.
  AccountResult<LaunchGrant> CreateLaunchGrant(std::string_view accessToken, bool includeMachineKey,
                                               const sources::CancelToken& cancel) const;

  // Returns the base URL that answered last (the game is told this origin).
  std::wstring CurrentApiBase() const;

 private:
  net::HttpResponse Call(std::wstring_view method, std::wstring_view path,
                         std::optional<std::string_view> bearer, std::string& body,
                         const sources::CancelToken& cancel, std::uint64_t timeoutMs) const;

  net::HttpSession session_;
  // Only its preferred index changes (atomically), so const calls may share it.
  mutable net::ApiEndpoints endpoints_;
};

// Returns the error for a request that got no answer, or for an answer whose status
// is not successStatus; nothing when the status is the success status. The parsed
// Retry-After header is measured from the current time.
std::optional<AccountError> FailureOf(const net::HttpResponse& response,
                                      std::int32_t successStatus);

}  // namespace dl::account
