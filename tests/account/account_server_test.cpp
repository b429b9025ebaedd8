// The session and the login queue end to end, against the dev account server running
// as a real process: sign-in, two-step verification with real TOTP codes, staying
// signed in across processes, refresh-token rotation, grants and sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "account/file_token_storage.h"
#include "account/login_queue.h"
#include "account/session.h"
#include "core/errors.h"
#include "fs/file_system.h"
#include "support/dev_account_server.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace dl::account {
namespace {

using dl::testing::BuildPath;
using dl::testing::DevAccountServer;
using dl::testing::QuoteArgument;
using dl::testing::RunProcess;

// Goes both into bob's account and into TotpCode, so that the codes computed by the tests are the
// ones the server expects.
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

std::string Accounts(const std::string& settings = "") {
  return R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1",)" + settings + R"(
    "accounts":[
      {"loginName":"alice","password":"correct horse","accountId":"acc-alice"},
      {"loginName":"bob","password":"pw","totpSecret":")" +
         kSecret + R"(","recoveryCodes":["K7M2Q-X9RTP"]},
      {"loginName":"mallory","password":"pw","state":"banned","banReason":"Cheating \u202e!",
       "bannedUntilUtc":"2030-01-02T03:04:05Z"},
      {"loginName":"perma","password":"pw","state":"banned"},
      {"loginName":"reset","password":"pw","state":"passwordReset"},
      {"loginName":"fresh","password":"pw","state":"notActive"}
    ]})";
}

// TOTP codes depend on the wall clock, so this reads system_clock; a steady clock has no fixed
// relation to the Unix epoch.
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives each test its own server process, temporary folder and token file, since googletest builds
// a new fixture object per test. Derived fixtures differ only in the settings they hand to the
// constructor, because the accounts text is needed as soon as server_ is built.
class AccountServerTest : public dl::testing::TempFolderTest {
 protected:
  explicit AccountServerTest(const std::string& settings = "")
      : server_(BuildPath(DL_ACCOUNT_SERVER_EXE), Accounts(settings)) {}

  // Each call makes a new client and session over the same storage_. Two sessions therefore share
  // nothing in memory, only the token file, which lets one test play a restarted or a second
  // launcher.
  std::shared_ptr<Session> NewSession() {
    auto client =
        std::make_shared<PlatformClient>(net::OpenHttpSession(), std::vector{server_.BaseUrl()});
    return std::make_shared<Session>(client, storage_);
  }
  // Runs the session tool as its own process and returns its first output line.
  std::string Tool(const std::wstring& arguments) {
    // The program and the token path are quoted because they may contain blanks. The arguments are
    // passed on as they are, so a caller has to quote a password such as "correct horse" itself.
    const auto result =
        RunProcess(QuoteArgument(BuildPath(DL_ACCOUNT_SESSION_TOOL)) + L" " + server_.BaseUrl() +
                   L" " + QuoteArgument(tokenFile_) + L" " + arguments);
    EXPECT_FALSE(result.timedOut);
    // Cuts at the first line end. Output without one is returned whole, because find_first_of then
    // gives npos and substr takes everything.
    return result.output.substr(0, result.output.find_first_of("\r\n"));
  }
  // A plain substring search over the log as it stands at the call, so it belongs after the
  // requests it should cover. A short fragment such as "at." must not occur anywhere, not even
  // inside ordinary text.
  void ExpectNoSecretsInTheLog(const std::vector<std::string>& secrets) {
    const std::string log = server_.Log();
    for (const std::string& secret : secrets) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
  }

  // Members are built in the order of declaration: storage_ needs tokenFile_, which needs temp_
  // from the base class. Reordering them would hand an unbuilt path to the storage.
  DevAccountServer server_;
  std::wstring tokenFile_ = temp_ / L"UserData\\Launcher\\account.bin";
  std::shared_ptr<FileTokenStorage> storage_ = std::make_shared<FileTokenStorage>(tokenFile_);
  sources::CancelToken cancel_;
};

// ---------------------------------------------------------------------------
// Sign-in, grant, sign-out
// ---------------------------------------------------------------------------

