// PerformRequest against the scripted server: what goes out, what comes back, and
// how hostile or broken servers end.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/errors.h"
#include "support/http_test_server.h"

namespace dl::net {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::Reply;
using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time cannot distort a measurement. The cast drops
// fractions: 1499.9 ms counts as 1499.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PerformRequestTest : public ::testing::Test {
 protected:
  // Only the URL is set. Method, timeout and size limit keep their defaults, and the size tests
  // below rely on the default limit being 16384 bytes.
  HttpRequest Get(std::wstring_view target) const {
    HttpRequest request;
    request.url = server_.Url(target);
    return request;
  }

  // Some tests call this from several threads at once, all sharing the one session and the one
  // token.
  HttpResponse Perform(const HttpRequest& request) {
    return PerformRequest(session_, request, cancel_);
  }

  HttpTestServer server_;
  HttpSession session_ = OpenHttpSession();
  sources::CancelToken cancel_;
};

// --- Many at once ---------------------------------------------------------------

// More requests at once than the watchdog threads kept parked: each holds a watchdog
// until the server has seen all of them, so threads beyond the park are ended while
// their owners hand them back. Every request is answered, round after round.
TEST_F(PerformRequestTest, MoreRequestsAtOnceThanWatchdogThreadsParked) {
  constexpr int kAtOnce = 12;
  server_.SetHandler([&](const dl::testing::ReceivedRequest&, std::size_t index) {
    // Rounds the index up to the end of its round: 0 to 11 give 12, and 12 to 23 give 24. Each
    // handler waits for that total, so no request of a round is answered before all twelve have
    // arrived.
    const std::size_t roundEnd = (index / kAtOnce + 1) * kAtOnce;
    server_.WaitForRequests(roundEnd, 5000);
    return Reply::Ok("ok");
  });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    std::vector<std::thread> threads;
    // The threads only count their successes; the check is made once, after the join, on the
    // test's own thread.
    std::atomic<int> answered{0};
    for (int i = 0; i < kAtOnce; ++i) {
      threads.emplace_back([&] {
        const HttpResponse response = Perform(Get(L"/many"));
        if (response.outcome == HttpOutcome::Answered && response.body == "ok") {
          answered.fetch_add(1);
        }
      });
    }
    // The threads hold references to the counter of this round, so they must end before it goes
    // out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), kAtOnce);
  }
}

// --- What is sent -------------------------------------------------------------

TEST_F(PerformRequestTest, SendsMethodTargetHeadersInOrderAndBody) {
  server_.On("/v1/thing?x=1", Reply::Ok("{}"));
  HttpRequest request = Get(L"/v1/thing?x=1");
  request.method = L"POST";
  request.headers = {{L"X-First", L"1"}, {L"Accept", L"application/json"}, {L"X-Last", L"z"}};
  // The body contains a zero byte, so its length is given. Without the 10 the string would end
  // after six bytes, at the zero.
  request.body = std::string("{\"a\":\"\0b\"}", 10);
  const HttpResponse response = Perform(request);
  ASSERT_EQ(response.outcome, HttpOutcome::Answered);

  ASSERT_EQ(server_.RequestCount(), 1u);
  const auto received = server_.Requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.target, "/v1/thing?x=1");
  EXPECT_EQ(received.body, request.body);
  EXPECT_EQ(received.Header("User-Agent"), "DuskmereLauncher/1.0");
  EXPECT_EQ(received.Header("Content-Length"), "10");
  std::vector<std::string> order;
  for (const auto& [name, value] : received.headers) {
    // Accept stands between two custom headers, so a client that sorted or grouped them would
    // change the order seen here.
    if (name == "X-First" || name == "Accept" || name == "X-Last")
      order.push_back(name + "=" + value);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"X-First=1", "Accept=application/json", "X-Last=z"}));
}

TEST_F(PerformRequestTest, SendsNoBodyWhenEmpty) {
  server_.On("/empty", Reply::Ok("ok"));
  const HttpResponse response = Perform(Get(L"/empty"));
  ASSERT_EQ(response.outcome, HttpOutcome::Answered);
  const auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "GET");
  EXPECT_TRUE(received.body.empty());
  EXPECT_FALSE(received.HasHeader("Cookie"));
}

