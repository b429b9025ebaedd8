/*
 * Turns each account operation into one HTTP request and its answer into either a typed value or
 * an AccountError. An operation checks its input where it has rules for it, builds a body, and
 * sends it through Call, which wipes that body afterwards. Interpret then lets FailureOf sort out
 * transport errors and unexpected statuses before a reader parses the answer; Logout has nothing
 * to parse and uses FailureOf directly. Tokens are passed in by the caller for each request and
 * are not stored here.
 */
#include "account/platform_client.h"

#include <chrono>
#include <utility>

#include "account/machine_key.h"
#include "account/requests.h"
#include "core/wipe.h"

namespace dl::account {

namespace {

// Login computes its own limit instead, because the server may hold that request on purpose.
constexpr std::uint64_t kTimeoutMs = 10000;

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Reads a success answer with the reader, or turns any failure into its error. The
// answer's body (which may hold tokens) is wiped either way.
template <typename T, typename Reader>
AccountResult<T> Interpret(net::HttpResponse& response, std::int32_t successStatus, Reader read) {
  // Declared first so that the wipe also runs on the early returns and if the reader throws.
  WipeOnExit wipeBody(response.body);
  if (std::optional<AccountError> failure = FailureOf(response, successStatus)) {
    return std::move(*failure);
  }
  if (response.tooLarge) return InvalidAnswer(response.status);
  std::optional<T> result = read(response.body);
  if (!result) return InvalidAnswer(response.status);
  return std::move(*result);
}

}  // namespace

std::optional<AccountError> FailureOf(const net::HttpResponse& response,
                                      std::int32_t successStatus) {
  // Without an answer the status and body mean nothing, so these two outcomes return before either
  // is looked at.
  switch (response.outcome) {
    case net::HttpOutcome::NetworkFailure:
      return MakeAccountError(kApiUnreachable);
    case net::HttpOutcome::TimedOut:
      return MakeAccountError(kApiTimeout);
    case net::HttpOutcome::Answered:
      break;
  }
  // The match is exact, not "any 2xx": a launch grant must answer 201, so a 200 there is handled
  // as an error answer.
  if (response.status == successStatus) return std::nullopt;
  // -1 stands for "no Retry-After header", which keeps it apart from a real wait of 0 seconds. The
  // current time is passed along because the header may hold a date instead of a number of
  // seconds.
  const double retryAfter =
      response.retryAfter.empty() ? -1 : net::ParseRetryAfter(response.retryAfter, UnixNow());
  // An oversized body arrives empty, which reads as an unusable body.
  return ReadErrorAnswer(response.status, response.body, retryAfter);
}

PlatformClient::PlatformClient(net::HttpSession session, std::vector<std::wstring> apiBaseUrls)
    : session_(std::move(session)), endpoints_(std::move(apiBaseUrls)) {}

// All requests pass through here. The body is taken by non-const reference because it is
// overwritten once the call ends, including when a cancel throws, so a caller cannot send the same
// string twice.
net::HttpResponse PlatformClient::Call(std::wstring_view method, std::wstring_view path,
                                       std::optional<std::string_view> bearer, std::string& body,
                                       const sources::CancelToken& cancel,
                                       std::uint64_t timeoutMs) const {
  WipeOnExit wipeBody(body);
  return net::CallAccountApi(session_, endpoints_, method, path, bearer, body, cancel, timeoutMs);
}

AccountResult<TokenSet> PlatformClient::Login(std::wstring_view loginName,
                                              std::wstring_view password,
                                              std::int32_t maxWaitSeconds,
                                              const sources::CancelToken& cancel) const {
  if (!IsValidLoginInput(loginName, password)) return MakeAccountError(kInputInvalid);
  // LoginWaitSeconds lets negative values through, and a negative number cast to unsigned would
  // become an enormous timeout, so it is raised to 0 first.
  const std::int32_t wait = std::max(LoginWaitSeconds(maxWaitSeconds), 0);
  std::string body = LoginBody(loginName, password, maxWaitSeconds);
  // The client waits 10 seconds longer than the server may hold the sign-in, so that the server's
  // answer arrives before the local timeout. A wait of 60 gives 70000 ms, and a wait of 0 or an
  // out-of-range 90 gives 10000 ms.
  net::HttpResponse response = Call(L"POST", L"/v1/auth/login", std::nullopt, body, cancel,
                                    (static_cast<std::uint64_t>(wait) + 10) * 1000);
  return Interpret<TokenSet>(response, 200, ReadTokenSet);
}

AccountResult<TokenSet> PlatformClient::VerifyMfa(std::string_view mfaTicket,
                                                  std::wstring_view codeText, bool isRecoveryCode,
                                                  const sources::CancelToken& cancel) const {
  std::wstring code = NormalizeMfaCode(codeText, isRecoveryCode);
  // Placed before the checks so that the typed code is wiped on the early returns too.
  WipeOnExit wipeCode(code);
  // The ticket is checked before the code, so when both are bad the caller hears about the ticket,
  // which retyping the code could not cure.
  if (!IsBase64Url43(mfaTicket)) return MakeAccountError(kMfaTicketInvalid);
  if (code.empty()) return MakeAccountError(kMfaInputInvalid);
  std::string body = MfaBody(mfaTicket, code, isRecoveryCode);
  net::HttpResponse response =
      Call(L"POST", L"/v1/auth/2fa", std::nullopt, body, cancel, kTimeoutMs);
  return Interpret<TokenSet>(response, 200, ReadTokenSet);
}

AccountResult<TokenSet> PlatformClient::Refresh(std::string_view refreshToken,
                                                const sources::CancelToken& cancel) const {
  std::string body = RefreshBody(refreshToken);
  net::HttpResponse response =
      Call(L"POST", L"/v1/auth/refresh", std::nullopt, body, cancel, kTimeoutMs);
  return Interpret<TokenSet>(response, 200, ReadTokenSet);
}

std::optional<AccountError> PlatformClient::Logout(std::string_view accessToken,
                                                   const sources::CancelToken& cancel) const {
  std::string body;
  net::HttpResponse response =
      Call(L"POST", L"/v1/auth/logout", accessToken, body, cancel, kTimeoutMs);
  // Interpret is not used here, so the answer's body has to be wiped separately.
  WipeOnExit wipeBody(response.body);
  return FailureOf(response, 204);
}

AccountResult<SessionInfo> PlatformClient::GetSession(std::string_view accessToken,
                                                      const sources::CancelToken& cancel) const {
  std::string body;
  net::HttpResponse response =
      Call(L"GET", L"/v1/auth/session", accessToken, body, cancel, kTimeoutMs);
  return Interpret<SessionInfo>(response, 200, ReadSessionInfo);
}

AccountResult<LaunchGrant> PlatformClient::CreateLaunchGrant(
    std::string_view accessToken, bool includeMachineKey,
    const sources::CancelToken& cancel) const {
  // A cancelled launch stops here, before the registry and the process token are read for the
  // machine key.
  cancel.ThrowIfCancelled();
  // An unreadable key is not an error: it comes back empty, and GrantBody then leaves the member
  // out just as if it had not been asked for.
  const std::string machineKey = includeMachineKey ? ReadMachineKey() : std::string();
  std::string body = GrantBody(machineKey);
  net::HttpResponse response =
      Call(L"POST", L"/v1/auth/launch-grants", accessToken, body, cancel, kTimeoutMs);
  return Interpret<LaunchGrant>(response, 201, ReadLaunchGrant);
}

std::wstring PlatformClient::CurrentApiBase() const { return net::CurrentApiBase(endpoints_); }

}  // namespace dl::account
