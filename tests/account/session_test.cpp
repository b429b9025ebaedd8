// Session against a scripted account API and a real token file, with the session's
// clock under the test's control: renewal before expiry, the 401 retry of a grant,
// restore at start, sign-out, and what is kept in the file.
#include "account/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "account/file_token_storage.h"
#include "core/errors.h"
#include "fs/file_system.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"

namespace dl::account {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::ReceivedRequest;
using dl::testing::Reply;

// The value is 43 characters of letters, digits, "-" and "_". The renewal test compares it with
// the parsed grant, and the MFA tests pass it as an argument.
const std::string kGrantValue = "abcdefghijABCDEFGHIJ0123456789-_abcdefghijk";
const std::string kGrant = R"({"grant":")" + kGrantValue +
                           R"(","expiresAtUtc":"2030-01-01T00:00:00Z","expiresInSeconds":60})";

// One suffix marks both tokens, so a test can tell which answer the session is using: Tokens("2")
// yields "at.2" and "rt.2". The default of 900 seconds is far outside the renewal minute. Tests
// that want a renewal pass 30.
std::string Tokens(const std::string& suffix, int expiresIn = 900) {
  return R"({"accessToken":"at.)" + suffix + R"(","refreshToken":"rt.)" + suffix +
         R"(","expiresInSeconds":)" + std::to_string(expiresIn) + "}";
}

// Member order matters here. The client needs the URL of the running server, and the session takes
// the client, the storage and the clock, so each must be declared before what uses it. Every test
// gets a new fixture, so its requests, counters and token file start empty.
class SessionTest : public dl::testing::TempFolderTest {
 protected:
  SessionTest() {
    // The listener reads the session: it would deadlock if it were called under the lock.
    session_.SetChangeListener([this] {
      // Counting the calls lets a test demand exactly one notification for a change and none for a
      // failed attempt.
      ++changes_;
      lastSignedIn_ = session_.IsSignedIn();
    });
  }

  // Lists the targets in the order the server recorded them. Comparing the whole list also catches
  // a request that should not have been sent.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const ReceivedRequest& request : server_.Requests()) targets.push_back(request.target);
    return targets;
  }
  // Scripts the login answer and signs in. The blanks around the name are deliberate, because the
  // session has to trim them. ASSERT_FALSE returns only from this helper, so after a failure the
  // calling test still runs on.
  void SignInAs(const std::string& suffix, bool stay, int expiresIn = 900) {
    server_.On("/v1/auth/login", Reply::Ok(Tokens(suffix, expiresIn)));
    ASSERT_FALSE(session_.SignIn(L"  alice ", L"pw", stay, cancel_).has_value());
  }

  HttpTestServer server_;
  std::shared_ptr<PlatformClient> client_ =
      std::make_shared<PlatformClient>(net::OpenHttpSession(), std::vector{server_.Url(L"")});
  std::shared_ptr<FileTokenStorage> storage_ =
      std::make_shared<FileTokenStorage>(temp_ / L"UserData\\Launcher\\account.bin");
  // Seconds, not tied to the real time. No test of this fixture moves it, so how close a token is
  // to expiry is chosen through the expiresIn given to SignInAs.
  double now_ = 1'000'000;
  // The lambda reads now_ at each call instead of copying it once.
  Session session_{client_, storage_, [this] { return now_; }};
  // Atomic because the concurrency test signs in from several threads, and the listener may then
  // run on them.
  std::atomic<int> changes_{0};
  std::atomic<bool> lastSignedIn_{false};
  sources::CancelToken cancel_;
};

// ---------------------------------------------------------------------------
// Signing in
// ---------------------------------------------------------------------------

TEST_F(SessionTest, SignInKeepsTheTrimmedNameAndStoresTheToken) {
  SignInAs("1", true);
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_EQ(session_.LoginName(), L"alice");
  EXPECT_TRUE(session_.Notice().empty());
  EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.1"));
  // The exact body also shows that no maxWaitSeconds is sent when the caller gives no queue wait.
  EXPECT_EQ(server_.Requests().at(0).body, R"({"loginName":"alice","password":"pw"})");
  EXPECT_EQ(changes_, 1);
}

