// PlatformClient against a scripted HTTP server: what each operation sends, byte for
// byte, and how every kind of answer - good, wrong, hostile or missing - is read.
#include "account/platform_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/machine_key.h"
#include "core/errors.h"
#include "support/http_test_server.h"

namespace dl::account {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::Reply;

// Exactly 43 characters of the base64url alphabet, the form required of both tickets and grants.
// Tests append one character to get a value that must be refused.
const std::string kTicket = "abcdefghijABCDEFGHIJ0123456789-_abcdefghijk";
const std::string kTokens =
    R"({"accessToken":"at.1","refreshToken":"rt.1","accountId":"acc-1","expiresInSeconds":900})";
// Uses kTicket, which must stay above it: globals of one file are initialised in the order they
// are defined.
const std::string kGrant =
    R"({"grant":")" + kTicket + R"(","expiresAtUtc":"2030-01-01T00:00:00Z","expiresInSeconds":60})";

// The server must be constructed before the client that names its URL.
class ClientFixture : public ::testing::Test {
 protected:
  HttpTestServer server_;
  // Members are destroyed in reverse order, so the client is gone before the server it talks to.
  PlatformClient client_{net::OpenHttpSession(), {server_.Url(L"")}};
  sources::CancelToken cancel_;

  // The reference points into the result, so the result must outlive it. Callers keep the result
  // in a local, copy the error, or read a field within the same expression.
  template <typename T>
  static const AccountError& ErrorOf(const AccountResult<T>& result) {
    // Gives the caller something valid to read after the failed expectation, so a wrong answer
    // fails the test instead of dereferencing null.
    static const AccountError none = MakeAccountError(L"NO_ERROR");
    const AccountError* error = std::get_if<AccountError>(&result);
    EXPECT_NE(error, nullptr) << "expected an error";
    return error != nullptr ? *error : none;
  }
};

// ---------------------------------------------------------------------------
// What is sent
// ---------------------------------------------------------------------------

TEST_F(ClientFixture, LoginRequest) {
  server_.On("/v1/auth/login", Reply::Ok(kTokens));
  const auto result = client_.Login(L"alice", L"p\"w&", 25, cancel_);
  ASSERT_TRUE(std::holds_alternative<TokenSet>(result));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/auth/login");
  EXPECT_EQ(requests[0].body,
            R"({"loginName":"alice","password":"p\u0022w\u0026","maxWaitSeconds":25})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  // A login has no access token yet, so no Authorization header may go out.
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
}

TEST_F(ClientFixture, LoginWithATooLongWaitSendsNoWait) {
  server_.On("/v1/auth/login", Reply::Ok(kTokens));
  // A wait above 60 s is left out of the body, not cut down to 60. The login itself is still sent.
  client_.Login(L"alice", L"pw", 90, cancel_);
  EXPECT_EQ(server_.Requests().at(0).body, R"({"loginName":"alice","password":"pw"})");
}

// The flag chooses the field name, code or recoveryCode. The typed text is normalised before it is
// sent: blanks go from "123 456", and the recovery code gets upper case and a dash in the middle.
TEST_F(ClientFixture, TwoStepRequests) {
  server_.On("/v1/auth/2fa", Reply::Ok(kTokens));
  ASSERT_TRUE(
      std::holds_alternative<TokenSet>(client_.VerifyMfa(kTicket, L"123 456", false, cancel_)));
  ASSERT_TRUE(
      std::holds_alternative<TokenSet>(client_.VerifyMfa(kTicket, L"k7m2q x9rtp", true, cancel_)));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body,
            R"({"mfaTicket":")" + kTicket +
                R"(","code":"123456","rememberDevice":false,"deviceLabel":"Quillfen launcher"})");
  EXPECT_EQ(
      requests[1].body,
      R"({"mfaTicket":")" + kTicket +
          R"(","recoveryCode":"K7M2Q-X9RTP","rememberDevice":false,"deviceLabel":"Quillfen launcher"})");
}