TEST_F(AccountServerTest, SignInGrantAndSignOut) {
  auto session = NewSession();
  // SignIn returns an optional error, so an empty result, false here, means success.
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", true, cancel_));
  EXPECT_EQ(session->LoginName(), L"alice");
  EXPECT_TRUE(session->HasStoredSignIn());
  // Asks once with and once without a machine key, so that both wordings can be looked for in the
  // log below.
  for (bool machineKey : {true, false}) {
    auto grant = session->RequestLaunchGrant(cancel_, machineKey);
    ASSERT_TRUE(std::holds_alternative<LaunchGrant>(grant));
    EXPECT_EQ(std::get<LaunchGrant>(grant).grant.size(), 43u);
    EXPECT_EQ(std::get<LaunchGrant>(grant).realmId, L"eu-1");
    EXPECT_EQ(std::get<LaunchGrant>(grant).expiresInSeconds, 60);
  }
  // Must clear the session in memory as well as the stored token; the log lines below show that
  // the server was told too.
  session->SignOut(cancel_);
  EXPECT_FALSE(session->IsSignedIn());
  EXPECT_FALSE(session->HasStoredSignIn());
  const std::string log = server_.Log();
  // The two searches cannot satisfy each other: "without a machine key" does not contain "with a
  // machine key", as "out" stands between the words.
  EXPECT_NE(log.find("with a machine key"), std::string::npos) << log;
  EXPECT_NE(log.find("without a machine key"), std::string::npos) << log;
  EXPECT_NE(log.find("204 signed out"), std::string::npos) << log;
  ExpectNoSecretsInTheLog({"correct horse", "at.", "rt."});
}

TEST_F(AccountServerTest, AccountStatesAndTheirTexts) {
  struct Case {
    const wchar_t* name;
    const wchar_t* password;
    const wchar_t* code;
    const wchar_t* message;
  } cases[] = {
      {L"alice", L"wrong", L"AUTH_INVALID_CREDENTIALS", L"Wrong login name or password."},
      {L"nobody", L"pw", L"AUTH_INVALID_CREDENTIALS", L"Wrong login name or password."},
      {L"mallory", L"pw", L"AUTH_ACCOUNT_BANNED",
       L"This account is banned until 2 January 2030 03:04 UTC. Reason: Cheating !"},
      {L"perma", L"pw", L"AUTH_ACCOUNT_BANNED", L"This account is banned permanently."},
      {L"reset", L"pw", L"AUTH_PASSWORD_RESET_REQUIRED",
       L"This account needs a new password. Use the reset link from your e-mail, or Forgot "
       L"password on the website."},
      {L"fresh", L"pw", L"AUTH_ACCOUNT_NOT_ACTIVE", L"This account is not active yet."},
      {L"bob", L"pw", L"AUTH_MFA_REQUIRED",
       L"This account uses two-step verification. Enter the code from your authenticator app."},
  };
  // One session serves all the cases, so a refused sign-in must leave it signed out and ready for
  // the next one.
  auto session = NewSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    const auto error = session->SignIn(c.name, c.password, false, cancel_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, c.message);
    EXPECT_FALSE(error->requestId.empty());
    EXPECT_FALSE(session->IsSignedIn());
  }
}

// ---------------------------------------------------------------------------
// Two-step verification
// ---------------------------------------------------------------------------

TEST_F(AccountServerTest, TwoStepVerificationWithARealCode) {
  auto session = NewSession();
  const auto required = session->SignIn(L"bob", L"pw", true, cancel_);
  ASSERT_TRUE(required);
  ASSERT_EQ(required->code, L"AUTH_MFA_REQUIRED");
  // The ticket is what links the two steps: VerifyMfa gets no password, only the name, this ticket
  // and a code.
  ASSERT_EQ(required->mfaTicket.size(), 43u);
  EXPECT_EQ(required->mfaTicketExpiresInSeconds, 300);

  // The first flag says whether the text is a recovery code, the second whether to stay signed in.
  // One wrong code uses one of five attempts, which leaves the 4 in the message.
  const auto wrong =
      session->VerifyMfa(L"bob", required->mfaTicket, L"000 000", false, true, cancel_);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code, L"AUTH_MFA_INVALID");
  EXPECT_EQ(wrong->message, L"That code is not correct. 4 attempts left.");

  // Typed in two groups, as in "123 456", to show that a blank inside the code is accepted.
  const std::string code = dl::testing::TotpCode(kSecret, UnixNow());
  const std::wstring typed = std::wstring(code.begin(), code.begin() + 3) + L" " +
                             std::wstring(code.begin() + 3, code.end());
  // The same ticket still works after the wrong attempt: it is spent by success or by the last
  // failure, not by the first.
  ASSERT_FALSE(session->VerifyMfa(L"bob", required->mfaTicket, typed, false, true, cancel_));
  EXPECT_TRUE(session->IsSignedIn());
  EXPECT_EQ(session->LoginName(), L"bob");
  EXPECT_TRUE(session->HasStoredSignIn());

  // The ticket is used up.
  const auto again = session->VerifyMfa(L"bob", required->mfaTicket, typed, false, true, cancel_);
  ASSERT_TRUE(again);
  // The ticket is refused, not the code. AUTH_MFA_INVALID here would mean that a used ticket was
  // still open for guesses.
  EXPECT_EQ(again->code, L"AUTH_MFA_TICKET_INVALID");
  ExpectNoSecretsInTheLog({code, required->mfaTicket});
}