// The old token has to go. Otherwise Restore at the next start would bring back a sign-in although
// the user chose not to stay signed in.
TEST_F(SessionTest, SignInWithoutStayingDeletesAStoredToken) {
  storage_->Save("rt.old");
  SignInAs("1", false);
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_FALSE(session_.HasStoredSignIn());
}

// Bob's attempt passes false for staying, which on success would delete the file. That "rt.1" is
// still there shows that a refused attempt touches neither the name nor the stored token.
TEST_F(SessionTest, FailedSignInChangesNothing) {
  SignInAs("1", true);
  server_.On("/v1/auth/login", Reply::Status(401, R"({"code":"AUTH_INVALID_CREDENTIALS"})"));
  const auto error = session_.SignIn(L"bob", L"x", false, cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"AUTH_INVALID_CREDENTIALS");
  EXPECT_EQ(session_.LoginName(), L"alice");
  EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.1"));
  // The one change counted is Alice's sign-in; the refused attempt must not notify.
  EXPECT_EQ(changes_, 1);
}

// The last argument travels to the server as maxWaitSeconds.
TEST_F(SessionTest, SignInPassesTheQueueWait) {
  server_.On("/v1/auth/login", Reply::Ok(Tokens("1")));
  session_.SignIn(L"alice", L"pw", false, cancel_, 25);
  EXPECT_EQ(server_.Requests().at(0).body,
            R"({"loginName":"alice","password":"pw","maxWaitSeconds":25})");
}

TEST_F(SessionTest, TokenThatCannotBeSavedLeavesTheNotice) {
  // A file stands where the folder of the token file should be.
  dl::testing::WriteTestFile(temp_ / L"UserData", "x");
  // SignInAs asserts success, so a failed save must not surface as an error of SignIn. The tokens
  // are held in memory, and only the notice tells that the sign-in will not survive a restart.
  SignInAs("1", true);
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_EQ(session_.Notice(),
            L"You are signed in, but the launcher could not save the sign-in on this computer.");
  EXPECT_FALSE(session_.HasStoredSignIn());
}

TEST_F(SessionTest, VerifyMfaSignsIn) {
  server_.On("/v1/auth/2fa", Reply::Ok(Tokens("m")));
  ASSERT_FALSE(session_.VerifyMfa(L" bob ", kGrantValue, L"123 456", false, true, cancel_));
  EXPECT_EQ(session_.LoginName(), L"bob");
  EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.m"));
  // A refused code for another name must leave Bob's sign-in as it was. The count of 0 has to
  // reach the caller as a real 0, since it says that no attempts are left.
  server_.On("/v1/auth/2fa", Reply::Status(401, R"({"code":"AUTH_MFA_INVALID","attemptsLeft":0})"));
  const auto error = session_.VerifyMfa(L"carol", kGrantValue, L"000000", false, true, cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->attemptsLeft, 0);
  EXPECT_EQ(session_.LoginName(), L"bob");
}

// ---------------------------------------------------------------------------
// Launch grants and renewal
// ---------------------------------------------------------------------------

TEST_F(SessionTest, GrantWhenNotSignedIn) {
  // The session answers this by itself. Without tokens there is nothing to send, as the request
  // count of 0 confirms.
  const auto result = session_.RequestLaunchGrant(cancel_, false);
  const AccountError* error = std::get_if<AccountError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, L"ACCOUNT_NOT_SIGNED_IN");
  EXPECT_EQ(error->message, L"Your session has ended. Please sign in again.");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The limit itself belongs to the renewal side. Signing in at 5000 for 900 seconds gives an expiry
