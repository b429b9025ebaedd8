// CallAccountApi against two scripted servers standing in for two equivalent API
// hosts: the headers it sends, fail-over, and the rule that a sign-in or grant
// request is never sent twice.
#include "net/account_api.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errors.h"
#include "support/http_test_server.h"

namespace dl::net {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::Reply;

// Nothing listens on the port, so the connection is refused before a request can leave. The tests
// use this as the failure after which even a POST may move on to another base.
std::wstring DeadBase() {
  return L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort());
}

// GoogleTest builds a new fixture for each test, so request counts start at zero and a token
// cancelled in one test does not reach the next.
class CallAccountApiTest : public ::testing::Test {
 protected:
  // The path is the same for every call, so a test has to register its reply under that path on
  // each server that should answer. Without a token no Authorization header is expected.
  HttpResponse Call(ApiEndpoints& endpoints, std::wstring_view method,
                    std::optional<std::string_view> token = std::nullopt,
                    std::string_view body = {}, std::uint64_t timeoutMs = 3000) {
    return CallAccountApi(session_, endpoints, method, L"/v1/auth/login", token, body, cancel_,
                          timeoutMs);
  }

  HttpTestServer first_;
  HttpTestServer second_;
  HttpSession session_ = OpenHttpSession();
  sources::CancelToken cancel_;
};

// --- Endpoints ------------------------------------------------------------------

TEST(ApiEndpointsTest, TrailingSlashesAreRemoved) {
  // The entry that is only a slash shrinks to an empty string but keeps its place, so the
  // positions still match the list that was passed in.
  ApiEndpoints endpoints({L"https://api.example.com///", L"https://b.example.com", L"/"});
  EXPECT_EQ(endpoints.BaseUrls(),
            (std::vector<std::wstring>{L"https://api.example.com", L"https://b.example.com", L""}));
  EXPECT_EQ(endpoints.PreferredIndex(), 0u);
}

// One empty base keeps the count at one or more, so taking the preferred index modulo the count
// stays defined.
TEST(ApiEndpointsTest, EmptyListHoldsOneEmptyBase) {
  ApiEndpoints endpoints({});
  EXPECT_EQ(endpoints.BaseUrls(), std::vector<std::wstring>{L""});
  EXPECT_EQ(CurrentApiBase(endpoints), L"");
  // With an empty base the URL is just the path, without scheme or host, so the call has to end as
  // a network failure rather than throw.
  const HttpResponse response =
      CallAccountApi(OpenHttpSession(), endpoints, L"GET", L"/v1/auth/session", std::nullopt, {},
                     sources::CancelToken(), 1000);
  EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
}

TEST(ApiEndpointsTest, CurrentBaseFollowsThePreferredIndexModuloTheCount) {
  ApiEndpoints endpoints({L"https://a.example.com/", L"https://b.example.com"});
  EXPECT_EQ(CurrentApiBase(endpoints), L"https://a.example.com");
  endpoints.SetPreferredIndex(1);
  EXPECT_EQ(CurrentApiBase(endpoints), L"https://b.example.com");
  // Index 4 is past the end of a list of two; 4 modulo 2 is 0, which selects the first base again.
  endpoints.SetPreferredIndex(4);
  EXPECT_EQ(CurrentApiBase(endpoints), L"https://a.example.com");
}

// --- What is sent ---------------------------------------------------------------