TEST_F(ClientFixture, BearerRequests) {
  server_.On("/v1/auth/logout", Reply::Status(204));
  server_.On("/v1/auth/session", Reply::Ok(R"({"loginName":"alice"})"));
  // Both grant calls below use this one reply, so an answer set with On serves repeated requests.
  server_.On("/v1/auth/launch-grants", Reply::Status(201, kGrant));
  server_.On("/v1/auth/refresh", Reply::Ok(kTokens));
  // Logout has no value to return, so it gives an optional error, and empty means success. Each
  // call below uses its own token number, which makes a mixed-up header visible.
  EXPECT_FALSE(client_.Logout("at.1", cancel_).has_value());
  EXPECT_TRUE(std::holds_alternative<SessionInfo>(client_.GetSession("at.2", cancel_)));
  EXPECT_TRUE(
      std::holds_alternative<LaunchGrant>(client_.CreateLaunchGrant("at.3", false, cancel_)));
  EXPECT_TRUE(
      std::holds_alternative<LaunchGrant>(client_.CreateLaunchGrant("at.4", true, cancel_)));
  EXPECT_TRUE(std::holds_alternative<TokenSet>(client_.Refresh("rt.5", cancel_)));
  const auto requests = server_.Requests();
  // Asserted, not just expected: the loop below indexes the expected table by the number of
  // requests, so extra requests would read past its end.
  ASSERT_EQ(requests.size(), 5u);
  struct Expected {
    const char* method;
    const char* target;
    const char* authorization;  // empty: none
    // The refresh token travels in the body, without an Authorization header. The row with a
    // machine key asks ReadMachineKey itself, so it fits whatever machine runs the test; it needs
    // a key that is not empty, because GrantBody leaves the field out for an empty one.
    std::string body;
  } expected[] = {
      {"POST", "/v1/auth/logout", "Bearer at.1", ""},
      {"GET", "/v1/auth/session", "Bearer at.2", ""},
      {"POST", "/v1/auth/launch-grants", "Bearer at.3", R"({"realmId":null})"},
      {"POST", "/v1/auth/launch-grants", "Bearer at.4",
       R"({"realmId":null,"machineKey":")" + ReadMachineKey() + R"("})"},
      {"POST", "/v1/auth/refresh", "", R"({"refreshToken":"rt.5"})"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(expected[i].target);
    EXPECT_EQ(requests[i].method, expected[i].method);
    EXPECT_EQ(requests[i].target, expected[i].target);
    EXPECT_EQ(requests[i].Header("Authorization"), expected[i].authorization);
    // Comparing the header text alone could not tell a missing header from an empty one, so its
    // presence is checked separately.
    EXPECT_EQ(requests[i].HasHeader("Authorization"), *expected[i].authorization != '\0');
    EXPECT_EQ(requests[i].body, expected[i].body);
    // Content-Type goes out exactly when there is a body, so the GET and the logout carry none.
    EXPECT_EQ(requests[i].HasHeader("Content-Type"), !expected[i].body.empty());
  }
}

// ---------------------------------------------------------------------------
// Input checks: nothing is sent
// ---------------------------------------------------------------------------

TEST_F(ClientFixture, BadInputIsRefusedBeforeSending) {
  EXPECT_EQ(ErrorOf(client_.Login(L"", L"pw", 0, cancel_)).code, L"ACCOUNT_INPUT_INVALID");
  EXPECT_EQ(ErrorOf(client_.Login(L"alice", L"", 0, cancel_)).message,
            L"Enter your login name and password.");
  // The hex escape ends at the "i", which is no hex digit, so the name holds the control character
  // U+0007.
  EXPECT_EQ(ErrorOf(client_.Login(L"al\x0007ice", L"pw", 0, cancel_)).code,
            L"ACCOUNT_INPUT_INVALID");
  EXPECT_EQ(ErrorOf(client_.VerifyMfa(kTicket, L"12345", false, cancel_)).code,
            L"ACCOUNT_MFA_INPUT_INVALID");
  // Nine characters after the dash is dropped, one short of a recovery code.
  EXPECT_EQ(ErrorOf(client_.VerifyMfa(kTicket, L"K7M2Q-X9RT", true, cancel_)).code,
            L"ACCOUNT_MFA_INPUT_INVALID");
  EXPECT_EQ(ErrorOf(client_.VerifyMfa(kTicket + "A", L"123456", false, cancel_)).code,
            L"AUTH_MFA_TICKET_INVALID");
  // Ticket and code are both bad here, and the error names the ticket: the ticket is checked
  // first.
  EXPECT_EQ(ErrorOf(client_.VerifyMfa("short", L"12", false, cancel_)).code,
            L"AUTH_MFA_TICKET_INVALID");
  // Counts over the whole test, so it covers each of the refused calls above.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// Error answers, case by case
// ---------------------------------------------------------------------------

TEST_F(ClientFixture, ErrorTable) {
  // Shared by answers that cannot be read and by well-formed codes without a text of their own.
  const std::wstring unexpected =
      L"The account server returned an unexpected answer. Try again later.";
  // Every row is served on the login route, even codes such as AUTH_REQUIRED that concern a
  // session: the rows test how an answer is read, not which call it belongs to.
  struct Case {
    const char* name;
    Reply reply;
    // A well-formed code is kept even if unknown, as with TEAPOT. A body without a usable code,
    // such as HTML, an empty one or the lower-case "auth_busy", gives ACCOUNT_RESPONSE_INVALID.
    const wchar_t* code;
    // The HTTP status survives even when the body is useless: 503 for the HTML page, 302 for the
    // redirect.
    int status;
    // For the retry texts, a usable Retry-After header wins over the body. A date in the past
    // counts as 0 and gives "in a moment" despite the 40 in the body, while "soon" cannot be used
    // and the 40 is taken.
    std::wstring message;
  } cases[] = {
      {"wrong password", Reply::Status(401, R"({"code":"AUTH_INVALID_CREDENTIALS"})"),
       L"AUTH_INVALID_CREDENTIALS", 401, L"Wrong login name or password."},
      {"two-step needed",
       Reply::Status(401, R"({"code":"AUTH_MFA_REQUIRED","mfaTicket":")" + kTicket + R"("})"),
       L"AUTH_MFA_REQUIRED", 401,
       L"This account uses two-step verification. Enter the code from your authenticator app."},
      {"password reset", Reply::Status(403, R"({"code":"AUTH_PASSWORD_RESET_REQUIRED"})"),
       L"AUTH_PASSWORD_RESET_REQUIRED", 403,
       L"This account needs a new password. Use the reset link from your e-mail, or Forgot "
       L"password on the website."},
      {"not active", Reply::Status(403, R"({"code":"AUTH_ACCOUNT_NOT_ACTIVE"})"),
       L"AUTH_ACCOUNT_NOT_ACTIVE", 403, L"This account is not active yet."},
      {"banned until",
       Reply::Status(
           403,
           R"({"code":"AUTH_ACCOUNT_BANNED","bannedUntilUtc":"2026-03-05T14:07:00Z","banReason":"Cheating"})"),
       L"AUTH_ACCOUNT_BANNED", 403,
       L"This account is banned until 5 March 2026 14:07 UTC. Reason: Cheating"},
      {"banned for good", Reply::Status(403, R"({"code":"AUTH_ACCOUNT_BANNED"})"),
       L"AUTH_ACCOUNT_BANNED", 403, L"This account is banned permanently."},
      {"rate limited with a header",
       Reply::Status(429, R"({"code":"RATE_LIMITED"})", {{"Retry-After", "30"}}), L"RATE_LIMITED",
       429, L"Too many attempts. Try again in 30 s."},
      {"rate limited, zero in the body",
       Reply::Status(429, R"({"code":"RATE_LIMITED","retryAfterSeconds":0})"), L"RATE_LIMITED", 429,
       L"Too many attempts. Try again in a moment."},
      {"busy, header as a date in the past",
       Reply::Status(503, R"({"code":"AUTH_BUSY","retryAfterSeconds":40})",
                     {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       L"AUTH_BUSY", 503, L"The sign-in service is busy. Try again in a moment."},
      {"busy, unusable header",
       Reply::Status(503, R"({"code":"AUTH_BUSY","retryAfterSeconds":40})",
                     {{"Retry-After", "soon"}}),
       L"AUTH_BUSY", 503, L"The sign-in service is busy. Try again in 40 s."},
      {"closed", Reply::Status(503, R"({"code":"AUTH_LOGIN_CLOSED"})"), L"AUTH_LOGIN_CLOSED", 503,
       L"Logging in is closed at the moment. Please try again later."},
      {"session ended", Reply::Status(401, R"({"code":"AUTH_REQUIRED"})"), L"AUTH_REQUIRED", 401,
       L"Your session has ended. Please sign in again."},
      {"HTML error page", Reply::Status(503, "<html>Service Unavailable</html>"),
       L"ACCOUNT_RESPONSE_INVALID", 503, unexpected},
      {"lower-case code", Reply::Status(400, R"({"code":"auth_busy","requestId":"r-9"})"),
       L"ACCOUNT_RESPONSE_INVALID", 400, unexpected},
      {"unknown code", Reply::Status(418, R"({"code":"TEAPOT"})"), L"TEAPOT", 418, unexpected},
      {"redirect is not followed", Reply::Redirect(302, "http://127.0.0.1:1/elsewhere"),
       L"ACCOUNT_RESPONSE_INVALID", 302, unexpected},
      {"success status 204 for a login", Reply::Status(204), L"ACCOUNT_RESPONSE_INVALID", 204,
       unexpected},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting the same path again replaces the answer of the previous row.
    server_.On("/v1/auth/login", c.reply);
    // Kept in a local because the error read below is a reference into it.
    const auto result = client_.Login(L"alice", L"pw", 0, cancel_);
    const AccountError& error = ErrorOf(result);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.httpStatus, c.status);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST_F(ClientFixture, ErrorDetailsTravel) {
  server_.On("/v1/auth/login",
             Reply::Status(401, R"({"code":"AUTH_MFA_REQUIRED","mfaTicket":")" + kTicket +
                                    R"(","mfaTicketExpiresInSeconds":300,"requestId":"r-1"})"));
  // Copied, since the result is a temporary that is gone after this statement.
  const AccountError error = ErrorOf(client_.Login(L"alice", L"pw", 0, cancel_));
  EXPECT_EQ(error.mfaTicket, kTicket);
  EXPECT_EQ(error.mfaTicketExpiresInSeconds, 300);
  EXPECT_EQ(error.requestId, L"r-1");

  server_.On("/v1/auth/2fa", Reply::Status(401, R"({"code":"AUTH_MFA_INVALID","attemptsLeft":2})"));
  // "000000" is well formed, so it passes the local check and the refusal comes from the server.
  const AccountError wrong = ErrorOf(client_.VerifyMfa(kTicket, L"000000", false, cancel_));
  EXPECT_EQ(wrong.attemptsLeft, 2);
  EXPECT_EQ(wrong.message, L"That code is not correct. 2 attempts left.");
}

// ---------------------------------------------------------------------------
// Success statuses are exact
// ---------------------------------------------------------------------------

TEST_F(ClientFixture, SuccessStatusesAreExact) {
  // The body is a valid grant, so only the status can cause the refusal. This keeps the test from
  // passing for another reason.
  server_.On("/v1/auth/launch-grants", Reply::Ok(kGrant));  // 200, not 201
  const AccountError grant = ErrorOf(client_.CreateLaunchGrant("at", false, cancel_));
  EXPECT_EQ(grant.code, L"ACCOUNT_RESPONSE_INVALID");
  EXPECT_EQ(grant.httpStatus, 200);

  server_.On("/v1/auth/logout", Reply::Ok("{}"));  // 200, not 204
  const auto logout = client_.Logout("at", cancel_);
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->code, L"ACCOUNT_RESPONSE_INVALID");
  EXPECT_EQ(logout->httpStatus, 200);

  // The reverse of the grant: here the 201 is wrong, although the tokens are valid.
  server_.On("/v1/auth/refresh", Reply::Status(201, kTokens));
  EXPECT_EQ(ErrorOf(client_.Refresh("rt", cancel_)).httpStatus, 201);
}

// ---------------------------------------------------------------------------
// Answers of the wrong type or size
// ---------------------------------------------------------------------------

TEST_F(ClientFixture, MalformedSuccessAnswers) {
  // Each row breaks one rule. A lifetime must be a plain integer and 86401 is too long; 300.0 and
  // "300" are refused although their value would fit. A token may not contain a blank, a grant may
  // not have a 44th character, its time may not name month 13, and a login name of blanks counts
  // as missing.
  struct Case {
    const char* name;
    const char* target;
    // Two rows exceed the 16384-byte limit in different ways. One declares 16385 bytes, so the
    // header already gives it away; the other sends 20000 bytes with no length and closes, so the
    // limit has to hold while reading.
    Reply reply;
  } cases[] = {
      {"expiresInSeconds 86401", "/v1/auth/login",
       Reply::Ok(R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":86401})")},
      {"expiresInSeconds 300.0", "/v1/auth/login",
       Reply::Ok(R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":300.0})")},
      {"expiresInSeconds as a string", "/v1/auth/login",
       Reply::Ok(R"({"accessToken":"a","refreshToken":"r","expiresInSeconds":"300"})")},
      {"token with a blank", "/v1/auth/login",
       Reply::Ok(R"({"accessToken":"a b","refreshToken":"r","expiresInSeconds":300})")},
      {"array", "/v1/auth/login", Reply::Ok("[]")},
      {"empty body", "/v1/auth/login", Reply::Ok("")},
      {"too deep", "/v1/auth/login",
       Reply::Ok(
           R"({"a":[[[[[[[[1]]]]]]]],"accessToken":"a","refreshToken":"r","expiresInSeconds":300})")},
      {"declared too large", "/v1/auth/login",
       Reply::Head(200, {{"Content-Length", "16385"}}).Send(std::string(16385, ' '))},
      {"too large without a length", "/v1/auth/login",
       Reply::Head(200, {{"Connection", "close"}}).Send(std::string(20000, ' ')).Close()},
      {"44-character grant", "/v1/auth/launch-grants",
       Reply::Status(201,
                     R"({"grant":")" + kTicket +
                         R"(A","expiresAtUtc":"2030-01-01T00:00:00Z","expiresInSeconds":60})")},
      {"grant with a bad time", "/v1/auth/launch-grants",
       Reply::Status(201, R"({"grant":")" + kTicket +
                              R"(","expiresAtUtc":"2030-13-01T00:00:00Z","expiresInSeconds":60})")},
      {"session without a login name", "/v1/auth/session", Reply::Ok(R"({"accountId":"a"})")},
      {"session with a blank login name", "/v1/auth/session", Reply::Ok(R"({"loginName":"   "})")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On(c.target, c.reply);
    // Holds a copy, because each result below is a temporary.
    AccountError error;
    // Made a std::string so that == compares the text; on two const char pointers it would compare
    // addresses.
    const std::string target = c.target;
    if (target == "/v1/auth/login") {
      error = ErrorOf(client_.Login(L"alice", L"pw", 0, cancel_));
    } else if (target == "/v1/auth/launch-grants") {
      error = ErrorOf(client_.CreateLaunchGrant("at", false, cancel_));
    } else {
      // Any other target ends up here, so a row for a new route needs its own branch above.
      error = ErrorOf(client_.GetSession("at", cancel_));
    }
    // The caller sees one code and one text for all of these, whatever was wrong with the answer.
    EXPECT_EQ(error.code, L"ACCOUNT_RESPONSE_INVALID");
    EXPECT_EQ(error.message, L"The account server returned an unexpected answer. Try again later.");
  }
}

TEST_F(ClientFixture, BodyOfExactlyTheLimitIsRead) {
  std::string body = kTokens;
  // The padding goes in before the closing brace. The text ,"pad":" takes 8 characters and the
  // closing quote 1, hence the 9, and the total comes to exactly 16384. The extra field is also
  // shown to be ignored.
  body.insert(body.size() - 1, ",\"pad\":\"" + std::string(16384 - body.size() - 9, 'p') + "\"");
  ASSERT_EQ(body.size(), 16384u);
  server_.On("/v1/auth/login", Reply::Ok(body));
  EXPECT_TRUE(std::holds_alternative<TokenSet>(client_.Login(L"alice", L"pw", 0, cancel_)));
}

TEST_F(ClientFixture, HostileTextsAreCleaned) {
  // The doubled backslashes send JSON escapes, so the characters only appear once the client
  // decodes them. U+202E and U+2066 change the text direction, U+0000 is a null and U+001B starts
  // terminal sequences.
  server_.On("/v1/auth/session",
             Reply::Ok("{\"loginName\":\"\\u202eevil\\u0000\\u001b[2J\\u2066name\"}"));
  const auto result = client_.GetSession("at", cancel_);
  ASSERT_TRUE(std::holds_alternative<SessionInfo>(result));
  // Only the control characters are removed. The "[2J" after the escape character is ordinary text
  // and stays.
  EXPECT_EQ(std::get<SessionInfo>(result).loginName, L"evil[2Jname");
}

// ---------------------------------------------------------------------------
// No answer
// ---------------------------------------------------------------------------

TEST(PlatformClientNetworkTest, UnreachableServer) {
  // Built without the fixture, since this test wants a loopback port on which nothing answers.
  PlatformClient client(
      net::OpenHttpSession(),
      {L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort())});
  sources::CancelToken cancel;
  const auto result = client.Refresh("rt", cancel);
  const AccountError* error = std::get_if<AccountError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, L"ACCOUNT_API_UNREACHABLE");
  // 0 means that no HTTP answer came at all, unlike the unreadable answers above, which keep their
  // status.
  EXPECT_EQ(error->httpStatus, 0);
  EXPECT_EQ(error->message,
            L"Cannot reach the account server. Check your connection and try again.");
  // Logout returns the failure in its optional, with the same code as the other calls.
  const auto logout = client.Logout("at", cancel);
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->code, L"ACCOUNT_API_UNREACHABLE");
}

