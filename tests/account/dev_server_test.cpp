// The dev account server as a peer of the launcher: its injected faults (a 503, an
// HTML error page, a request that hangs, Retry-After as a date), its clock offset
// for expiry paths, bans and revocations while a session is in use, the status
// document, launch grants that the stand-in game redeems once, and TOTP codes from
// an independent oracle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "account/file_token_storage.h"
#include "account/platform_client.h"
#include "account/session.h"
#include "fs/file_system.h"
#include "net/http_client.h"
#include "status/status_fetch.h"
#include "support/dev_account_server.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace dl::account {
namespace {

using dl::testing::BuildPath;
using dl::testing::DevAccountServer;
using Clock = std::chrono::steady_clock;

// Must stay the same text as bob's totpSecret in kAccounts. The server checks codes against that
// entry, while the test computes them from this constant.
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// alice has no totpSecret, so her password alone signs her in. bob has one, so his password step
// ends in AUTH_MFA_REQUIRED and needs a code. The realmId comes back in redeemed grants and in the
// status document, where the tests compare it.
constexpr char kAccounts[] = R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1",
  "accounts":[
    {"loginName":"alice","password":"correct horse","accountId":"acc-alice"},
    {"loginName":"bob","password":"pw","accountId":"acc-bob","totpSecret":"JBFHX9CSUMMI2IFV"}
  ]})";

// Wall time in whole Unix seconds, the scale that TOTP codes and updatedUtc use. It ignores
// ShiftClock, so a test that needs the server's time adds the offset itself.
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// GoogleTest builds a new fixture for each test, so a shifted clock, a ban or an unused fault ends
// with the server it was set on. Members are initialised in the order they are declared: server_
// and http_ must stand before client_, which is built from them, and tokenFile_ before storage_.
class DevServerTest : public dl::testing::TempFolderTest {
 protected:
  DevServerTest() : server_(BuildPath(DL_ACCOUNT_SERVER_EXE), kAccounts) {}

  // Sessions made here share client_ and storage_ but no sign-in state. A second one can therefore
  // play the launcher after a restart, finding just what the first left in the token file.
  std::shared_ptr<Session> NewSession() { return std::make_shared<Session>(client_, storage_); }
  // Sends a request to one of the server's own "/dev/" endpoints; returns the status.
  int Control(const std::wstring& method, const std::wstring& path, const std::string& body) {
    net::HttpRequest request;
    request.method = method;
    request.url = server_.BaseUrl() + path;
    request.body = body;
    const net::HttpResponse response = net::PerformRequest(http_, request, cancel_);
    // Overwritten by the next control request, so a test must look at the body before it calls
    // Control, Redeem, Fault or ShiftClock again.
    lastControlBody_ = response.body;
    return response.status;
  }
  // ASSERT_EQ leaves just this helper, not the test that called it. If the server refuses the
  // fault, the test is marked failed but still runs on.
  void Fault(const std::string& json) { ASSERT_EQ(Control(L"POST", L"/dev/faults", json), 200); }
  void ShiftClock(int seconds) {
    ASSERT_EQ(
        Control(L"POST", L"/dev/clock", "{\"offsetSeconds\":" + std::to_string(seconds) + "}"),
        200);
  }
  // The grant is pasted into the JSON unescaped, which works as long as it holds no quote or
  // backslash. The status tells the outcomes apart: 200 redeemed, 404 unknown, 409 already used,
  // 410 expired.
  int Redeem(const std::string& grant) {
    return Control(L"POST", L"/dev/grants/redeem", "{\"grant\":\"" + grant + "\"}");
  }
  // ASSERT macros need a function returning void, so a refusal is recorded with ADD_FAILURE and an
  // empty string is returned. The caller goes on with that empty grant.
  std::string Grant(Session& session) {
    auto grant = session.RequestLaunchGrant(cancel_, false);
    if (!std::holds_alternative<LaunchGrant>(grant)) {
      ADD_FAILURE() << "no grant: " << ::testing::PrintToString(std::get<AccountError>(grant).code);
      return {};
    }
    return std::get<LaunchGrant>(grant).grant;
  }

