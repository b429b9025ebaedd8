// Strict readers of the account API's answers: the typed results of sign-in, session
// lookup and launch grants, and the details of an error answer. Nothing the server
// sends is trusted: every member is checked against its rule, texts meant for the
// player are display-cleaned and cut to length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_error.h"
#include "core/wipe.h"

namespace dl::account {

// The answer of login, two-step verification and refresh. The tokens are overwritten
// with zeros when the set goes away; moving one leaves no copy in the source.
struct TokenSet {
  SecretString accessToken;           // UTF-8, 1 to 4096 characters
  SecretString refreshToken;          // UTF-8, same rule
  std::wstring accountId;             // display-cleaned, at most 64; empty when absent
  std::wstring sessionId;             // display-cleaned, at most 64
  std::wstring accountStatus;         // display-cleaned, at most 32
  std::int32_t expiresInSeconds = 0;  // 1 to 86400
};

// The answer of the session lookup.
struct SessionInfo {
  std::wstring accountId;      // display-cleaned, at most 64; empty when absent
  std::wstring sessionId;      // at most 64
  std::wstring accountStatus;  // at most 32
  std::wstring loginName;      // never blank in the answer; display-cleaned, at most 64
};

// The answer of a grant request. The grant is overwritten with zeros when it goes
// away; moving one leaves no copy in the source.
struct LaunchGrant {
  SecretString grant;                 // exactly 43 base64url characters
  double expiresAtUtc = 0;            // Unix seconds
  std::int32_t expiresInSeconds = 0;  // above 0
  std::wstring realmId;               // display-cleaned, at most 64; empty when absent
};

// Each returns the result read from a success answer's body, or nothing when the
// body is not a JSON object (nesting limit 8) or breaks a rule of the result.
std::optional<TokenSet> ReadTokenSet(std::string_view body);
std::optional<SessionInfo> ReadSessionInfo(std::string_view body);
std::optional<LaunchGrant> ReadLaunchGrant(std::string_view body);

// Returns the error described by an answer whose status is not the operation's
// success status. retryAfterHeaderSeconds is the parsed Retry-After header (-1 when
// absent or unusable); the body is read when it is a JSON object without unpaired
// surrogates in its code, ban and request members, else the error is
// ACCOUNT_RESPONSE_INVALID. The message is filled in.
AccountError ReadErrorAnswer(std::int32_t status, std::string_view body,
                             double retryAfterHeaderSeconds);

// Returns the error for an answer that came with the success status but cannot be
// read: ACCOUNT_RESPONSE_INVALID with the status.
AccountError InvalidAnswer(std::int32_t status);

}  // namespace dl::account
