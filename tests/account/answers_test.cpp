// Strict reading of the account API's answers: results with every rule broken in
// turn, and error answers with their details.
#include "account/answers.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::account {
namespace {

// Exactly 43 characters, with '-' and '_' among them, so cases can add, drop or swap one character
// and break a single rule. It also serves as the two-step ticket, which has the same length.
const std::string kGrant = "abcdefghijABCDEFGHIJ0123456789-_abcdefghijk";  // 43

// Holds just the required members with valid values. The extra text goes in before the closing
// brace and must bring its own leading comma, as in ,"accountId":42.
std::string TokenBody(const std::string& extra) {
  return R"({"accessToken":"acc.1","refreshToken":"ref.1","expiresInSeconds":900)" + extra + "}";
}

// ---------------------------------------------------------------------------
// Token sets
// ---------------------------------------------------------------------------

TEST(ReadTokenSetTest, ReadsAValidAnswer) {
  const auto tokens = ReadTokenSet(
      R"({"accessToken":"a.b-c_d~e","refreshToken":"r\u00e9f","accountId":" acc\u202e42 ",)"
      R"("sessionId":"s1","accountStatus":"active","expiresInSeconds":86400,"extra":[1,{"x":2}]})");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->accessToken, "a.b-c_d~e");
  // The literal is split because a hex escape takes every hex digit that follows: "\xA9f" would be
  // read as one number, not as the second byte of the letter followed by an f.
  EXPECT_EQ(tokens->refreshToken,
            "r\xC3\xA9"
            "f");
  EXPECT_EQ(tokens->accountId, L"acc42");
  EXPECT_EQ(tokens->sessionId, L"s1");
  EXPECT_EQ(tokens->accountStatus, L"active");
  EXPECT_EQ(tokens->expiresInSeconds, 86400);
}

TEST(ReadTokenSetTest, RulesOfEveryMember) {
  // The lifetime must be an integer literal from 1 to 86400, so 300.0 and 3e2 fail although their
  // value fits. With duplicate members the last one counts, whether good or bad. Tokens may hold
  // neither blanks nor control characters, Unicode spaces included: U+00A0 fails and its neighbour
  // U+00A1 passes. The outer object is the first nesting level, so seven brackets inside it make 8
  // and pass, and eight make 9 and fail.
  struct Case {
    // The name is what the trace prints on failure, since a body of 4097 characters would tell the
    // reader little.
    const char* name;
    // A std::string because several bodies are put together at run time. In the DEL case the
    // pieces also keep the b out of the \x7F escape, which would otherwise take it as another hex
    // digit.
    std::string body;
    // Optional members are treated in two ways: one of another kind counts as absent and the
    // answer stays valid, while a string with a lone surrogate makes it invalid.
    bool valid;
  } cases[] = {
      {"minimal", TokenBody(""), true},
      {"expiresInSeconds 1", R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":1})",
       true},
      {"expiresInSeconds 0", R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":0})",
       false},
      {"expiresInSeconds 86401",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":86401})", false},
      {"expiresInSeconds 300.0",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":300.0})", false},
      {"expiresInSeconds 3e2", R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":3e2})",
       false},
      {"expiresInSeconds as a string",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":"300"})", false},
      {"expiresInSeconds missing", R"({"accessToken":"a","refreshToken":"r"})", false},
      {"expiresInSeconds beyond 64 bits",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":99999999999999999999})", false},
      {"the last duplicate counts",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":0,"expiresInSeconds":5})", true},
      {"the last duplicate counts, bad",
       R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":5,"expiresInSeconds":0})",
       false},
      {"empty access token", R"({"accessToken":"","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"missing refresh token", R"({"accessToken":"a","expiresInSeconds":5})", false},
      {"token as a number", R"({"accessToken":1,"refreshToken":"r","expiresInSeconds":5})", false},
      {"token with a blank", R"({"accessToken":"a b","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"token with a TAB", R"({"accessToken":"a\tb","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"token with DEL",
       R"({"accessToken":"a)"
       "\x7F"
       R"(b","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"token with a C1 control",
       R"({"accessToken":"a\u0085b","refreshToken":"r","expiresInSeconds":5})", false},
      {"token with U+00A0", R"({"accessToken":"a\u00a0b","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"token with U+3000", R"({"accessToken":"a\u3000b","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"token with U+00A1", R"({"accessToken":"a\u00a1b","refreshToken":"r","expiresInSeconds":5})",
       true},
      {"token with a surrogate pair",
       R"({"accessToken":"a\ud83d\ude00","refreshToken":"r","expiresInSeconds":5})", true},
      {"token with a lone surrogate",
       R"({"accessToken":"a\ud83d","refreshToken":"r","expiresInSeconds":5})", false},
      {"4096-character token",
       R"({"accessToken":")" + std::string(4096, 'x') +
           R"(","refreshToken":"r","expiresInSeconds":5})",
       true},
      {"4097-character token",
       R"({"accessToken":")" + std::string(4097, 'x') +
           R"(","refreshToken":"r","expiresInSeconds":5})",
       false},
      {"optional member of another kind is absent",
       TokenBody(R"(,"accountId":42,"sessionId":null)"), true},
      {"lone surrogate in an optional member", TokenBody(R"(,"sessionId":"\udc00")"), false},
      {"not an object", R"(["accessToken"])", false},
      {"a string", R"("x")", false},
      {"not JSON", "<html>busy</html>", false},
      {"empty", "", false},
      {"byte order mark", "\xEF\xBB\xBF" + TokenBody(""), false},
      {"trailing data", TokenBody("") + "x", false},
      {"nesting 8 deep in an extra member", TokenBody(R"(,"x":[[[[[[[1]]]]]]])"), true},
      {"nesting 9 deep in an extra member", TokenBody(R"(,"x":[[[[[[[[1]]]]]]]])"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadTokenSet(c.body).has_value(), c.valid);
  }
}