TEST_F(CallAccountApiTest, SendsTheApiHeadersInOrder) {
  struct Case {
    const char* name;
    const wchar_t* method;
    std::optional<std::string_view> token;
    std::string_view body;
    std::vector<std::string> expected;  // the API headers as name=value, in order
  } cases[] = {
      {"GET, no token", L"GET", std::nullopt, {}, {"Accept=application/json"}},
      {"GET with token",
       L"GET",
       "tok.en-1",
       {},
       {"Accept=application/json", "Authorization=Bearer tok.en-1"}},
      {"POST with body",
       L"POST",
       std::nullopt,
       "{\"a\":1}",
       {"Accept=application/json", "Content-Type=application/json; charset=utf-8"}},
      {"POST with body and token",
       L"POST",
       "abc",
       "{}",
       {"Accept=application/json", "Content-Type=application/json; charset=utf-8",
        "Authorization=Bearer abc"}},
  };
  ApiEndpoints endpoints({first_.Url(L"")});
  first_.On("/v1/auth/login", Reply::Ok("{}"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps the requests of earlier cases, so the count taken before the call is the
    // index of the request this case adds.
    const std::size_t before = first_.RequestCount();
    const HttpResponse response = Call(endpoints, c.method, c.token, c.body);
    ASSERT_EQ(response.outcome, HttpOutcome::Answered);
    const auto received = first_.Requests().at(before);
    // The method is narrowed one character at a time, which is enough because the method names are
    // plain ASCII.
    EXPECT_EQ(received.method, std::string(c.method, c.method + wcslen(c.method)));
    EXPECT_EQ(received.target, "/v1/auth/login");
    EXPECT_EQ(received.body, c.body);
    std::vector<std::string> apiHeaders;
    for (const auto& [name, value] : received.headers) {
      // Headers that the HTTP stack adds by itself, such as Host, are left out, so the comparison
      // covers just these three and their order.
      if (name == "Accept" || name == "Content-Type" || name == "Authorization") {
        apiHeaders.push_back(name + "=" + value);
      }
    }
    EXPECT_EQ(apiHeaders, c.expected);
  }
}

// If the base kept its two slashes, the target would begin with three and not match the registered
// path.
TEST_F(CallAccountApiTest, BaseWithTrailingSlashGivesACleanPath) {
  ApiEndpoints endpoints({first_.Url(L"//")});
  first_.On("/v1/auth/login", Reply::Ok("{}"));
  EXPECT_EQ(Call(endpoints, L"GET").outcome, HttpOutcome::Answered);
  EXPECT_EQ(first_.Requests().at(0).target, "/v1/auth/login");
}

// The second server is both the target of the redirect and the next base. Its count of zero
// therefore shows two things: the redirect was not followed, and a 302 counts as an answer that
// ends fail-over. Either mistake would send the password on.
TEST_F(CallAccountApiTest, RedirectIsNotFollowed) {
  ApiEndpoints endpoints({first_.Url(L""), second_.Url(L"")});
  first_.On("/v1/auth/login",
            Reply::Redirect(
                302, "http://127.0.0.1:" + std::to_string(second_.Port()) + "/v1/auth/login"));
  const HttpResponse response = Call(endpoints, L"POST", std::nullopt, "{\"password\":\"x\"}");
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(first_.RequestCount(), 1u);
  EXPECT_EQ(second_.RequestCount(), 0u);
}

// --- Fail-over ------------------------------------------------------------------

TEST_F(CallAccountApiTest, PostThatFailedBeforeSendingGoesToTheNextBase) {
  ApiEndpoints endpoints({DeadBase(), second_.Url(L"")});
  second_.On("/v1/auth/login", Reply::Ok("{\"accessToken\":\"t\"}"));
  const HttpResponse response = Call(endpoints, L"POST", std::nullopt, "{\"loginName\":\"a\"}");
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.body, "{\"accessToken\":\"t\"}");
  EXPECT_EQ(second_.RequestCount(), 1u);
  EXPECT_EQ(endpoints.PreferredIndex(), 1u);
}

// In each case the server has received the whole request before things go wrong, so the client
// cannot tell whether the sign-in was processed. It must report the failure with requestSent set
// instead of trying the second base, although that one would answer.
TEST_F(CallAccountApiTest, PostThatFailedAfterSendingIsNeverRepeated) {
  struct Case {
    const char* name;
    Reply reply;
    HttpOutcome expected;
  } cases[] = {
      {"no answer in time", Reply::Silence(), HttpOutcome::TimedOut},
      {"broken off mid-body",
       Reply::Head(200, {{"Content-Length", "500"}}).Send("{\"accessTo").Close(),
       HttpOutcome::NetworkFailure},
      {"closed without an answer", Reply().Close(), HttpOutcome::NetworkFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New servers for each case let the counts below be absolute: one request on the first, none
    // on the second.
    HttpTestServer first;
    HttpTestServer second;
    first.On("/v1/auth/login", c.reply);
    second.On("/v1/auth/login", Reply::Ok("{}"));
    ApiEndpoints endpoints({first.Url(L""), second.Url(L"")});
    const HttpResponse response =
        Call(endpoints, L"POST", std::nullopt, "{\"password\":\"secret\"}", 800);
    EXPECT_EQ(response.outcome, c.expected);
    EXPECT_TRUE(response.requestSent);
    EXPECT_EQ(first.RequestCount(), 1u);
    EXPECT_EQ(second.RequestCount(), 0u) << "a sign-in went out twice";
    // No base answered, so the preference has to stay where it was.
    EXPECT_EQ(endpoints.PreferredIndex(), 0u);
  }
}

TEST_F(CallAccountApiTest, PostSentToTheSecondBaseReportsThatFailure) {
  // The first base fails before sending, the second after: the caller must learn
  // that the request may have been processed.
  ApiEndpoints endpoints({DeadBase(), second_.Url(L"")});
  second_.On("/v1/auth/login", Reply::Silence());
  const HttpResponse response = Call(endpoints, L"POST", std::nullopt, "{}", 600);
  // Returning the first failure here, as is done for a GET that fails on both bases, would give
  // requestSent as false and hide that the second server has the request.
  EXPECT_EQ(response.outcome, HttpOutcome::TimedOut);
  EXPECT_TRUE(response.requestSent);
}

// A GET may be repeated even after it was sent, unlike a POST. The second base has to answer
// although the first used up its 600 ms, so the timeout must apply to each base and not to the
// whole call.
TEST_F(CallAccountApiTest, GetIsTriedOnEveryBase) {
  ApiEndpoints endpoints({first_.Url(L""), second_.Url(L"")});
  first_.On("/v1/auth/login", Reply::Silence());
  second_.On("/v1/auth/login", Reply::Ok("{\"ok\":1}"));
  const HttpResponse response = Call(endpoints, L"GET", "token", {}, 600);
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.body, "{\"ok\":1}");
  EXPECT_EQ(first_.RequestCount(), 1u);
  EXPECT_EQ(second_.RequestCount(), 1u);
  EXPECT_EQ(endpoints.PreferredIndex(), 1u);
}