  DevAccountServer server_;
  net::HttpSession http_ = net::OpenHttpSession();
  std::shared_ptr<const PlatformClient> client_ =
      std::make_shared<PlatformClient>(http_, std::vector{server_.BaseUrl()});
  std::wstring tokenFile_ = temp_ / L"account.bin";
  std::shared_ptr<FileTokenStorage> storage_ = std::make_shared<FileTokenStorage>(tokenFile_);
  sources::CancelToken cancel_;
  std::string lastControlBody_;
};

// ---------------------------------------------------------------------------
// Injected faults
// ---------------------------------------------------------------------------

TEST_F(DevServerTest, FaultsAnswerOnceThenTheServerWorksAgain) {
  // Both faults must give the same code and message although the status differs, 503 and 502. The
  // real status survives in httpStatus alone.
  const struct {
    const char* fault;
    int status;
    const wchar_t* code;
    const wchar_t* message;
  } cases[] = {
      {R"({"path":"/v1/auth/login","kind":"unavailable"})", 503, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
      {R"({"path":"/v1/auth/login","kind":"html","status":502})", 502, L"ACCOUNT_RESPONSE_INVALID",
       L"The account server returned an unexpected answer. Try again later."},
  };
  // One session goes through both failures and the final success, which shows that a failed
  // attempt leaves it usable.
  auto session = NewSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Fault(c.fault);
    const auto error = session->SignIn(L"alice", L"correct horse", false, cancel_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->httpStatus, c.status);
    EXPECT_EQ(error->message, c.message);
    EXPECT_FALSE(session->IsSignedIn());
  }
  // SignIn returns an error or nothing, so false means signed in. No new fault was set, so this
  // also shows that the last one was used up.
  EXPECT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
}

TEST_F(DevServerTest, RetryAfterAsAnHttpDate) {
  Fault(R"({"path":"/v1/auth/login","kind":"retryAfterDate","seconds":40})");
  const auto error = NewSession()->SignIn(L"alice", L"correct horse", false, cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"AUTH_BUSY");
  EXPECT_EQ(error->httpStatus, 503);
  // The date is in whole seconds and a second may pass on the way.
  EXPECT_GE(error->retryAfterSeconds, 38);
  EXPECT_LE(error->retryAfterSeconds, 40);
  // The number of seconds varies between runs, so just the start of the message is compared; rfind
  // with position 0 matches nowhere else.
  EXPECT_EQ(error->message.rfind(L"The sign-in service is busy. Try again in ", 0), 0u);
}

TEST_F(DevServerTest, LoginTimesOutAfterTheWaitPlusTenSeconds) {
  // The server holds the sign-in and never answers; the launcher allowed it to hold
  // the request 2 s, so it gives up 12 s after sending.
  Fault(R"({"path":"/v1/auth/login","kind":"hang","seconds":60})");
  const auto start = Clock::now();
  // Calls the client directly because the wait is an argument here: 2 s plus the fixed 10 s gives
  // the 12 s measured below.
  const auto result = client_->Login(L"alice", L"correct horse", 2, cancel_);
  const auto took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(std::holds_alternative<AccountError>(result));
  EXPECT_EQ(std::get<AccountError>(result).code, L"ACCOUNT_API_TIMEOUT");
  // The 0.1 s below 12 allows for timer granularity. The upper limit of 14 s is far below the 60 s
  // hang, so passing means the client gave up and not that the server let go.
  EXPECT_GE(took, 11.9);
  EXPECT_LT(took, 14.0);
}

// ---------------------------------------------------------------------------
// Expiry through the server's clock
// ---------------------------------------------------------------------------