// WinHTTP keeps cookies for a session unless told not to. Both requests use the same session and
// host and the cookie's path covers everything, so a stored cookie would show up in the second
// request.
TEST_F(PerformRequestTest, SendsNoCookiesItWasGiven) {
  server_.On("/first", Reply::Status(200, "a", {{"Set-Cookie", "session=secret; Path=/"}}));
  server_.On("/second", Reply::Ok("b"));
  ASSERT_EQ(Perform(Get(L"/first")).outcome, HttpOutcome::Answered);
  ASSERT_EQ(Perform(Get(L"/second")).outcome, HttpOutcome::Answered);
  ASSERT_EQ(server_.RequestCount(), 2u);
  EXPECT_FALSE(server_.Requests()[1].HasHeader("Cookie"));
}

// --- Answers --------------------------------------------------------------------

TEST_F(PerformRequestTest, EveryStatusIsAnAnswer) {
  struct Case {
    int status;
    const char* body;
  } cases[] = {
      {200, "{\"ok\":true}"}, {201, "created"}, {400, "{\"code\":\"BAD\"}"},
      {404, "missing"},       {429, ""},        {500, "oops"},
      {503, "later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.On("/status", Reply::Status(c.status, c.body));
    const HttpResponse response = Perform(Get(L"/status"));
    EXPECT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_FALSE(response.tooLarge);
  }
}

// The new location would answer, so following the redirect would show as status 200 and a second
// request.
TEST_F(PerformRequestTest, RedirectIsReturnedNotFollowed) {
  server_.On("/old", Reply::Redirect(302, "/new"));
  server_.On("/new", Reply::Ok("moved here"));
  const HttpResponse response = Perform(Get(L"/old"));
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.status, 302);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// One request without an Authorization header shows that the client neither retried with
// credentials nor offered any of its own.
TEST_F(PerformRequestTest, AuthenticationChallengeIsReturnedNotAnswered) {
  server_.On("/private", Reply::Status(401, "no", {{"WWW-Authenticate", "Basic realm=\"x\""}}));
  const HttpResponse response = Perform(Get(L"/private"));
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_FALSE(server_.Requests()[0].HasHeader("Authorization"));
}

TEST_F(PerformRequestTest, KeepsTheRawRetryAfterValue) {
  struct Case {
    const char* header;  // nullptr: not sent
    const wchar_t* expected;
  } cases[] = {
      {"120", L"120"},
      {"Wed, 21 Oct 2015 07:28:00 GMT", L"Wed, 21 Oct 2015 07:28:00 GMT"},
      {nullptr, L""},
      // 127 characters fit the 256-byte buffer with the terminator; 128 do not.
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
       "678901234567890123456789012345678901234567",
       L"1234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
       L"678901234567890123456789012345678901234567"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
       "6789012345678901234567890123456789012345678",
       L""},
  };
  // On Windows a wide character takes two bytes: 127 plus the terminator make exactly 256 bytes,
  // 128 plus the terminator make 258. A value that does not fit is expected to come back empty,
  // not cut short, because a shortened number would be a different delay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(absent)");
    dl::testing::HttpHeaders headers;
    if (c.header) headers.emplace_back("Retry-After", c.header);
    server_.On("/busy", Reply::Status(503, "busy", headers));
    const HttpResponse response = Perform(Get(L"/busy"));
    EXPECT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.retryAfter, c.expected);
  }
}

// --- Size limits ----------------------------------------------------------------

TEST_F(PerformRequestTest, BodyOfExactlyTheLimitIsAccepted) {
  // Exactly the default limit; the next test declares one byte more, so the two together fix the
  // border.
  const std::string body(16384, 'x');
  server_.On("/full", Reply::Ok(body));
  const HttpResponse response = Perform(Get(L"/full"));
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_FALSE(response.tooLarge);
  EXPECT_EQ(response.body, body);
}

TEST_F(PerformRequestTest, DeclaredLengthOverTheLimitIsRefusedWithoutReadingTheBody) {
  // The body never comes: waiting for it would take until the deadline.
  server_.On("/huge", Reply::Head(200, {{"Content-Length", "16385"}}).Stall());
  HttpRequest request = Get(L"/huge");
  // The deadline lies well above the 2000 ms allowed below, so a client that waited for the body
  // would fail the time check.
  request.timeoutMs = 5000;
  const auto start = Clock::now();
  const HttpResponse response = Perform(request);
  EXPECT_LT(MillisecondsSince(start), 2000);
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.status, 200);
  // The result is still Answered with status 200, so the flag alone tells this empty body from one
  // that really is empty. Callers have to look at it before they use the body.
  EXPECT_TRUE(response.tooLarge);
  EXPECT_TRUE(response.body.empty());
}