TEST_F(CallAccountApiTest, WhenEveryBaseFailsTheFirstFailureIsReturned) {
  struct Case {
    const char* name;
    bool firstSilent;  // the first base times out, else refuses the connection
    HttpOutcome expected;
    bool expectedSent;
  } cases[] = {
      {"first times out", true, HttpOutcome::TimedOut, true},
      {"first refuses", false, HttpOutcome::NetworkFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer silent;
    silent.On("/v1/auth/login", Reply::Silence());
    const std::wstring dead = DeadBase();
    // The order of the two bases decides the expected result. With the dead base first, the result
    // is its NetworkFailure with requestSent false, even though the silent server received the GET
    // afterwards; its count of 1 in both orders shows that neither failure ended the search early.
    ApiEndpoints endpoints(c.firstSilent ? std::vector<std::wstring>{silent.Url(L""), dead}
                                         : std::vector<std::wstring>{dead, silent.Url(L"")});
    const HttpResponse response = Call(endpoints, L"GET", std::nullopt, {}, 600);
    EXPECT_EQ(response.outcome, c.expected);
    EXPECT_EQ(response.requestSent, c.expectedSent);
    EXPECT_EQ(silent.RequestCount(), 1u);
    EXPECT_EQ(endpoints.PreferredIndex(), 0u);
  }
}

TEST_F(CallAccountApiTest, TheBaseThatAnsweredIsTriedFirstNextTime) {
  ApiEndpoints endpoints({first_.Url(L""), second_.Url(L"")});
  first_.On("/v1/auth/login", Reply().Close());
  // A 500 is still an answer: it ends the fail-over and makes this base the preferred one, just as
  // a 200 would.
  second_.On("/v1/auth/login", Reply::Status(500, "{\"code\":\"INTERNAL\"}"));
  const HttpResponse failedOver = Call(endpoints, L"GET");
  EXPECT_EQ(failedOver.outcome, HttpOutcome::Answered);
  EXPECT_EQ(failedOver.status, 500);
  EXPECT_EQ(endpoints.PreferredIndex(), 1u);
  EXPECT_EQ(CurrentApiBase(endpoints), second_.Url(L""));

  // The first server is well again, yet the next call must not go back to it. The POST starts at
  // index 1 and gets the 500 there, so the counts end at 1 and 2.
  first_.On("/v1/auth/login", Reply::Ok("{}"));
  const HttpResponse next = Call(endpoints, L"POST", std::nullopt, "{}");
  EXPECT_EQ(next.outcome, HttpOutcome::Answered);
  EXPECT_EQ(next.status, 500);
  EXPECT_EQ(first_.RequestCount(), 1u);
  EXPECT_EQ(second_.RequestCount(), 2u);
}

// --- Cancellation ---------------------------------------------------------------

TEST_F(CallAccountApiTest, CancellationStopsTheFailOver) {
  ApiEndpoints endpoints({first_.Url(L""), second_.Url(L"")});
  first_.On("/v1/auth/login", Reply::Silence());
  second_.On("/v1/auth/login", Reply::Ok("{}"));
  // Waiting for the first request makes the cancellation hit a call that is already running.
  // Cancelling earlier would only test a token that was cancelled from the start.
  std::thread canceller([&] {
    first_.WaitForRequests(1, 5000);
    cancel_.Cancel();
  });
  // The 5000 ms timeout is long, so the call ends through the token and not through its deadline.
  // Without the cancellation this GET would go on to the second base.
  EXPECT_THROW(Call(endpoints, L"GET", std::nullopt, {}, 5000), Cancelled);
  // EXPECT_THROW records a failure without leaving the test, so the join is reached either way;
  // destroying a thread that is still joinable would end the process.
  canceller.join();
  EXPECT_EQ(second_.RequestCount(), 0u);
}

}  // namespace
}  // namespace dl::net