TEST_F(AccountServerTest, RecoveryCodeWorksOnce) {
  auto session = NewSession();
  const auto first = session->SignIn(L"bob", L"pw", false, cancel_);
  ASSERT_TRUE(first && first->code == L"AUTH_MFA_REQUIRED");
  // Lower case and a blank in place of the hyphen are accepted for K7M2Q-X9RTP. Staying signed in
  // is off, hence the empty storage below.
  ASSERT_FALSE(session->VerifyMfa(L"bob", first->mfaTicket, L"k7m2q x9rtp", true, false, cancel_));
  EXPECT_TRUE(session->IsSignedIn());
  EXPECT_FALSE(session->HasStoredSignIn());

  // The first ticket is spent, so a fresh one is needed to test the recovery code itself.
  const auto second = session->SignIn(L"bob", L"pw", false, cancel_);
  ASSERT_TRUE(second && second->code == L"AUTH_MFA_REQUIRED");
  // The code is now given in its exact stored form, so the refusal can only come from its earlier
  // use, not from the way it was typed.
  const auto reused =
      session->VerifyMfa(L"bob", second->mfaTicket, L"K7M2Q-X9RTP", true, false, cancel_);
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->code, L"AUTH_MFA_INVALID");
}

TEST_F(AccountServerTest, TicketEndsAfterTheLastAttempt) {
  auto session = NewSession();
  const auto required = session->SignIn(L"bob", L"pw", false, cancel_);
  ASSERT_TRUE(required && required->code == L"AUTH_MFA_REQUIRED");
  std::optional<AccountError> error;
  // Counts down 4, 3, 2, 1, 0 over the five calls; only the last error is kept and checked.
  for (int i = 0; i < 5; ++i) {
    error = session->VerifyMfa(L"bob", required->mfaTicket, L"999999", false, false, cancel_);
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->attemptsLeft, 0);
  EXPECT_EQ(error->message, L"That code is not correct. No attempts are left: sign in again.");
  // A correct code is used on purpose: its refusal shows that the ticket has ended, where another
  // wrong code would prove nothing.
  const std::string code = dl::testing::TotpCode(kSecret, UnixNow());
  const auto late = session->VerifyMfa(
      L"bob", required->mfaTicket, std::wstring(code.begin(), code.end()), false, false, cancel_);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->code, L"AUTH_MFA_TICKET_INVALID");
}

// ---------------------------------------------------------------------------
// Staying signed in across processes
// ---------------------------------------------------------------------------

TEST_F(AccountServerTest, StaySignedInAcrossTwoProcesses) {
  // Every Tool call is a new process, so only the token file links the steps. The grant and
  // signout commands restore first, and restoring replaces the stored token, so the chain breaks
  // if one process fails to save the new token for the next.
  EXPECT_EQ(Tool(L"signin alice \"correct horse\" stay"), "signed in as alice");
  EXPECT_TRUE(fs::IsFile(tokenFile_));
  EXPECT_EQ(Tool(L"restore"), "restored as alice");
  EXPECT_EQ(Tool(L"grant"), "grant of 43 characters");
  EXPECT_EQ(Tool(L"signout"), "signed out");
  EXPECT_FALSE(fs::IsFile(tokenFile_));
  EXPECT_EQ(Tool(L"restore"), "nothing stored");
}

