// The player's sentences for account errors: the table of codes, and the suffixes
// built from the details the server gave.
#include "account/account_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace dl::account {
namespace {

// Shared by four codes in the table: a refused or reused refresh token and a missing sign-in all
// leave the player with the same next step.
constexpr const wchar_t* kSessionEnded = L"Your session has ended. Please sign in again.";
// Both the fixed text of ACCOUNT_RESPONSE_INVALID and the fallback for a code that the table does
// not know.
constexpr const wchar_t* kUnexpected =
    L"The account server returned an unexpected answer. Try again later.";

// ---------------------------------------------------------------------------
// The table of codes
// ---------------------------------------------------------------------------

TEST(AccountUserTextTest, EveryCodeWithoutDetails) {
  // The last rows are codes without an entry. Matching is exact, so another letter case, a
  // trailing blank or an empty code gets the general sentence rather than that of the code it
  // resembles.
  struct Case {
    const wchar_t* code;
    const wchar_t* text;
  } cases[] = {
      {L"AUTH_INVALID_CREDENTIALS", L"Wrong login name or password."},
      {L"AUTH_MFA_REQUIRED",
       L"This account uses two-step verification. Enter the code from your authenticator "
       L"app."},
      {L"AUTH_MFA_INVALID", L"That code is not correct."},
      {L"AUTH_MFA_TICKET_INVALID", L"The verification has expired. Enter your password again."},
      {L"ACCOUNT_MFA_INPUT_INVALID",
       L"Enter the 6-digit code from your authenticator app, or a recovery code like "
       L"K7M2Q-X9RTP."},
      {L"AUTH_PASSWORD_RESET_REQUIRED",
       L"This account needs a new password. Use the reset link from your e-mail, or Forgot "
       L"password on the website."},
      {L"AUTH_ACCOUNT_NOT_ACTIVE", L"This account is not active yet."},
      {L"AUTH_ACCOUNT_BANNED", L"This account is banned permanently."},
      {L"RATE_LIMITED", L"Too many attempts. Try again in a moment."},
      {L"AUTH_BUSY", L"The sign-in service is busy. Try again in a moment."},
      {L"AUTH_LOGIN_CLOSED", L"Logging in is closed at the moment. Please try again later."},
      {L"AUTH_REFRESH_INVALID", kSessionEnded},
      {L"AUTH_REFRESH_REUSED", kSessionEnded},
      {L"AUTH_REQUIRED", kSessionEnded},
      {L"ACCOUNT_NOT_SIGNED_IN", kSessionEnded},
      {L"ACCOUNT_API_UNREACHABLE",
       L"Cannot reach the account server. Check your connection and try again."},
      {L"ACCOUNT_API_TIMEOUT", L"The account server did not answer in time. Try again."},
      {L"ACCOUNT_INPUT_INVALID", L"Enter your login name and password."},
      {L"ACCOUNT_RESPONSE_INVALID", kUnexpected},
      {L"SOMETHING_NEW", kUnexpected},
      {L"auth_invalid_credentials", kUnexpected},  // codes match exactly
      {L"AUTH_BUSY ", kUnexpected},
      {L"", kUnexpected},
  };
  for (const Case& c : cases) {
    // The range constructor narrows each wide character to a char, which is lossless here because
    // the codes are plain ASCII.
    SCOPED_TRACE(::testing::Message() << "code " << std::string(c.code, c.code + wcslen(c.code)));
    const AccountError error = MakeAccountError(c.code, 400);
    // The code is kept as given even when the table has no entry: SOMETHING_NEW stays readable to
    // the caller although the player sees only the general sentence.
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.httpStatus, 400);
    EXPECT_EQ(error.message, c.text);
    // The stored message and a text computed afresh must agree. Without details there is no
    // suffix, so both equal the bare sentence of the table.
    EXPECT_EQ(AccountUserText(error), c.text);
  }
}

// Numbers use -1 for "not given" because 0 can be a real value: zero attempts left has a sentence
// of its own. A new default of 0 would make every wrong code claim that the ticket is finished.
TEST(AccountUserTextTest, DefaultsOfANewError) {
  const AccountError error = MakeAccountError(L"AUTH_REQUIRED");
  EXPECT_EQ(error.httpStatus, 0);
  EXPECT_EQ(error.retryAfterSeconds, -1);
  EXPECT_TRUE(error.banReason.empty());
  EXPECT_FALSE(error.bannedUntilUtc.has_value());
  EXPECT_TRUE(error.requestId.empty());
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.waiting, -1);
  EXPECT_TRUE(error.reason.empty());
  EXPECT_TRUE(error.mfaTicket.empty());
  EXPECT_EQ(error.mfaTicketExpiresInSeconds, -1);
  EXPECT_EQ(error.attemptsLeft, -1);
}

// ---------------------------------------------------------------------------
// Suffixes
// ---------------------------------------------------------------------------

TEST(AccountUserTextTest, AttemptsSuffix) {
  // Covers the borders of the suffix: -1 adds nothing, 0 asks for a new sign-in, 1 takes the
  // singular and larger numbers the plural.
  struct Case {
    int attemptsLeft;
    const wchar_t* text;
  } cases[] = {
      {-1, L"That code is not correct."},
      {0, L"That code is not correct. No attempts are left: sign in again."},
      {1, L"That code is not correct. 1 attempt left."},
      {2, L"That code is not correct. 2 attempts left."},
      {1000, L"That code is not correct. 1000 attempts left."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attemptsLeft);
    // The error is filled by hand rather than through MakeAccountError, so the text has to come
    // from the fields as they are at the time of the call.
    AccountError error;
    error.code = L"AUTH_MFA_INVALID";
    error.attemptsLeft = c.attemptsLeft;
    EXPECT_EQ(AccountUserText(error), c.text);
  }
}