// Neither reply declares a length, so the excess shows only while reading. The first sends 20000
// bytes against 16384. The second sends two chunks of hex 1000, which is 4096 bytes each: the
// first fits into 5000, both together make 8192.
TEST_F(PerformRequestTest, UndeclaredBodyOverTheLimitIsCutOff) {
  struct Case {
    const char* name;
    Reply reply;
    std::uint64_t limit;
  } cases[] = {
      // Delimited by the end of the connection, which never comes.
      {"close-delimited",
       Reply::Head(200, {{"Connection", "close"}}).Send(std::string(20000, 'a')).Stall(), 16384},
      {"chunked",
       Reply::Head(200, {{"Transfer-Encoding", "chunked"}})
           .Send("1000\r\n" + std::string(4096, 'b') + "\r\n1000\r\n" + std::string(4096, 'b') +
                 "\r\n")
           .Stall(),
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/stream", c.reply);
    HttpRequest request = Get(L"/stream");
    request.maxResponseBytes = c.limit;
    request.timeoutMs = 5000;
    const auto start = Clock::now();
    const HttpResponse response = Perform(request);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_TRUE(response.tooLarge);
    // What was read before the limit was passed is dropped, so a caller never gets the beginning
    // of a body as if it were all of it.
    EXPECT_TRUE(response.body.empty());
  }
}

// Without a declared length the end of the connection marks the end of the body, so closing is the
// normal finish here. In the next test a length was promised, and the same close is a failure.
TEST_F(PerformRequestTest, UndeclaredBodyWithinTheLimitIsRead) {
  server_.On("/close", Reply::Head(200, {{"Connection", "close"}}).Send("until the end").Close());
  const HttpResponse response = Perform(Get(L"/close"));
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.body, "until the end");
}

// --- Broken and hostile servers -------------------------------------------------

TEST_F(PerformRequestTest, ConnectionBrokenMidBodyIsNoAnswer) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"length lie",
       Reply::Head(200, {{"Content-Length", "1000"}}).Send(std::string(100, 'x')).Close()},
      {"closed right after the head", Reply::Head(200, {{"Content-Length", "10"}}).Close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/broken", c.reply);
    const HttpResponse response = Perform(Get(L"/broken"));
    // The head with its 200 did arrive, but the status must go back to 0 so that half a response
    // cannot pass for success. requestSent stays true because the server may have acted on the
    // request.
    EXPECT_NE(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.requestSent);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST_F(PerformRequestTest, TrickleEndsAtTheDeadline) {
  // One byte a second: no single WinHTTP phase ever times out.
  server_.On("/slow",
             Reply::Head(200, {{"Content-Length", "100"}}).Trickle(std::string(100, 's'), 1000));
  HttpRequest request = Get(L"/slow");
  // The deadline covers the request as a whole. Bytes keep arriving, and the full body would take
  // well over a minute, so a limit that restarted with every byte would not end this.
  request.timeoutMs = 1500;
  const auto start = Clock::now();
  const HttpResponse response = Perform(request);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_EQ(response.outcome, HttpOutcome::TimedOut);
  EXPECT_TRUE(response.requestSent);
  EXPECT_EQ(response.status, 0);
  EXPECT_GE(elapsed, 1500);
  // The 250 ms on top leave room for noticing the deadline and for scheduling.
  EXPECT_LT(elapsed, 1500 + 250);
}

TEST_F(PerformRequestTest, SilentServerEndsAtTheDeadline) {
  server_.On("/silent", Reply::Silence());
  HttpRequest request = Get(L"/silent");
  request.timeoutMs = 700;
  const auto start = Clock::now();
  const HttpResponse response = Perform(request);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_EQ(response.outcome, HttpOutcome::TimedOut);
  EXPECT_TRUE(response.requestSent);
  // Ten milliseconds below the timeout are tolerated for the coarseness of timers; ending clearly
  // earlier would mean that something other than the deadline stopped the request.
  EXPECT_GE(elapsed, 690);
  EXPECT_LT(elapsed, 700 + 250);
}

TEST_F(PerformRequestTest, RefusedConnectionIsANetworkFailureBeforeSending) {
  HttpRequest request;
  request.url = L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort()) + L"/x";
  const HttpResponse response = Perform(request);
  EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
  EXPECT_FALSE(response.requestSent);
  EXPECT_EQ(response.status, 0);
}