// at 5900: at 5839 (61 left) the token is used as it is, at 5840 (60 left) it is renewed, and at
// 5905 (already expired) as well.
TEST_F(SessionTest, RenewsOnlyWithinAMinuteOfExpiry) {
  struct Case {
    double secondsBeforeExpiry;
    bool refreshes;
  } cases[] = {{61, false}, {60, true}, {59, true}, {-5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsBeforeExpiry);
    // Each case has its own server, clock and session, so the request counts start at zero. Only
    // the token file is shared, and every sign-in overwrites it.
    HttpTestServer server;
    auto client =
        std::make_shared<PlatformClient>(net::OpenHttpSession(), std::vector{server.Url(L"")});
    double now = 5000;
    // Captured by reference, so that moving the local clock after the sign-in is seen by the
    // session.
    Session session(client, storage_, [&now] { return now; });
    server.On("/v1/auth/login", Reply::Ok(Tokens("1", 900)));
    server.On("/v1/auth/refresh", Reply::Ok(Tokens("2", 900)));
    server.On("/v1/auth/launch-grants", Reply::Status(201, kGrant));
    ASSERT_FALSE(session.SignIn(L"alice", L"pw", true, cancel_));
    now += 900 - c.secondsBeforeExpiry;
    const auto result = session.RequestLaunchGrant(cancel_, false);
    ASSERT_TRUE(std::holds_alternative<LaunchGrant>(result));
    EXPECT_EQ(std::get<LaunchGrant>(result).grant, kGrantValue);
    const auto requests = server.Requests();
    // Login and grant make two requests. A renewal adds a third between them, which is why the
    // refresh body is read from requests[1].
    ASSERT_EQ(requests.size(), c.refreshes ? 3u : 2u);
    // The bearer token of the last request proves that the grant was asked for with the renewed
    // token and not with the old one.
    EXPECT_EQ(requests.back().Header("Authorization"), c.refreshes ? "Bearer at.2" : "Bearer at.1");
    if (c.refreshes) {
      EXPECT_EQ(requests[1].body, R"({"refreshToken":"rt.1"})");
      EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.2"));  // kept in step
    }
  }
}

// The token still has 900 seconds to run, so the clock gives no reason to renew. It is the 401
// alone that triggers the refresh and the second attempt.
TEST_F(SessionTest, GrantRetriesOnceAfterA401) {
  SignInAs("1", true);
  std::atomic<int> grants{0};
  // The handler is set after the sign-in, so it need not answer a login. Only the first grant
  // request is refused; an unexpected target would get a 404.
  server_.SetHandler([&](const ReceivedRequest& request, std::size_t) {
    if (request.target == "/v1/auth/refresh") return Reply::Ok(Tokens("2"));
    if (request.target == "/v1/auth/launch-grants") {
      return ++grants == 1 ? Reply::Status(401, R"({"code":"AUTH_REQUIRED"})")
                           : Reply::Status(201, kGrant);
    }
    return Reply::Status(404);
  });
  const auto result = session_.RequestLaunchGrant(cancel_, false);
  ASSERT_TRUE(std::holds_alternative<LaunchGrant>(result));
  // The full list pins the order and that the grant is tried again only once.
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v1/auth/login", "/v1/auth/launch-grants",
                                                 "/v1/auth/refresh", "/v1/auth/launch-grants"}));
  EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer at.2");
  EXPECT_TRUE(session_.IsSignedIn());
}

// Here each grant request gets a 401, also the one with the fresh token. Renewing again could go
// on forever, so the second refusal ends the session and deletes the stored token.
TEST_F(SessionTest, SecondGrant401SignsOut) {
  SignInAs("1", true);
  server_.On("/v1/auth/refresh", Reply::Ok(Tokens("2")));
  server_.On("/v1/auth/launch-grants", Reply::Status(401, R"({"code":"AUTH_REQUIRED"})"));
  const int before = changes_;
  const auto result = session_.RequestLaunchGrant(cancel_, false);
  const AccountError* error = std::get_if<AccountError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, L"AUTH_REQUIRED");
  EXPECT_EQ(error->httpStatus, 401);
  EXPECT_FALSE(session_.IsSignedIn());
  EXPECT_FALSE(session_.HasStoredSignIn());
  // The refresh in between replaces the tokens without a notification; only the sign-out counts.
  EXPECT_EQ(changes_, before + 1);
}