TEST(ReadTokenSetTest, TextsForThePlayerAreCleanedAndCut) {
  const auto tokens =
      ReadTokenSet(TokenBody(R"(,"accountId":")" + std::string(70, 'i') +
                             R"(","accountStatus":"\u2066)" + std::string(40, 's') + R"(\u0007")"));
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->accountId, std::wstring(64, L'i'));
  EXPECT_EQ(tokens->accountStatus, std::wstring(32, L's'));
}

TEST(TokenSetTest, MovingLeavesNoTokenBehind) {
  TokenSet tokens;
  // One token is too long for the small buffer inside common string implementations and one fits
  // into it. A plain string move hands over the heap block in the first case but copies the
  // characters in the second, so both must be shown to leave the source empty.
  tokens.accessToken = "access-token-long-enough-for-the-heap";
  tokens.refreshToken = "rt";
  TokenSet moved(std::move(tokens));
  EXPECT_EQ(moved.accessToken, "access-token-long-enough-for-the-heap");
  EXPECT_EQ(moved.refreshToken, "rt");
  EXPECT_TRUE(tokens.accessToken.empty());   // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(tokens.refreshToken.empty());  // NOLINT(bugprone-use-after-move)
}

// ---------------------------------------------------------------------------
// Session lookups
// ---------------------------------------------------------------------------

