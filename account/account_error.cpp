/*
 * Turns the code and details of an AccountError into one sentence for the player. AccountUserText
 * searches the table of fixed sentences first, then the codes whose sentence is completed from the
 * attempts, retry or ban fields, and ends with a general sentence for other codes. The text is a
 * snapshot of the error at the time of the call, so code that sets details must do so before it
 * builds the message.
 */
#include "account/account_error.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/wipe.h"
#include "text/time.h"

namespace dl::account {

namespace {

// Shared by the four codes that mean the player has to sign in again.
constexpr std::wstring_view kSessionEnded = L"Your session has ended. Please sign in again.";
// The fallback for codes without a sentence of their own, ACCOUNT_RESPONSE_INVALID among them.
constexpr std::wstring_view kUnexpectedAnswer =
    L"The account server returned an unexpected answer. Try again later.";

struct FixedText {
  std::wstring_view code;
  std::wstring_view text;
};

// The codes whose sentence needs no details.
constexpr FixedText kFixedTexts[] = {
    {L"AUTH_INVALID_CREDENTIALS", L"Wrong login name or password."},
    {L"AUTH_MFA_REQUIRED",
     L"This account uses two-step verification. Enter the code from your authenticator app."},
    {L"AUTH_MFA_TICKET_INVALID", L"The verification has expired. Enter your password again."},
    {L"ACCOUNT_MFA_INPUT_INVALID",
     L"Enter the 6-digit code from your authenticator app, or a recovery code like "
     L"K7M2Q-X9RTP."},
    {L"AUTH_PASSWORD_RESET_REQUIRED",
     L"This account needs a new password. Use the reset link from your e-mail, or Forgot "
     L"password on the website."},
    {L"AUTH_ACCOUNT_NOT_ACTIVE", L"This account is not active yet."},
    {L"AUTH_LOGIN_CLOSED", L"Logging in is closed at the moment. Please try again later."},
    {L"AUTH_REFRESH_INVALID", kSessionEnded},
    {L"AUTH_REFRESH_REUSED", kSessionEnded},
    {L"AUTH_REQUIRED", kSessionEnded},
    {L"ACCOUNT_NOT_SIGNED_IN", kSessionEnded},
    {L"ACCOUNT_API_UNREACHABLE",
     L"Cannot reach the account server. Check your connection and try again."},
    {L"ACCOUNT_API_TIMEOUT", L"The account server did not answer in time. Try again."},
    {L"ACCOUNT_INPUT_INVALID", L"Enter your login name and password."},
};

// A negative count, such as the default -1, means unknown and adds nothing, so the sentence before
// it must be complete by itself.
std::wstring AttemptsSuffix(std::int32_t attemptsLeft) {
  if (attemptsLeft == 0) return L" No attempts are left: sign in again.";
  if (attemptsLeft == 1) return L" 1 attempt left.";
  if (attemptsLeft >= 2) return L" " + std::to_wstring(attemptsLeft) + L" attempts left.";
  return {};
}

std::wstring RetrySuffix(double retryAfterSeconds) {
  // NaN fails the comparison and reads as unknown.
  if (!(retryAfterSeconds > 0)) return L" Try again in a moment.";
  // The server's value is capped at an hour; a larger one here is still shown
  // sensibly rather than overflowing the conversion.
  const double capped = std::fmin(std::ceil(retryAfterSeconds), 1e9);
  // Rounding up never understates the wait: 0.2 gives 1 and 1.5 gives 2. Infinity has become 1e9
  // by now, which fits the integer.
  const auto seconds = std::max<std::int64_t>(static_cast<std::int64_t>(capped), 1);
  return L" Try again in " + std::to_wstring(seconds) + L" s.";
}

std::wstring BanText(const AccountError& error) {
  std::wstring text = L"This account is banned ";
  // FormatDateTimeLong covers the years 1 to 9999; a time outside them (which no
  // sane ban has) reads as permanent rather than as a garbled date.
  constexpr double kFirstSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
  constexpr double kLastSecond = 253402300799.0;   // 9999-12-31T23:59:59Z
  // The range is tested before the conversion to an integer. NaN fails both comparisons and, like
  // an absent time, reads as permanent.
  if (error.bannedUntilUtc && *error.bannedUntilUtc >= kFirstSecond &&
      *error.bannedUntilUtc <= kLastSecond) {
    // Rounds down also before 1970, where times are negative: -0.5 becomes -1, while a plain cast
    // would give 0.
    const auto seconds = static_cast<std::int64_t>(std::floor(*error.bannedUntilUtc));
    text += L"until " + text::FormatDateTimeLong(seconds);
  } else {
    text += L"permanently";
  }
  text += L".";
  if (!error.banReason.empty()) text += L" Reason: " + error.banReason;
  return text;
}

}  // namespace

std::wstring AccountUserText(const AccountError& error) {
  for (const FixedText& entry : kFixedTexts) {
    // The comparison is exact and case-sensitive.
    if (entry.code == error.code) return std::wstring(entry.text);
  }
  if (error.code == L"AUTH_MFA_INVALID") {
    return L"That code is not correct." + AttemptsSuffix(error.attemptsLeft);
  }
  if (error.code == L"AUTH_ACCOUNT_BANNED") return BanText(error);
  if (error.code == L"RATE_LIMITED") {
    return L"Too many attempts." + RetrySuffix(error.retryAfterSeconds);
  }
  if (error.code == L"AUTH_BUSY") {
    return L"The sign-in service is busy." + RetrySuffix(error.retryAfterSeconds);
  }
  return std::wstring(kUnexpectedAnswer);
}

AccountError MakeAccountError(std::wstring_view code, std::int32_t httpStatus) {
  AccountError error;
  error.code = code;
  error.httpStatus = httpStatus;
  // The details still have their defaults here, so RATE_LIMITED ends in "Try again in a moment."
  // and AUTH_MFA_INVALID gets no attempts suffix.
  error.message = AccountUserText(error);
  return error;
}

}  // namespace dl::account