// Two kinds of answer mean that the refresh token is finished: the 400 with AUTH_REFRESH_INVALID,
// and a 401 whatever its body says, even with none at all.
TEST_F(SessionTest, RefusedRefreshSignsOutWithTheSessionEndedText) {
  struct Case {
    const char* name;
    Reply reply;
    const wchar_t* code;
  } cases[] = {
      {"invalid", Reply::Status(400, R"({"code":"AUTH_REFRESH_INVALID"})"),
       L"AUTH_REFRESH_INVALID"},
      {"reused", Reply::Status(401, R"({"code":"AUTH_REFRESH_REUSED"})"), L"AUTH_REFRESH_REUSED"},
      {"401 with a ban", Reply::Status(401, R"({"code":"AUTH_ACCOUNT_BANNED","banReason":"x"})"),
       L"AUTH_ACCOUNT_BANNED"},
      {"401 without a body", Reply::Status(401), L"ACCOUNT_RESPONSE_INVALID"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signing in again for each case is needed because the previous one ended signed out.
    SignInAs("1", true, 30);  // already within the renewal minute
    server_.On("/v1/auth/refresh", c.reply);
    const auto result = session_.RequestLaunchGrant(cancel_, false);
    const AccountError* error = std::get_if<AccountError>(&result);
    ASSERT_NE(error, nullptr);
    // The code stays the one from the answer, for callers that look at it, while the message is
    // replaced by the session-ended text and the ban reason is dropped.
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, L"Your session has ended. Please sign in again.");
    EXPECT_TRUE(error->banReason.empty());
    EXPECT_FALSE(session_.IsSignedIn());
    EXPECT_FALSE(session_.HasStoredSignIn());
  }
}

// A 503 says nothing about the refresh token, so memory and file both keep it and a later call can
// try again. The Retry-After of 9 seconds ends up in the message.
TEST_F(SessionTest, RefreshThatCouldNotBeTriedKeepsTheTokens) {
  SignInAs("1", true, 30);
  server_.On("/v1/auth/refresh",
             Reply::Status(503, R"({"code":"AUTH_BUSY"})", {{"Retry-After", "9"}}));
  const auto result = session_.RequestLaunchGrant(cancel_, false);
  const AccountError* error = std::get_if<AccountError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, L"AUTH_BUSY");
  EXPECT_EQ(error->message, L"The sign-in service is busy. Try again in 9 s.");
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.1"));
}

// ---------------------------------------------------------------------------
// Restoring at start
// ---------------------------------------------------------------------------

TEST_F(SessionTest, RestoreSignsInWithTheStoredToken) {
  // Restoring takes two steps: the stored token is exchanged at the refresh endpoint, then the
  // name is looked up with the new access token, because the file holds only the refresh token.
  storage_->Save("rt.stored");
  server_.On("/v1/auth/refresh", Reply::Ok(Tokens("new")));
  server_.On("/v1/auth/session", Reply::Ok(R"({"loginName":"alice"})"));
  EXPECT_TRUE(session_.HasStoredSignIn());
  ASSERT_FALSE(session_.Restore(cancel_).has_value());
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_EQ(session_.LoginName(), L"alice");
  // The answer brought a new refresh token, which must replace the used one in the file, or the
  // next start would present the old one.
  EXPECT_EQ(storage_->Load(), std::optional<std::string>("rt.new"));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"refreshToken":"rt.stored"})");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer at.new");
  EXPECT_EQ(changes_, 1);
}