TEST_F(DevServerTest, AccessTokenExpiredOnTheServerIsRenewedOnce) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
  // The launcher still believes its token fresh; the server says it expired.
  ShiftClock(901);
  // 43 is the full length of a grant; the made-up one in GrantIsRedeemedExactlyOnce has the same
  // length. An empty string from a failed Grant would fail here too.
  EXPECT_EQ(Grant(*session).size(), 43u);
  // The caller sees nothing but the finished grant, so the server's log has to show that a refused
  // token and a refresh came before it.
  const std::string log = server_.Log();
  EXPECT_NE(log.find("/v1/auth/launch-grants -> 401 AUTH_REQUIRED"), std::string::npos) << log;
  EXPECT_NE(log.find("/v1/auth/refresh -> 200"), std::string::npos) << log;
  EXPECT_TRUE(session->IsSignedIn());
}

TEST_F(DevServerTest, GrantExpiresOnTheServersClock) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
  const std::string grant = Grant(*session);
  // The grant is taken before the shift, so it ages 61 s at once without the test having to wait.
  ShiftClock(61);
  EXPECT_EQ(Redeem(grant), 410);
  EXPECT_NE(lastControlBody_.find("GRANT_EXPIRED"), std::string::npos);
}

TEST_F(DevServerTest, TwoStepCodesFollowTheServersClock) {
  // Shifted before the first sign-in, so that the ticket is issued and checked under the same
  // clock. A later shift would age the ticket by an hour as well.
  ShiftClock(3600);
  const auto required = NewSession()->SignIn(L"bob", L"pw", false, cancel_);
  ASSERT_TRUE(required && required->code == L"AUTH_MFA_REQUIRED");
  // The ticket came from another session. VerifyMfa takes the login name and ticket as arguments,
  // so a new session can finish the sign-in.
  auto session = NewSession();
  // Codes are ASCII digits, so widening them char by char is exact.
  const auto code = [](std::int64_t at) {
    const std::string text = dl::testing::TotpCode(kSecret, at);
    return std::wstring(text.begin(), text.end());
  };
  // The code of the launcher's own hour is three steps or more away from the server's.
  const auto wrong =
      session->VerifyMfa(L"bob", required->mfaTicket, code(UnixNow()), false, false, cancel_);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code, L"AUTH_MFA_INVALID");
  // The same ticket is used again, so one wrong code must not use it up. Adding 3600 to the local
  // time gives the server's time.
  EXPECT_FALSE(session->VerifyMfa(L"bob", required->mfaTicket, code(UnixNow() + 3600), false, false,
                                  cancel_));
  EXPECT_TRUE(session->IsSignedIn());
}

// ---------------------------------------------------------------------------
// Sessions ended while in use
// ---------------------------------------------------------------------------

TEST_F(DevServerTest, RevokedSessionSignsThePlayerOutAtTheNextGrant) {
  auto session = NewSession();
  // The third argument, true, keeps the refresh token in tokenFile_, which gives the last check of
  // this test a file to look for.
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", true, cancel_));
  ASSERT_EQ(Control(L"POST", L"/dev/sessions/revoke", R"({"loginName":"alice"})"), 200);
  const auto grant = session->RequestLaunchGrant(cancel_, false);
  ASSERT_TRUE(std::holds_alternative<AccountError>(grant));
  const AccountError& error = std::get<AccountError>(grant);
  // The code is about the refresh token, not the access token: renewal was refused too, so the
  // session cannot be saved and is dropped along with its file.
  EXPECT_EQ(error.code, L"AUTH_REFRESH_INVALID");
  EXPECT_EQ(error.message, L"Your session has ended. Please sign in again.");
  EXPECT_FALSE(session->IsSignedIn());
  EXPECT_FALSE(fs::IsFile(tokenFile_));
}

TEST_F(DevServerTest, BanWhileSignedInIsShownAtTheNextGrant) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
  ASSERT_EQ(
      Control(
          L"POST", L"/dev/accounts/ban",
          R"({"loginName":"alice","banReason":"Botting","bannedUntilUtc":"2031-06-01T12:00:00Z"})"),
      200);
  const auto grant = session->RequestLaunchGrant(cancel_, false);
  ASSERT_TRUE(std::holds_alternative<AccountError>(grant));
  const AccountError& error = std::get<AccountError>(grant);
  EXPECT_EQ(error.code, L"AUTH_ACCOUNT_BANNED");
  EXPECT_EQ(error.httpStatus, 403);
  // The message is built from the two values set above: 2031-06-01T12:00:00Z is shown as 1 June
  // 2031 12:00 UTC, followed by the reason.
  EXPECT_EQ(error.message, L"This account is banned until 1 June 2031 12:00 UTC. Reason: Botting");
  // A new sign-in is refused the same way.
  const auto again = NewSession()->SignIn(L"alice", L"correct horse", false, cancel_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, L"AUTH_ACCOUNT_BANNED");
}