TEST_F(ClientFixture, SilentServerTimesOutAtTenSeconds) {
  server_.On("/v1/auth/session", Reply::Silence());
  const auto start = std::chrono::steady_clock::now();
  const AccountError error = ErrorOf(client_.GetSession("at", cancel_));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.code, L"ACCOUNT_API_TIMEOUT");
  EXPECT_EQ(error.message, L"The account server did not answer in time. Try again.");
  // The lower bound shows that the client really waited and did not fail at once. Together with
  // the upper bound it pins the ten seconds, so this test takes that long to run.
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::milliseconds(12000));
}

TEST_F(ClientFixture, BrokenConnectionMidBody) {
  // Promises 500 bytes, sends the start of an object and closes, so the client has a good status
  // but a cut body.
  server_.On("/v1/auth/login",
             Reply::Head(200, {{"Content-Length", "500"}}).Send("{\"accessToken\":").Close());
  const AccountError error = ErrorOf(client_.Login(L"alice", L"pw", 0, cancel_));
  // Either code is accepted, as both say that no complete answer came. The test does not fix which
  // one a cut connection gives.
  EXPECT_TRUE(error.code == L"ACCOUNT_API_UNREACHABLE" || error.code == L"ACCOUNT_API_TIMEOUT");
  // A sign-in that reached the server is not sent again.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(ClientFixture, CancellingDuringARequestRaisesCancelled) {
  server_.On("/v1/auth/login", Reply::Silence());
  std::thread canceller([this] {
    // Waits until the request has arrived, so that the cancel hits a call in progress and not the
    // check made before sending.
    server_.WaitForRequests(1, 5000);
    cancel_.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client_.Login(L"alice", L"pw", 25, cancel_), Cancelled);
  // The thread uses the server and the token of the fixture, so it must end before the test does.
  canceller.join();
  // Well below the ten-second timeout seen above, so it was the cancel that ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ClientFixture, CancelledBeforehandSendsNothing) {
  cancel_.Cancel();
  // A cancel is thrown, not returned as an AccountError, so callers have to handle it apart from
  // the result.
  EXPECT_THROW(client_.Refresh("rt", cancel_), Cancelled);
  EXPECT_THROW(client_.CreateLaunchGrant("at", true, cancel_), Cancelled);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace dl::account