// The refresh has already succeeded when the lookup fails, so the user stays signed in and only
// the name is missing. Code that shows LoginName must cope with an empty one.
TEST_F(SessionTest, RestoreWithAFailedLookupLeavesTheNameEmpty) {
  storage_->Save("rt.stored");
  server_.On("/v1/auth/refresh", Reply::Ok(Tokens("new")));
  server_.On("/v1/auth/session", Reply::Status(500));
  ASSERT_FALSE(session_.Restore(cancel_).has_value());
  EXPECT_TRUE(session_.IsSignedIn());
  EXPECT_TRUE(session_.LoginName().empty());
}

// The file is deleted only when the server refuses the token. A busy server or an unreadable 200
// answer proves nothing about it, so the token stays for the next start.
TEST_F(SessionTest, RestoreOutcomes) {
  struct Case {
    const char* name;
    Reply reply;
    bool keepsFile;
    const wchar_t* message;
  } cases[] = {
      {"503 keeps the token", Reply::Status(503, R"({"code":"AUTH_BUSY"})"), true,
       L"The sign-in service is busy. Try again in a moment."},
      {"reused deletes it", Reply::Status(400, R"({"code":"AUTH_REFRESH_REUSED"})"), false,
       L"Your session has ended. Please sign in again."},
      {"invalid deletes it", Reply::Status(400, R"({"code":"AUTH_REFRESH_INVALID"})"), false,
       L"Your session has ended. Please sign in again."},
      {"401 deletes it", Reply::Status(401, R"({"code":"AUTH_ACCOUNT_BANNED"})"), false,
       L"Your session has ended. Please sign in again."},
      {"garbage keeps it", Reply::Ok("<html>"), true,
       L"The account server returned an unexpected answer. Try again later."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved anew for each case, since the one before may have deleted it.
    storage_->Save("rt.stored");
    server_.On("/v1/auth/refresh", c.reply);
    const auto error = session_.Restore(cancel_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, c.message);
    EXPECT_FALSE(session_.IsSignedIn());
    EXPECT_EQ(session_.HasStoredSignIn(), c.keepsFile);
  }
  // No case got as far as being signed in, so the listener is not called, not even when the file
  // is deleted.
  EXPECT_EQ(changes_, 0);
}

// Having no file is a normal start and not an error. In the second half there is a stored token,
// but the session is already signed in, so the only request remains the login.
TEST_F(SessionTest, RestoreWithoutAFileOrWhenSignedInDoesNothing) {
  EXPECT_FALSE(session_.Restore(cancel_).has_value());
  EXPECT_EQ(server_.RequestCount(), 0u);
  SignInAs("1", true);
  EXPECT_FALSE(session_.Restore(cancel_).has_value());
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// Nothing listens on the chosen port, so the connection fails before any answer. Being offline
// must not cost the user the stored sign-in.
TEST(SessionOfflineTest, RestoreWhileOfflineKeepsTheToken) {
  dl::testing::TempFolder temp;
  auto storage = std::make_shared<FileTokenStorage>(temp / L"account.bin");
  storage->Save("rt.stored");
  auto client = std::make_shared<PlatformClient>(
      net::OpenHttpSession(),
      std::vector{L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort())});
  Session session(client, storage);
  const auto error = session.Restore(sources::CancelToken());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"ACCOUNT_API_UNREACHABLE");
  EXPECT_EQ(storage->Load(), std::optional<std::string>("rt.stored"));
}

// ---------------------------------------------------------------------------
// Concurrency
// ---------------------------------------------------------------------------