TEST_F(DevServerTest, RefreshTokenOfASignedOutSessionIsInvalidNotReused) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", true, cancel_));
  // Read before SignOut, which deletes the file.
  const std::string stored = fs::ReadFile(tokenFile_);
  session->SignOut(cancel_);
  ASSERT_FALSE(fs::IsFile(tokenFile_));
  // Shows that the server itself ended the session. Had just the local file been deleted, the
  // restored token would still be good.
  ASSERT_NE(server_.Log().find("204 signed out"), std::string::npos);

  // The file comes back (a backup, another copy): the server calls it invalid.
  dl::testing::WriteTestFile(tokenFile_, stored);
  const auto error = NewSession()->Restore(cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"AUTH_REFRESH_INVALID");
  EXPECT_EQ(error->httpStatus, 401);
  EXPECT_FALSE(fs::IsFile(tokenFile_));
}

// ---------------------------------------------------------------------------
// Launch grants redeemed by the game
// ---------------------------------------------------------------------------

TEST_F(DevServerTest, GrantIsRedeemedExactlyOnce) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
  const std::string grant = Grant(*session);
  ASSERT_EQ(Redeem(grant), 200);
  EXPECT_NE(lastControlBody_.find("\"loginName\":\"alice\""), std::string::npos);
  EXPECT_NE(lastControlBody_.find("\"realmId\":\"eu-1\""), std::string::npos);
  // A spent grant is still known to the server and gives 409, while the one of 43 letters A was
  // never issued and gives 404.
  EXPECT_EQ(Redeem(grant), 409);
  EXPECT_NE(lastControlBody_.find("GRANT_ALREADY_REDEEMED"), std::string::npos);
  EXPECT_EQ(Redeem(std::string(43, 'A')), 404);
  EXPECT_EQ(server_.Log().find(grant), std::string::npos);  // never logged
}

// ---------------------------------------------------------------------------
// Server status
// ---------------------------------------------------------------------------

TEST_F(DevServerTest, StatusDocumentReadsAsTheLauncherReadsIt) {
  // This sign-in is the one live session that playersOnline counts below.
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", false, cancel_));
  std::atomic<std::uint64_t> preferred{0};
  const std::vector<std::wstring> urls{server_.BaseUrl() + L"/v1/status"};
  const auto status = status::FetchServerStatus(http_, urls, preferred, cancel_);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->realms.size(), 1u);
  EXPECT_EQ(status->realms[0].id, L"eu-1");
  EXPECT_EQ(status->realms[0].state, status::RealmState::Online);
  EXPECT_EQ(status->realms[0].playersOnline, 1);  // the live sessions
  EXPECT_NEAR(status->updatedUtc, static_cast<double>(UnixNow()), 5);

  // A document set through the server is served as it is, broken ones too.
  ASSERT_EQ(Control(L"PUT", L"/dev/status", R"({"format":"duskmere-server-status-v2"})"), 200);
  // The server accepted the document with 200, so the refusal comes from the launcher's reader.
  EXPECT_FALSE(status::FetchServerStatus(http_, urls, preferred, cancel_));
  ASSERT_EQ(Control(L"DELETE", L"/dev/status", ""), 200);
  // Shows that the live document is back, so the next failure can be put down to the HTML fault
  // and not to the document set earlier.
  EXPECT_TRUE(status::FetchServerStatus(http_, urls, preferred, cancel_));
  Fault(R"({"path":"/v1/status","kind":"html"})");
  EXPECT_FALSE(status::FetchServerStatus(http_, urls, preferred, cancel_));
}

}  // namespace
}  // namespace dl::account
