// AccountError: how every account operation reports a failure, with the details the
// server gave and a ready-made sentence for the player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/wipe.h"

namespace dl::account {

// A failed account operation. Copies and moves leave no copy of the two-step ticket
// behind; the ticket is overwritten with zeros when the error goes away.
struct AccountError {
  std::wstring code;              // stable upper-case code, such as "AUTH_INVALID_CREDENTIALS"
  std::wstring message;           // sentence for the player, built from the code and details
  std::int32_t httpStatus = 0;    // 0 when no answer arrived
  double retryAfterSeconds = -1;  // -1 when unknown
  std::wstring banReason;         // display-cleaned, at most 200 units
  std::optional<double> bannedUntilUtc;  // Unix seconds, when the server named a valid time
  std::wstring requestId;                // display-cleaned, at most 64 units
  bool retryable = false;
  std::int32_t waiting = -1;  // login queue position, -1 when absent
  std::wstring reason;        // login queue reason, display-cleaned, at most 32 units
  SecretString mfaTicket;     // UTF-8; only with AUTH_MFA_REQUIRED
  std::int32_t mfaTicketExpiresInSeconds = -1;
  std::int32_t attemptsLeft = -1;  // only with AUTH_MFA_INVALID
};

// Returns the player's sentence for the error's code and details: the fixed text of
// the code plus, where the code has them, the attempts suffix, the retry suffix or
// the ban end and reason.
std::wstring AccountUserText(const AccountError& error);

// Returns an error with the code, the status and its sentence, and no details.
AccountError MakeAccountError(std::wstring_view code, std::int32_t httpStatus = 0);

// The result of an operation that returns a value or fails.
template <typename T>
using AccountResult = std::variant<T, AccountError>;

// Failure codes made by the launcher itself rather than by the server.
inline constexpr std::wstring_view kInputInvalid = L"ACCOUNT_INPUT_INVALID";
inline constexpr std::wstring_view kMfaInputInvalid = L"ACCOUNT_MFA_INPUT_INVALID";
inline constexpr std::wstring_view kResponseInvalid = L"ACCOUNT_RESPONSE_INVALID";
inline constexpr std::wstring_view kApiUnreachable = L"ACCOUNT_API_UNREACHABLE";
inline constexpr std::wstring_view kApiTimeout = L"ACCOUNT_API_TIMEOUT";
inline constexpr std::wstring_view kNotSignedIn = L"ACCOUNT_NOT_SIGNED_IN";
// Codes of the server that the launcher acts upon.
inline constexpr std::wstring_view kMfaRequired = L"AUTH_MFA_REQUIRED";
inline constexpr std::wstring_view kMfaInvalid = L"AUTH_MFA_INVALID";
inline constexpr std::wstring_view kMfaTicketInvalid = L"AUTH_MFA_TICKET_INVALID";
inline constexpr std::wstring_view kRefreshInvalid = L"AUTH_REFRESH_INVALID";
inline constexpr std::wstring_view kRefreshReused = L"AUTH_REFRESH_REUSED";
inline constexpr std::wstring_view kAuthRequired = L"AUTH_REQUIRED";
inline constexpr std::wstring_view kBusy = L"AUTH_BUSY";

}  // namespace dl::account