TEST_F(AccountServerTest, SignInWithoutStayingKeepsNothingForTheNextProcess) {
  // "once" keeps the tokens in that process only, so its exit ends the sign-in on this computer.
  EXPECT_EQ(Tool(L"signin alice \"correct horse\" once"), "signed in as alice");
  EXPECT_FALSE(fs::IsFile(tokenFile_));
  EXPECT_EQ(Tool(L"restore"), "nothing stored");
}

TEST_F(AccountServerTest, ReusedRefreshTokenEndsTheSessionEverywhere) {
  auto first = NewSession();
  ASSERT_FALSE(first->SignIn(L"alice", L"correct horse", true, cancel_));
  const std::wstring copy = temp_ / L"copy.bin";
  // The move and the copy back leave two files with the same token. The next Restore replaces the
  // one in tokenFile_, and copy.bin keeps the outdated one for later.
  fs::Move(tokenFile_, copy, false);
  ::CopyFileW(copy.c_str(), tokenFile_.c_str(), FALSE);

  // A second launcher resumes the sign-in: the stored token is rotated.
  auto second = NewSession();
  ASSERT_FALSE(second->Restore(cancel_));
  EXPECT_EQ(second->LoginName(), L"alice");

  // The old token comes back (a stolen copy): the server ends the whole session.
  fs::Move(copy, tokenFile_, true);
  // A fresh session knows nothing but the file, so it presents the outdated token like any
  // launcher starting up.
  auto third = NewSession();
  const auto error = third->Restore(cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"AUTH_REFRESH_REUSED");
  EXPECT_EQ(error->message, L"Your session has ended. Please sign in again.");
  // The refused token must be deleted, or each later start would send it again and fail in the
  // same way.
  EXPECT_FALSE(fs::IsFile(tokenFile_));

  // The second launcher's tokens died with the session: its grant request signs it out.
  const auto grant = second->RequestLaunchGrant(cancel_, false);
  // This session still holds tokens in memory and learns of the end only when it asks the server,
  // so the failed request also has to switch it to signed out.
  ASSERT_TRUE(std::holds_alternative<AccountError>(grant));
  EXPECT_EQ(std::get<AccountError>(grant).message,
            L"Your session has ended. Please sign in again.");
  EXPECT_FALSE(second->IsSignedIn());
}

TEST_F(AccountServerTest, SignOutWhileTheServerIsUnreachable) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", true, cancel_));
  // Stopped only after the sign-in, so that a stored token exists and the server cannot be told of
  // the sign-out.
  server_.Stop();
  const auto start = std::chrono::steady_clock::now();
  session->SignOut(cancel_);
  // An unreachable server may delay signing out but not block it: the local token goes either way,
  // and the wait is bounded.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
  EXPECT_FALSE(session->IsSignedIn());
  EXPECT_FALSE(fs::IsFile(tokenFile_));
}

// ---------------------------------------------------------------------------
// Short-lived access tokens
// ---------------------------------------------------------------------------

class ShortTokenTest : public AccountServerTest {
 protected:
  // Access tokens live 30 seconds, which the session already treats as about to expire, so the
  // renewal can be tested without waiting.
  ShortTokenTest() : AccountServerTest(R"("accessTokenSeconds":30,)") {}
};