TEST_F(PerformRequestTest, BadUrlIsANetworkFailure) {
  // The host has 256 characters and the path, with its slash, 2049. Both must be refused, not
  // shortened, since a shortened URL would address something else.
  const std::wstring longHost(256, L'h');
  const std::wstring longPath(2048, L'p');
  const std::wstring cases[] = {
      L"",
      L"not a url",
      L"ftp://127.0.0.1/file",
      L"http://" + longHost + L"/x",
      server_.Url(L"/" + longPath),
  };
  for (const std::wstring& url : cases) {
    // The cut keeps the trace readable for the long URLs. It also works for the empty one, because
    // substr accepts a start equal to the length.
    SCOPED_TRACE(::testing::PrintToString(url.substr(0, 40)));
    HttpRequest request;
    request.url = url;
    const HttpResponse response = Perform(request);
    EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
    EXPECT_FALSE(response.requestSent);
  }
  // The last URL points at a running server, so the zero shows that the long path was turned down
  // before anything was sent.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Path and query have 2047 characters each, 4094 together. The request must go through, so the two
// are limited separately and not as a sum.
TEST_F(PerformRequestTest, LongestPathAndQueryStillGoOut) {
  const std::string path = "/" + std::string(2046, 'p');  // 2047 characters
  const std::string query = "?" + std::string(2046, 'q');
  server_.On(path + query, Reply::Ok("long"));
  const HttpResponse response = Perform(
      Get(std::wstring(path.begin(), path.end()) + std::wstring(query.begin(), query.end())));
  EXPECT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.body, "long");
}

// The server runs and would answer, so the missing session is the only cause of the failure. A
// caller whose session could not be opened gets an ordinary failed response and no exception.
TEST(PerformRequestWithoutSessionTest, EveryRequestIsANetworkFailure) {
  HttpTestServer server;
  server.On("/x", Reply::Ok("x"));
  HttpRequest request;
  request.url = server.Url(L"/x");
  const HttpResponse response = PerformRequest(HttpSession(), request, sources::CancelToken());
  EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
  EXPECT_FALSE(response.requestSent);
  EXPECT_EQ(server.RequestCount(), 0u);
}

// --- Cancellation ---------------------------------------------------------------

TEST_F(PerformRequestTest, CancelledTokenSendsNothing) {
  server_.On("/x", Reply::Ok("x"));
  cancel_.Cancel();
  EXPECT_THROW(Perform(Get(L"/x")), Cancelled);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(PerformRequestTest, CancellationEndsARunningRequestPromptly) {
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"waiting for the head", Reply::Silence()},
      {"waiting for the body", Reply::Head(200, {{"Content-Length", "10"}}).Stall()},
      {"trickling body",
       Reply::Head(200, {{"Content-Length", "100"}}).Trickle(std::string(100, 't'), 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.On("/wait", c.reply);
    // Each case needs its own token, because one that is already cancelled would stop the next
    // request before it was sent.
    sources::CancelToken cancel;
    HttpRequest request;
    request.url = server.Url(L"/wait");
    // Ten seconds are far more than the test needs, so only the cancellation can end the request.
    request.timeoutMs = 10000;
    // Written by the canceller and read here only after the join, which puts the two accesses in
    // order without a lock.
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
      server.WaitForRequests(1, 5000);
      // The pause gives the client time to get from sending into the wait that the case is about;
      // in the trickling case a byte or so has come by then.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelledAt = Clock::now();
      cancel.Cancel();
    });
    EXPECT_THROW(PerformRequest(session_, request, cancel), Cancelled);
    // Taken before the join, so the time the other thread needs to finish does not count as
    // latency.
    const auto returnedAt = Clock::now();
    canceller.join();
    const auto late =
        std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count();
    // The distance from the start of the array is the index of the case, so the three properties
    // end in 0, 1 and 2.
    RecordProperty(std::string("cancel_latency_ms_") + std::to_string(&c - cases), late);
    // The watchdog looks every 25 ms; the rest is scheduling (measured: 8 to 14 ms).
    EXPECT_LT(late, 50) << "took " << late << " ms after the cancellation";
  }
}

// --- Concurrency ----------------------------------------------------------------

TEST_F(PerformRequestTest, ThreadsShareTheSession) {
  // Each document has its own length and letter, number 3 being 3003 times d, so a response that
  // reached the wrong thread or was mixed with another cannot match.
  for (int i = 0; i < 8; ++i) {
    server_.On("/doc" + std::to_string(i),
               Reply::Ok(std::string(3000 + i, static_cast<char>('a' + i))));
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // In the same round the four threads ask for four different documents, and the modulo
        // wraps the number: thread 3 in round 5 asks for 8 modulo 8, document 0.
        const int i = (t + round) % 8;
        const HttpResponse response = Perform(Get(L"/doc" + std::to_wstring(i)));
        if (response.outcome == HttpOutcome::Answered &&
            response.body == std::string(3000 + i, static_cast<char>('a' + i))) {
          ++good;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads with six rounds each make 24, so a single wrong or failed response is noticed.
  EXPECT_EQ(good.load(), 24);
}

}  // namespace
}  // namespace dl::net