TEST(ReadSessionInfoTest, LoginNameIsRequiredAndCleaned) {
  struct Case {
    const char* name;
    std::string body;
    bool valid;
    std::wstring loginName;
  } cases[] = {
      {"plain", R"({"loginName":"alice","accountId":"a1"})", true, L"alice"},
      {"trimmed and cleaned", R"({"loginName":"  \u202eecila\u202c "})", true, L"ecila"},
      {"cut to 64", R"({"loginName":")" + std::string(80, 'n') + R"("})", true,
       std::wstring(64, L'n')},
      {"missing", R"({"accountId":"a1"})", false, L""},
      {"blank", R"({"loginName":" \u3000\t"})", false, L""},
      {"empty", R"({"loginName":""})", false, L""},
      {"a number", R"({"loginName":7})", false, L""},
      {"lone surrogate", R"({"loginName":"a\ud800"})", false, L""},
      {"lone surrogate in another read member", R"({"loginName":"a","accountStatus":"\ud800"})",
       false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = ReadSessionInfo(c.body);
    // Asserted, not just expected, because the name is compared only when there is a result; a
    // wrong outcome ends the test here.
    ASSERT_EQ(info.has_value(), c.valid);
    if (info) {
      EXPECT_EQ(info->loginName, c.loginName);
    }
  }
}

// ---------------------------------------------------------------------------
// Launch grants
// ---------------------------------------------------------------------------

std::string GrantBodyWith(const std::string& grant, const std::string& rest) {
  // The grant comes first and the comma is supplied here, so the rest must be a non-empty member
  // list without a leading comma, the opposite of TokenBody.
  return R"({"grant":")" + grant + R"(",)" + rest + "}";
}

TEST(ReadLaunchGrantTest, Rules) {
  // A valid pair of times, so that the cases using it can fail only through the grant or the
  // realm.
  const std::string times = R"("expiresAtUtc":"2026-03-05T14:07:00Z","expiresInSeconds":60)";
  // The cases with '+' and '=' drop one character of kGrant first, which keeps the length at 43
  // and leaves the alphabet as the only rule broken. The time must be a string, though an offset
  // such as +02:00 is accepted. The lifetime may reach 2147483647, the largest 32-bit signed
  // value, far above the limit for token sets, and one more is refused.
  struct Case {
    const char* name;
    std::string body;
    bool valid;
  } cases[] = {
      {"valid without realm", GrantBodyWith(kGrant, times), true},
      {"valid with realm", GrantBodyWith(kGrant, times + R"(,"realmId":"eu-1")"), true},
      {"44-character grant", GrantBodyWith(kGrant + "A", times), false},
      {"42-character grant", GrantBodyWith(kGrant.substr(1), times), false},
      {"grant with '+'", GrantBodyWith("+" + kGrant.substr(1), times), false},
      {"grant with '='", GrantBodyWith(kGrant.substr(1) + "=", times), false},
      {"missing grant", "{" + times + "}", false},
      {"bad time", GrantBodyWith(kGrant, R"("expiresAtUtc":"tomorrow","expiresInSeconds":60)"),
       false},
      {"time as a number",
       GrantBodyWith(kGrant, R"("expiresAtUtc":1772719620,"expiresInSeconds":60)"), false},
      {"offset time",
       GrantBodyWith(kGrant, R"("expiresAtUtc":"2026-03-05T16:07:00+02:00","expiresInSeconds":60)"),
       true},
      {"expiresInSeconds 0",
       GrantBodyWith(kGrant, R"("expiresAtUtc":"2026-03-05T14:07:00Z","expiresInSeconds":0)"),
       false},
      {"expiresInSeconds 2147483647",
       GrantBodyWith(kGrant,
                     R"("expiresAtUtc":"2026-03-05T14:07:00Z","expiresInSeconds":2147483647)"),
       true},
      {"expiresInSeconds 2147483648",
       GrantBodyWith(kGrant,
                     R"("expiresAtUtc":"2026-03-05T14:07:00Z","expiresInSeconds":2147483648)"),
       false},
      {"realm of another kind is absent", GrantBodyWith(kGrant, times + R"(,"realmId":null)"),
       true},
      {"realm with a lone surrogate", GrantBodyWith(kGrant, times + R"(,"realmId":"\udfff")"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only acceptance is compared here; the values read from a valid answer are checked in the
    // next test.
    EXPECT_EQ(ReadLaunchGrant(c.body).has_value(), c.valid);
  }
}

TEST(ReadLaunchGrantTest, Fields) {
  // The time has a fraction and the realm is wrapped in an override and a line feed, so one answer
  // shows that the first is kept and the others are removed.
  const auto grant = ReadLaunchGrant(GrantBodyWith(
      kGrant,
      R"("expiresAtUtc":"2026-03-05T14:07:00.5Z","expiresInSeconds":60,"realmId":"\u202eeu-1\n")"));
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->grant, kGrant);
  // 14:07:00.5 becomes Unix seconds with the half second kept, where reading whole seconds would
  // give 1772719620.
  EXPECT_DOUBLE_EQ(grant->expiresAtUtc, 1772719620.5);
  EXPECT_EQ(grant->expiresInSeconds, 60);
  EXPECT_EQ(grant->realmId, L"eu-1");
  const auto noRealm = ReadLaunchGrant(
      GrantBodyWith(kGrant, R"("expiresAtUtc":"2026-03-05T14:07:00Z","expiresInSeconds":60)"));
  ASSERT_TRUE(noRealm);
  // A missing realm is an empty string, not a failed read, so callers have to test for empty.
  EXPECT_TRUE(noRealm->realmId.empty());
}

// ---------------------------------------------------------------------------
// Error answers
// ---------------------------------------------------------------------------

TEST(ReadErrorAnswerTest, CodesAndTexts) {
  // A usable code is at most 64 characters of the expected form. Anything else becomes
  // ACCOUNT_RESPONSE_INVALID, while a well-formed unknown code is kept and gets the general
  // sentence. The wait comes from the header if there is one, so 7 wins over 12. Otherwise the
  // body's whole number counts, capped at 3600, and negative or fractional values are ignored. A
  // ban end that cannot be read leaves the ban permanent.
  struct Case {
    const char* name;
    // The HTTP status is only carried along: the code and sentence come from the body, so an
    // answer with 503 and no JSON is unexpected rather than busy.
    int status;
    std::string body;
    // The wait from the response header in seconds, with -1 for no header.
    double header;
    const wchar_t* code;
    // The details are checked through the finished sentence: 1001 attempts is out of range, so the
    // suffix disappears, while 2 and 0 each give their own.
    const wchar_t* message;
  } cases[] = {
      {"session ended", 401, R"({"code":"AUTH_REQUIRED"})", -1, L"AUTH_REQUIRED",
       L"Your session has ended. Please sign in again."},
      {"rate limited, header", 429, R"({"code":"RATE_LIMITED"})", 30, L"RATE_LIMITED",
       L"Too many attempts. Try again in 30 s."},
      {"rate limited, zero in the body", 429, R"({"code":"RATE_LIMITED","retryAfterSeconds":0})",
       -1, L"RATE_LIMITED", L"Too many attempts. Try again in a moment."},
      {"rate limited, body value", 429, R"({"code":"RATE_LIMITED","retryAfterSeconds":12})", -1,
       L"RATE_LIMITED", L"Too many attempts. Try again in 12 s."},
      {"header wins over the body", 429, R"({"code":"RATE_LIMITED","retryAfterSeconds":12})", 7,
       L"RATE_LIMITED", L"Too many attempts. Try again in 7 s."},
      {"body value capped", 503, R"({"code":"AUTH_BUSY","retryAfterSeconds":99999})", -1,
       L"AUTH_BUSY", L"The sign-in service is busy. Try again in 3600 s."},
      {"negative body value ignored", 503, R"({"code":"AUTH_BUSY","retryAfterSeconds":-4})", -1,
       L"AUTH_BUSY", L"The sign-in service is busy. Try again in a moment."},
      {"fractional body value ignored", 503, R"({"code":"AUTH_BUSY","retryAfterSeconds":4.5})", -1,
       L"AUTH_BUSY", L"The sign-in service is busy. Try again in a moment."},
      {"not JSON", 503, "<html>Service Unavailable</html>", -1, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"empty body keeps the header", 503, "", 20, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"lower-case code", 400, R"({"code":"auth_busy","requestId":"r-1"})", -1,
       L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"code of 65 characters", 400, R"({"code":")" + std::string(65, 'A') + R"("})", -1,
       L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"code of 64 characters", 400, R"({"code":")" + std::string(64, 'A') + R"("})", -1,
       L"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       L"The account server returned an unexpected answer. Try again later."},
      {"code with a blank", 400, R"({"code":"AUTH BUSY"})", -1, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"code as a number", 400, R"({"code":401})", -1, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"code with a bidirectional override", 400, R"({"code":"AUTH_\u202eBUSY"})", -1,
       L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"array body", 500, R"(["AUTH_BUSY"])", -1, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {"the last code counts", 401, R"({"code":"AUTH_BUSY","code":"AUTH_REQUIRED"})", -1,
       L"AUTH_REQUIRED", L"Your session has ended. Please sign in again."},
      {"banned permanently", 403, R"({"code":"AUTH_ACCOUNT_BANNED"})", -1, L"AUTH_ACCOUNT_BANNED",
       L"This account is banned permanently."},
      {"banned with an end and reason", 403,
       R"({"code":"AUTH_ACCOUNT_BANNED","bannedUntilUtc":"2026-03-05T14:07:59Z","banReason":" Cheating\u202e\n "})",
       -1, L"AUTH_ACCOUNT_BANNED",
       L"This account is banned until 5 March 2026 14:07 UTC. Reason: Cheating"},
      {"banned with an unreadable end", 403,
       R"({"code":"AUTH_ACCOUNT_BANNED","bannedUntilUtc":"soon","banReason":"x"})", -1,
       L"AUTH_ACCOUNT_BANNED", L"This account is banned permanently. Reason: x"},
      {"attempts left 2", 401, R"({"code":"AUTH_MFA_INVALID","attemptsLeft":2})", -1,
       L"AUTH_MFA_INVALID", L"That code is not correct. 2 attempts left."},
      {"attempts left 1001", 401, R"({"code":"AUTH_MFA_INVALID","attemptsLeft":1001})", -1,
       L"AUTH_MFA_INVALID", L"That code is not correct."},
      {"attempts left 0", 401, R"({"code":"AUTH_MFA_INVALID","attemptsLeft":0})", -1,
       L"AUTH_MFA_INVALID", L"That code is not correct. No attempts are left: sign in again."},
      {"attempts left only with AUTH_MFA_INVALID", 401,
       R"({"code":"AUTH_INVALID_CREDENTIALS","attemptsLeft":2})", -1, L"AUTH_INVALID_CREDENTIALS",
       L"Wrong login name or password."},
      {"lone surrogate in the request id ignores the body", 401,
       R"({"code":"AUTH_REQUIRED","requestId":"\ud800"})", -1, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading an error answer always yields an error, even from an empty body, so there is no
    // optional to check here, unlike in the other readers.
    const AccountError error = ReadErrorAnswer(c.status, c.body, c.header);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.httpStatus, c.status);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(ReadErrorAnswerTest, InvalidCodeStillCarriesTheOtherMembers) {
  // A badly formed code costs only the code; the other members are still read. This differs from a
  // lone surrogate in the request id, which discards the whole body.
  const AccountError error = ReadErrorAnswer(
      400, R"({"code":"Bad","requestId":"req-\u001b[31m7","retryable":true,"waiting":3})", -1);
  EXPECT_EQ(error.code, L"ACCOUNT_RESPONSE_INVALID");
  // Only the escape character itself is removed. The "[31m" behind it stays as harmless text,
  // because without its start it no longer forms a terminal sequence.
  EXPECT_EQ(error.requestId, L"req-[31m7");
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.waiting, 3);
}

TEST(ReadErrorAnswerTest, QueueDetails) {
  // A count of 0 is a real value and is kept, while negative, non-numeric and too large ones
  // become -1, "not given". The limit is the 32-bit signed range, so 2147483648 is already out.
  // Retryable needs a JSON true: the string "true" does not count.
  struct Case {
    const char* name;
    std::string extra;
    int waiting;
    // A lone surrogate here makes only the reason absent and leaves the code readable, so a queue
    // answer is not lost over a text that is merely shown.
    std::wstring reason;
    bool retryable;
  } cases[] = {
      {"all of them", R"(,"waiting":12,"reason":"QueueFull","retryable":true)", 12, L"QueueFull",
       true},
      {"waiting 0", R"(,"waiting":0)", 0, L"", false},
      {"negative waiting", R"(,"waiting":-3)", -1, L"", false},
      {"waiting as a string", R"(,"waiting":"12")", -1, L"", false},
      {"waiting past 32 bits", R"(,"waiting":2147483648)", -1, L"", false},
      {"retryable as a string", R"(,"retryable":"true")", -1, L"", false},
      {"retryable false", R"(,"retryable":false)", -1, L"", false},
      {"reason cut to 32", R"(,"reason":")" + std::string(40, 'r') + R"(")", -1,
       std::wstring(32, L'r'), false},
      {"reason with a lone surrogate is absent", R"(,"reason":"Q\udc00")", -1, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code and the header value of 5 stay fixed, so the checks below also show that a bad
    // queue detail does not disturb either of them.
    const AccountError error = ReadErrorAnswer(503, R"({"code":"AUTH_BUSY")" + c.extra + "}", 5);
    EXPECT_EQ(error.code, L"AUTH_BUSY");
    EXPECT_EQ(error.waiting, c.waiting);
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(error.retryable, c.retryable);
    EXPECT_EQ(error.retryAfterSeconds, 5);
  }
}

TEST(ReadErrorAnswerTest, TwoStepTicket) {
  // The ticket follows the same length rule as a launch grant, so the valid grant is reused and
  // one added character makes it invalid.
  const std::string ticket = kGrant;
  // Ticket and lifetime are judged separately: a ticket of 44 characters is dropped while its 300
  // seconds stay, and a lifetime of 86401 becomes -1 while the ticket stays. With any code other
  // than AUTH_MFA_REQUIRED both are ignored, so a ticket cannot slip in with an unrelated error.
  struct Case {
    const char* name;
    std::string body;
    std::string ticket;
    int expiresIn;
  } cases[] = {
      {"ticket and lifetime",
       R"({"code":"AUTH_MFA_REQUIRED","mfaTicket":")" + ticket +
           R"(","mfaTicketExpiresInSeconds":300})",
       ticket, 300},
      {"44-character ticket",
       R"({"code":"AUTH_MFA_REQUIRED","mfaTicket":")" + ticket +
           R"(A","mfaTicketExpiresInSeconds":300})",
       "", 300},
      {"lifetime out of range",
       R"({"code":"AUTH_MFA_REQUIRED","mfaTicket":")" + ticket +
           R"(","mfaTicketExpiresInSeconds":86401})",
       ticket, -1},
      {"only with AUTH_MFA_REQUIRED",
       R"({"code":"AUTH_INVALID_CREDENTIALS","mfaTicket":")" + ticket +
           R"(","mfaTicketExpiresInSeconds":300})",
       "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountError error = ReadErrorAnswer(401, c.body, -1);
    EXPECT_EQ(error.mfaTicket, c.ticket);
    EXPECT_EQ(error.mfaTicketExpiresInSeconds, c.expiresIn);
  }
}

TEST(ReadErrorAnswerTest, HostileTextsAreCleaned) {
  // Mixes a direction override, a NUL, a C1 control and an isolate end into the reason. The NUL
  // must not end the text early, or everything after "Reason" would be lost.
  const AccountError error = ReadErrorAnswer(
      403,
      R"({"code":"AUTH_ACCOUNT_BANNED","banReason":"\u202eReason\u0000\u009b31m\u2069)" +
          std::string(300, 'x') + R"(","requestId":"\u2067id"})",
      -1);
  // Cleaning leaves the 9 characters of "Reason31m" and 300 x; the cut to 200 then keeps 191 of
  // the x. The next check confirms that the two parts meet with nothing in between.
  EXPECT_EQ(error.banReason.size(), 200u);
  EXPECT_EQ(error.banReason.substr(0, 10), L"Reason31mx");
  EXPECT_EQ(error.requestId, L"id");
  // The message contains the ban reason, so this looks at what the player will actually see. It
  // rejects control characters below 0x20, DEL with the C1 range, and the direction embeddings,
  // overrides and isolates that could make a text read differently from its contents.
  for (wchar_t unit : error.message) {
    EXPECT_FALSE(unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) ||
                 (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069));
  }
}

}  // namespace
}  // namespace dl::account