TEST(AccountUserTextTest, RetrySuffix) {
  // Seconds are rounded up, so the player is not told to retry too early: 0.2 becomes 1 and 29.01
  // becomes 30. Zero, negative values and NaN have no usable wait and read "in a moment", while
  // infinity is held to 1000000000, since converting it to an integer would be undefined.
  struct Case {
    const wchar_t* code;
    double retryAfterSeconds;
    const wchar_t* text;
  } cases[] = {
      {L"RATE_LIMITED", 30, L"Too many attempts. Try again in 30 s."},
      {L"RATE_LIMITED", 0, L"Too many attempts. Try again in a moment."},
      {L"RATE_LIMITED", -1, L"Too many attempts. Try again in a moment."},
      {L"RATE_LIMITED", 0.2, L"Too many attempts. Try again in 1 s."},
      {L"RATE_LIMITED", 29.01, L"Too many attempts. Try again in 30 s."},
      {L"AUTH_BUSY", 3600, L"The sign-in service is busy. Try again in 3600 s."},
      {L"AUTH_BUSY", std::numeric_limits<double>::quiet_NaN(),
       L"The sign-in service is busy. Try again in a moment."},
      {L"AUTH_BUSY", std::numeric_limits<double>::infinity(),
       L"The sign-in service is busy. Try again in 1000000000 s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryAfterSeconds);
    AccountError error;
    error.code = c.code;
    error.retryAfterSeconds = c.retryAfterSeconds;
    EXPECT_EQ(AccountUserText(error), c.text);
  }
}

TEST(AccountUserTextTest, BanEndAndReason) {
  // Times are rounded down to the minute: 1772719679.999 is 59.999 seconds past 14:07 and still
  // reads 14:07. Before 1970 this needs a floor, not a cut towards zero: -86400.5 lies half a
  // second before 31 December, so it belongs to 23:59 on the 30th. An end too far away to be
  // written as a date falls back to the permanent sentence.
  struct Case {
    const char* name;
    std::optional<double> until;
    const wchar_t* reason;
    const wchar_t* text;
  } cases[] = {
      {"permanent", std::nullopt, L"", L"This account is banned permanently."},
      {"permanent with a reason", std::nullopt, L"Cheating",
       L"This account is banned permanently. Reason: Cheating"},
      {"until a time", 1772719620.0, L"", L"This account is banned until 5 March 2026 14:07 UTC."},
      {"fraction rounded down", 1772719679.999, L"Spam",
       L"This account is banned until 5 March 2026 14:07 UTC. Reason: Spam"},
      {"before 1970", -86400.5, L"", L"This account is banned until 30 December 1969 23:59 UTC."},
      {"beyond year 9999 reads as permanent", 1e15, L"", L"This account is banned permanently."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountError error;
    error.code = L"AUTH_ACCOUNT_BANNED";
    error.bannedUntilUtc = c.until;
    error.banReason = c.reason;
    EXPECT_EQ(AccountUserText(error), c.text);
  }
}

// Details count only with the codes they belong to. Here three are set at once on a code that uses
// none of them, and the sentence must stay bare.
TEST(AccountUserTextTest, DetailsDoNotLeakIntoOtherCodes) {
  AccountError error;
  error.code = L"AUTH_INVALID_CREDENTIALS";
  error.attemptsLeft = 3;
  error.retryAfterSeconds = 10;
  error.banReason = L"x";
  EXPECT_EQ(AccountUserText(error), L"Wrong login name or password.");
}

// ---------------------------------------------------------------------------
// The two-step ticket travels with the error but leaves no copies
// ---------------------------------------------------------------------------

TEST(AccountErrorTest, MovingTakesTheTicketAndEmptiesTheSource) {
  // The standard leaves a moved-from string valid but unspecified, so an empty source is a promise
  // of AccountError's own move operations. Both are tested, construction first and then
  // assignment, because each could leave the ticket behind on its own.
  AccountError source = MakeAccountError(L"AUTH_MFA_REQUIRED", 401);
  source.mfaTicket = std::string(43, 'T');
  AccountError moved(std::move(source));
  EXPECT_EQ(moved.mfaTicket, std::string(43, 'T'));
  EXPECT_TRUE(source.mfaTicket.empty());  // NOLINT(bugprone-use-after-move)
  AccountError assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.mfaTicket, std::string(43, 'T'));
  // The move must also carry the ordinary fields; a hand-written one can easily miss a member.
  EXPECT_EQ(assigned.code, L"AUTH_MFA_REQUIRED");
  EXPECT_EQ(assigned.httpStatus, 401);
  EXPECT_TRUE(moved.mfaTicket.empty());  // NOLINT(bugprone-use-after-move)
  AccountError copy;
  copy = assigned;
  // Copying, unlike moving, leaves both sides with the same ticket, so code that hands an error on
  // has to move it to keep a single holder.
  EXPECT_EQ(copy.mfaTicket, assigned.mfaTicket);
}

}  // namespace
}  // namespace dl::account