TEST_F(SessionTest, OperationsThatChangeTheSignInNeverOverlap) {
  std::atomic<int> inFlight{0};
  std::atomic<int> most{0};
  server_.SetHandler([&](const ReceivedRequest& request, std::size_t) {
    const int now = ++inFlight;
    most = std::max(most.load(), now);
    // Holding every request for 150 ms leaves time for a second one to arrive. If two operations
    // overlapped, the count in flight would reach 2 and be kept in "most".
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    --inFlight;
    if (request.target == "/v1/auth/launch-grants") return Reply::Status(201, kGrant);
    return Reply::Ok(Tokens("again"));
  });
  // Signing in first gives the grant threads a token to use, whichever thread runs first.
  ASSERT_FALSE(session_.SignIn(L"alice", L"pw", true, cancel_));
  std::vector<std::thread> threads;
  // Three grants and three sign-ins compete for the same session. Their results are not looked at;
  // what counts is that the server saw one request at a time.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([this] { session_.RequestLaunchGrant(cancel_, false); });
    threads.emplace_back([this] { session_.SignIn(L"alice", L"pw", true, cancel_); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
  EXPECT_TRUE(session_.IsSignedIn());
}

// ---------------------------------------------------------------------------
// Signing out
// ---------------------------------------------------------------------------

TEST_F(SessionTest, SignOutTellsTheServer) {
  SignInAs("1", true);
  server_.On("/v1/auth/logout", Reply::Status(204));
  session_.SignOut(cancel_);
  EXPECT_FALSE(session_.IsSignedIn());
  EXPECT_TRUE(session_.LoginName().empty());
  EXPECT_FALSE(session_.HasStoredSignIn());
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v1/auth/login", "/v1/auth/logout"}));
  EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer at.1");
  // One change for signing in and one for signing out.
  EXPECT_EQ(changes_, 2);
  // The listener read IsSignedIn during the last call, so the state must already be cleared when
  // it is notified.
  EXPECT_FALSE(lastSignedIn_);
}

// With 30 seconds left the token is inside the renewal minute, so the logout goes out with a fresh
// one instead of one that may expire on the way.
TEST_F(SessionTest, SignOutWithAnExpiringTokenRenewsItFirst) {
  SignInAs("1", true, 30);
  server_.On("/v1/auth/refresh", Reply::Ok(Tokens("2")));
  server_.On("/v1/auth/logout", Reply::Status(204));
  session_.SignOut(cancel_);
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/v1/auth/login", "/v1/auth/refresh", "/v1/auth/logout"}));
  EXPECT_EQ(server_.Requests().back().Header("Authorization"), "Bearer at.2");
  // The renewed token is not kept anywhere.
  EXPECT_FALSE(session_.HasStoredSignIn());
  EXPECT_FALSE(session_.IsSignedIn());
}

// Without a valid access token there is nothing to authorize a logout with, so that request is
// skipped. Signing out on this computer happens all the same.
TEST_F(SessionTest, SignOutStopsWhenTheRenewalFails) {
  SignInAs("1", true, 30);
  server_.On("/v1/auth/refresh", Reply::Status(401, R"({"code":"AUTH_REFRESH_INVALID"})"));
  session_.SignOut(cancel_);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/v1/auth/login", "/v1/auth/refresh"}));
  EXPECT_FALSE(session_.IsSignedIn());
}

// The token has 900 seconds left, so no renewal comes first and it is the logout request itself
// that fails.
TEST_F(SessionTest, SignOutWhileTheServerIsGone) {
  SignInAs("1", true);
  server_.Stop();
  session_.SignOut(cancel_);  // reports nothing, throws nothing
  EXPECT_FALSE(session_.IsSignedIn());
  EXPECT_FALSE(session_.HasStoredSignIn());
}

// Cancelling stops only the talk with the server: the single request is the login. Clearing the
// tokens and the file must not depend on the cancel token.
TEST_F(SessionTest, CancelledSignOutStillSignsOut) {
  SignInAs("1", true);
  cancel_.Cancel();
  session_.SignOut(cancel_);
  EXPECT_FALSE(session_.IsSignedIn());
  EXPECT_FALSE(session_.HasStoredSignIn());
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(SessionTest, SignOutWhenSignedOutSendsNothing) {
  session_.SignOut(cancel_);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
}  // namespace dl::account