TEST_F(ShortTokenTest, GrantRenewsAnAccessTokenAboutToExpire) {
  auto session = NewSession();
  ASSERT_FALSE(session->SignIn(L"alice", L"correct horse", true, cancel_));
  // Read before and after the grant to see the rotation. Staying signed in must be on above,
  // otherwise nothing is stored and there is nothing to compare.
  const auto before = storage_->Load();
  ASSERT_TRUE(std::holds_alternative<LaunchGrant>(session->RequestLaunchGrant(cancel_, false)));
  const auto after = storage_->Load();
  ASSERT_TRUE(before && after);
  EXPECT_NE(*before, *after);  // the stored token follows the rotation
  EXPECT_NE(server_.Log().find("/v1/auth/refresh -> 200"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Login queue, rate limit, closed logins
// ---------------------------------------------------------------------------

class QueueServerTest : public AccountServerTest {
 protected:
  // The line is busy for 3 seconds, asks for a retry after 1 and reports 40 waiting; the checks on
  // the views rely on these numbers.
  QueueServerTest()
      : AccountServerTest(
            R"("queue":{"busySeconds":3,"retryAfterSeconds":1,"waiting":40,"reason":"QueueFull"},)") {
  }
};

TEST_F(QueueServerTest, WaitsInTheQueueThenSignsIn) {
  auto session = NewSession();
  std::vector<QueueView> views;
  QueueTuning tuning;
  tuning.maxWaitSeconds = 1;  // shorter than the line: the server answers busy
  const auto start = std::chrono::steady_clock::now();
  const auto error = SignInThroughQueue(
      *session, L"alice", L"correct horse", false, cancel_,
      [&](const QueueView& view) { views.push_back(view); }, tuning);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(error.has_value());
  EXPECT_TRUE(session->IsSignedIn());
  ASSERT_GE(views.size(), 1u);
  // The first view comes with the first busy answer, so progress starts at 0 and the position must
  // lie within the 40 reported.
  EXPECT_EQ(views[0].attempts, 1);
  EXPECT_EQ(views[0].progress, 0);
  EXPECT_GE(views[0].position, 1);
  EXPECT_LE(views[0].position, 40);
  EXPECT_EQ(views[0].reason, L"QueueFull");
  EXPECT_EQ(views[0].retryDelaySeconds, 1);
  for (std::size_t i = 1; i < views.size(); ++i) {
    // Attempts rise by exactly one from view to view, so no attempt is skipped or shown twice, and
    // progress may stand still but not fall back.
    EXPECT_EQ(views[i].attempts, static_cast<int>(i) + 1);
    EXPECT_GE(views[i].progress, views[i - 1].progress);
  }
  // The lower bound shows that the sign-in really waited for the line instead of passing it; the
  // upper one leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(QueueServerTest, ServerHoldsASignInThatFitsTheWait) {
  auto session = NewSession();
  int viewCount = 0;
  // Without tuning the allowed wait is longer than the 3-second line, so the server keeps the
  // request open and then answers it. No busy answer comes back, so the view callback is not
  // called.
  const auto error = SignInThroughQueue(*session, L"alice", L"correct horse", false, cancel_,
                                        [&](const QueueView&) { ++viewCount; });
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(viewCount, 0);
  EXPECT_TRUE(session->IsSignedIn());
}

TEST_F(QueueServerTest, CancellingWhileQueued) {
  auto session = NewSession();
  QueueTuning tuning;
  // With no wait allowed the server answers busy at once, which brings control to the callback.
  // That is where the token is cancelled, so the exception shows that the wait which follows
  // notices it.
  tuning.maxWaitSeconds = 0;
  EXPECT_THROW(SignInThroughQueue(
                   *session, L"alice", L"correct horse", false, cancel_,
                   [&](const QueueView&) { cancel_.Cancel(); }, tuning),
               Cancelled);
  EXPECT_FALSE(session->IsSignedIn());
}

class LimitsTest : public AccountServerTest {
 protected:
  // Two failures fill the limit, so the third attempt in the test is the first to be refused by
  // it.
  LimitsTest() : AccountServerTest(R"("rateLimit":{"failures":2,"retryAfterSeconds":30},)") {}
};

TEST_F(LimitsTest, TooManyWrongPasswords) {
  auto session = NewSession();
  session->SignIn(L"alice", L"x", false, cancel_);
  session->SignIn(L"alice", L"y", false, cancel_);
  // The password is right this time, so only the limit can refuse it. The 30 in the message is the
  // retryAfterSeconds of the settings.
  const auto error = session->SignIn(L"alice", L"correct horse", false, cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, L"RATE_LIMITED");
  EXPECT_EQ(error->httpStatus, 429);
  EXPECT_EQ(error->message, L"Too many attempts. Try again in 30 s.");
}

class ClosedTest : public AccountServerTest {
 protected:
  ClosedTest() : AccountServerTest(R"("loginClosed":true,)") {}
};

TEST_F(ClosedTest, LoginClosed) {
  // The login would succeed on an open server, so the refusal comes from the setting alone. The
  // error is held by value and outlives the temporary session.
  const auto error = NewSession()->SignIn(L"alice", L"correct horse", false, cancel_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, L"Logging in is closed at the moment. Please try again later.");
}

}  // namespace
}  // namespace dl::account
