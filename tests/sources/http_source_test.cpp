// HttpSource against the scripted server: what it fetches, the message of every
// failure, and how it ends with hostile or broken servers.
#include "sources/http_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "support/http_test_server.h"

namespace dl::sources {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::Reply;
using Clock = std::chrono::steady_clock;

// Scripts replies on a local HTTP server, fetches them through an HttpSource and compares the
// body, or the error code and full message, with what the script implies. In the fixture tests a
// reply is registered first, then Source() builds a client with short timeouts, and FetchFailure
// converts an UpdateError into a Failure that can be compared. Timing tests measure around the
// fetch with a steady clock, to show which limit ended it. The last tests use no fixture, because
// they check the default timeouts at their real length.
long long MillisecondsSince(Clock::time_point start) {
  // The cast drops fractions of a millisecond, so 699.9 ms counts as 699 and does not satisfy a
  // lower bound of 700.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each wide unit is cut down to one char, which is right only for ASCII text such as the URLs used
// here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The outcome of a fetch that was expected to fail.
struct Failure {
  std::string code;  // empty when it did not fail with an UpdateError
  // The full message, which already begins with the code and a colon.
  std::string what;
};

class HttpSourceTest : public ::testing::Test {
 protected:
  // A source on the scripted server with short timeouts, so that the time-out
  // paths take a moment rather than half a minute.
  HttpSource& Source(std::uint32_t startMs = 2000, std::uint32_t stallMs = 600) {
    // Replaces the source of an earlier call, so a reference returned before is dangling from here
    // on. Loops that call Source() for each case therefore start with a fresh client.
    source_ = std::make_unique<HttpSource>(server_.Url(L"/releases"), startMs, stallMs);
    return *source_;
  }

  // Cancelled is deliberately not turned into a Failure: it is not an UpdateError, so it passes
  // through to the test.
  Failure FetchFailure(HttpSource& source, const std::wstring& path, std::uint64_t maxBytes) {
    try {
      source.Fetch(path, maxBytes, cancel_);
    } catch (const UpdateError& error) {
      return {error.Code(), error.what()};
    }
    ADD_FAILURE() << "the fetch succeeded";
    return {};
  }

  // Returns "GET <url>" for a path under the source's base URL.
  std::string Get(const std::string& path) const {
    // The base already ends in a slash, so the path must be given without a leading one.
    return "GET " + Narrow(server_.Url(L"/releases/")) + path;
  }

  // Members are destroyed in reverse order, so the source goes away while the server it talks to
  // still exists.
  HttpTestServer server_;
  std::unique_ptr<HttpSource> source_;
  CancelToken cancel_;
};

// --- Fetching -------------------------------------------------------------------

TEST_F(HttpSourceTest, FetchesTheDocumentUnderTheBaseUrl) {
  const std::string manifest = "{\"format\":\"duskmere-release-manifest-v1\"}";
  server_.On("/releases/manifests/0a1b.json", Reply::Ok(manifest));
  EXPECT_EQ(Source().Fetch(L"manifests/0a1b.json", 65536, cancel_), manifest);
  // With no recorded request, at() throws and the test fails, where operator[] would read past the
  // end.
  const auto received = server_.Requests().at(0);
  EXPECT_EQ(received.method, "GET");
  EXPECT_EQ(received.Header("User-Agent"), "DuskmereLauncher/1.0");
}

TEST_F(HttpSourceTest, BaseUrlGetsOneTrailingSlash) {
  // The three bases cover a missing slash, a slash that must not be doubled, and a bare origin
  // whose path is empty.
  const struct {
    std::wstring base;
    std::wstring expected;
  } cases[] = {
      {server_.Url(L"/releases"), server_.Url(L"/releases/")},
      {server_.Url(L"/releases/"), server_.Url(L"/releases/")},
      {server_.Url(L""), server_.Url(L"/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.base));
    EXPECT_EQ(HttpSource(c.base).BaseUrl(), c.expected);
  }
  server_.On("/chunks/ab/ab.chunk", Reply::Ok("chunk"));
  EXPECT_EQ(HttpSource(server_.Url(L"")).Fetch(L"chunks/ab/ab.chunk", 100, cancel_), "chunk");
}

TEST_F(HttpSourceTest, BodiesOfEveryShapeAreRead) {
  const std::string big(300000, 'b');
  // Chunk sizes are hexadecimal and the chunk of size 0 ends the body: 5 bytes of "hello" and 6 of
  // " world" give the 11 expected. The body without a length ends only when the server closes the
  // connection.
  const struct {
    const char* name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"empty", Reply::Ok(""), ""},
      {"with length", Reply::Ok(big), big},
      {"chunked",
       Reply::Head(200, {{"Transfer-Encoding", "chunked"}})
           .Send("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
       "hello world"},
      {"until the connection closes",
       Reply::Head(200, {{"Connection", "close"}}).Send("no length").Close(), "no length"},
      {"in slow pieces", Reply::Head(200, {{"Content-Length", "6"}}).Trickle("pieces", 50),
       "pieces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is scripted again in each round, so the new reply has to take the place of the
    // previous one.
    server_.On("/releases/doc", c.reply);
    EXPECT_EQ(Source().Fetch(L"doc", big.size(), cancel_), c.expected);
  }
}

// Download workers keep one buffer from chunk to chunk: whatever it held before,
// and whatever failed in between, it holds exactly the next document.
TEST_F(HttpSourceTest, ReusedBufferHoldsExactlyEachDocument) {
  const std::string big(300000, 'b');
  server_.On("/releases/big", Reply::Ok(big));
  server_.On("/releases/small", Reply::Ok("small"));
  server_.On("/releases/chunked", Reply::Head(200, {{"Transfer-Encoding", "chunked"}})
                                      .Send("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
  server_.On("/releases/short", Reply::Head(200, {{"Content-Length", "10"}}).Send("12345").Close());
  server_.On("/releases/empty", Reply::Ok(""));
  HttpSource& source = Source();
  std::string buffer = "left over from before";
  // The order matters. After 300000 bytes, "small" must shrink the buffer to 5; then one fetch
  // fails on its limit and one breaks off after 5 of 10 bytes, and the chunked document that
  // follows must show no trace of either. The empty document must clear the buffer completely.
  const struct {
    const char* path;
    std::uint64_t maxBytes;
    std::optional<std::string> expected;  // none: the fetch fails
  } steps[] = {
      {"big", big.size(), big},     {"small", 100, "small"},         {"big", 100, std::nullopt},
      {"short", 100, std::nullopt}, {"chunked", 100, "hello world"}, {"empty", 100, ""},
      {"small", 100, "small"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.path);
    const std::wstring path(step.path, step.path + std::strlen(step.path));
    if (!step.expected) {
      // What the buffer holds after a failure is left open; only the next successful fetch has to
      // set it exactly.
      EXPECT_THROW(source.FetchInto(path, step.maxBytes, cancel_, buffer), UpdateError);
      continue;
    }
    source.FetchInto(path, step.maxBytes, cancel_, buffer);
    EXPECT_EQ(buffer, *step.expected);
  }
}

TEST_F(HttpSourceTest, FollowsRedirects) {
  for (int status : {301, 302, 307}) {
    SCOPED_TRACE(status);
    // A new server for each status starts its request count at zero, so the count of 1 below
    // belongs to this redirect alone. It listens on another port, so the redirect leaves the
    // original origin.
    HttpTestServer mirror;
    mirror.On("/copy/p/c/release.json", Reply::Ok("moved"));
    server_.On("/releases/p/c/release.json",
               Reply::Redirect(status, "http://127.0.0.1:" + std::to_string(mirror.Port()) +
                                           "/copy/p/c/release.json"));
    EXPECT_EQ(Source().Fetch(L"p/c/release.json", 65536, cancel_), "moved");
    EXPECT_EQ(mirror.RequestCount(), 1u);
  }
}

// --- Answers that are not the document --------------------------------------------

TEST_F(HttpSourceTest, AnyStatusButOkIsUnavailable) {
  // 201 and 204 are successes in HTTP, yet they are refused too: only 200 is taken to carry the
  // document.
  for (int status : {201, 204, 400, 401, 403, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server_.On("/releases/p/c/release.json", Reply::Status(status, "nope"));
    const Failure failure = FetchFailure(Source(), L"p/c/release.json", 65536);
    EXPECT_EQ(failure.code, "SOURCE_UNAVAILABLE");
    EXPECT_EQ(failure.what, "SOURCE_UNAVAILABLE: " + Get("p/c/release.json") + " answered " +
                                std::to_string(status));
  }
}

TEST_F(HttpSourceTest, RedirectToAMissingDocumentIsUnavailable) {
  // The target is relative to the same server and has no script, so it is answered with 404. The
  // message still names the URL first asked for, not the one redirected to.
  server_.On("/releases/x", Reply::Redirect(302, "/gone"));
  const Failure failure = FetchFailure(Source(), L"x", 100);
  EXPECT_EQ(failure.what, "SOURCE_UNAVAILABLE: " + Get("x") + " answered 404");
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// --- Size limits ----------------------------------------------------------------

TEST_F(HttpSourceTest, DocumentOfExactlyTheLimitIsAccepted) {
  const std::string chunk(1048576, 'c');
  server_.On("/releases/chunks/cc/cc.chunk", Reply::Ok(chunk));
  EXPECT_EQ(Source().Fetch(L"chunks/cc/cc.chunk", chunk.size(), cancel_), chunk);
}

TEST_F(HttpSourceTest, DeclaredLengthOverTheLimitFailsBeforeTheBody) {
  // The body never comes: reading any of it would end in a stall instead.
  server_.On("/releases/big", Reply::Head(200, {{"Content-Length", "65537"}}).Stall());
  const auto start = Clock::now();
  // The stall timeout of 5000 ms lies well above the 2000 ms bound below, so a client that waited
  // for the body could not pass.
  const Failure failure = FetchFailure(Source(2000, 5000), L"big", 65536);
  EXPECT_LT(MillisecondsSince(start), 2000);
  EXPECT_EQ(failure.what, "SOURCE_UNAVAILABLE: " + Get("big") + " is larger than 65536 bytes");
}

TEST_F(HttpSourceTest, UndeclaredBodyOverTheLimitIsCutOff) {
  // Neither reply declares a length, so the limit can only be noticed while reading. The first
  // sends 70000 bytes. In the second, hexadecimal 8000 is 32768, so two chunks reach exactly 65536
  // and the next 16 bytes go over. Both then stall with the connection open, so waiting for the
  // end of the body would take too long.
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"until the connection closes",
       Reply::Head(200, {{"Connection", "close"}}).Send(std::string(70000, 'x')).Stall()},
      {"chunked", Reply::Head(200, {{"Transfer-Encoding", "chunked"}})
                      .Send("8000\r\n" + std::string(32768, 'y') + "\r\n8000\r\n" +
                            std::string(32768, 'y') + "\r\n10\r\n" + std::string(16, 'y') + "\r\n")
                      .Stall()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/releases/stream", c.reply);
    const auto start = Clock::now();
    const Failure failure = FetchFailure(Source(2000, 5000), L"stream", 65536);
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(failure.what, "SOURCE_UNAVAILABLE: " + Get("stream") + " is larger than 65536 bytes");
  }
}

TEST_F(HttpSourceTest, BodyShorterThanDeclaredBrokeOff) {
  // The limit of 4096 is above the declared 1000, so the size check passes and the early close is
  // what gets reported.
  server_.On("/releases/short",
             Reply::Head(200, {{"Content-Length", "1000"}}).Send(std::string(100, 's')).Close());
  const Failure failure = FetchFailure(Source(), L"short", 4096);
  EXPECT_EQ(failure.what,
            "SOURCE_UNAVAILABLE: " + Get("short") + " broke off after 100 of 1000 bytes");
}

// --- Servers that stop ------------------------------------------------------------

TEST_F(HttpSourceTest, SilentServerTimesOut) {
  server_.On("/releases/silent", Reply::Silence());
  const auto start = Clock::now();
  // The two timeouts are far apart, 700 and 5000 ms, so the elapsed time shows that the start
  // timeout applied and not the stall timeout.
  const Failure failure = FetchFailure(Source(700, 5000), L"silent", 100);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_EQ(failure.what, "SOURCE_UNAVAILABLE: " + Get("silent") + " timed out after 700 ms");
  EXPECT_GE(elapsed, 700);
  EXPECT_LT(elapsed, 700 + 250);
}

TEST_F(HttpSourceTest, ServerThatStopsSendingStalls) {
  // In the third case hexadecimal 10 announces 16 bytes but only 10 follow, so the chunk is
  // incomplete. In the fourth the chunk is complete and the wait is for the next chunk's size
  // line; neither may pass for the end of the body.
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"after the head", Reply::Head(200, {{"Content-Length", "100"}}).Stall()},
      {"in the middle of the body",
       Reply::Head(200, {{"Content-Length", "100000"}}).Send(std::string(50000, 'm')).Stall()},
      {"in the middle of a chunked body",
       Reply::Head(200, {{"Transfer-Encoding", "chunked"}}).Send("10\r\n0123456789").Stall()},
      {"at a chunk boundary",
       Reply::Head(200, {{"Transfer-Encoding", "chunked"}}).Send("5\r\nhello\r\n").Stall()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/releases/stall", c.reply);
    const auto start = Clock::now();
    // Here the start timeout is the long one: once the head has arrived, the 600 ms stall timeout
    // must take over. The limit of 1000000 is above the largest declared length, 100000, so size
    // plays no part.
    const Failure failure = FetchFailure(Source(5000, 600), L"stall", 1000000);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(failure.code, "DOWNLOAD_STALLED");
    EXPECT_EQ(failure.what, "DOWNLOAD_STALLED: " + Get("stall") + " made no progress for 600 ms");
    EXPECT_GE(elapsed, 600);
    EXPECT_LT(elapsed, 600 + 400);
  }
}

TEST_F(HttpSourceTest, SlowButSteadyBodyIsNoStall) {
  // 20 bytes 150 ms apart take 3 s, five times the stall timeout.
  server_.On("/releases/slow",
             Reply::Head(200, {{"Content-Length", "20"}}).Trickle("01234567890123456789", 150));
  // The body also takes longer than the 2000 ms start timeout, so that one must stop counting once
  // the answer has begun, and each piece received must restart the stall timeout.
  EXPECT_EQ(Source(2000, 600).Fetch(L"slow", 100, cancel_), "01234567890123456789");
}

TEST_F(HttpSourceTest, ConnectionFailuresAreUnavailable) {
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"closed without an answer", Reply().Close()},
      {"garbage instead of a status line", Reply().Send("SPDY nonsense\r\n\r\n").Close()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("/releases/x", c.reply);
    const Failure failure = FetchFailure(Source(), L"x", 100);
    EXPECT_EQ(failure.code, "SOURCE_UNAVAILABLE");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The error number after it is left open, since the two cases need not give the same one.
    EXPECT_EQ(failure.what.rfind("SOURCE_UNAVAILABLE: " + Get("x") + " failed (Win32 ", 0), 0u)
        << failure.what;
  }
}

TEST_F(HttpSourceTest, RefusedConnectionIsUnavailable) {
  const std::wstring base =
      L"http://127.0.0.1:" + std::to_wstring(dl::testing::UnusedLoopbackPort()) + L"/r/";
  HttpSource source(base);
  const Failure failure = FetchFailure(source, L"p/c/release.json", 100);
  // 12029 is WinHTTP's error for a connection that could not be established.
  EXPECT_EQ(failure.what,
            "SOURCE_UNAVAILABLE: GET " + Narrow(base) + "p/c/release.json failed (Win32 12029)");
}

TEST_F(HttpSourceTest, BadUrlIsUnavailable) {
  // An overlong host name, a scheme other than HTTP, no scheme at all, and an overlong path. The
  // constructor must accept all four, because the error is expected from the fetch.
  const struct {
    std::wstring base;
  } cases[] = {
      {L"http://" + std::wstring(300, L'h') + L"/"},
      {L"ftp://127.0.0.1/releases/"},
      {L"releases"},
      {server_.Url(L"/") + std::wstring(2100, L'p')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.base.substr(0, 40)));
    HttpSource source(c.base);
    const Failure failure = FetchFailure(source, L"x", 100);
    // The expected text uses BaseUrl() because two of the bases lack the closing slash that the
    // source adds.
    EXPECT_EQ(failure.what,
              "SOURCE_UNAVAILABLE: GET " + Narrow(source.BaseUrl()) + "x failed (bad URL)");
  }
  // The last base points at the running server, so a count of zero shows that its URL was rejected
  // before anything was sent.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// --- Cancellation ---------------------------------------------------------------

TEST_F(HttpSourceTest, CancelledTokenFetchesNothing) {
  // The document is available, so a client that ignored the token would succeed and be counted by
  // the server.
  server_.On("/releases/x", Reply::Ok("x"));
  cancel_.Cancel();
  EXPECT_THROW(Source().Fetch(L"x", 100, cancel_), Cancelled);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpSourceTest, CancellationEndsADownloadPromptly) {
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"waiting for the head", Reply::Silence()},
      {"waiting for the body", Reply::Head(200, {{"Content-Length", "100"}}).Stall()},
      {"while bytes trickle in",
       Reply::Head(200, {{"Content-Length", "100"}}).Trickle(std::string(100, 't'), 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, so waiting for one request cannot be satisfied by a request
    // from an earlier case.
    HttpTestServer server;
    server.On("/releases/x", c.reply);
    // The default timeouts of 20 and 30 s are far beyond the few hundred milliseconds of this
    // test, so they cannot be what ends the fetch.
    HttpSource source(server.Url(L"/releases/"));
    CancelToken cancel;
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
      // Waiting for the request and then another 300 ms makes sure the fetch is already blocked in
      // the stage the case names; cancelling at once might hit it before it connects.
      server.WaitForRequests(1, 5000);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelledAt = Clock::now();
      cancel.Cancel();
    });
    // Cancelled, not an UpdateError: a fallback source must not try another server.
    EXPECT_THROW(source.Fetch(L"x", 1000, cancel), Cancelled);
    // Taken before the join, so that waiting for the other thread does not count as lateness.
    const auto returnedAt = Clock::now();
    // The join must come before cancelledAt is read, because the other thread writes it without a
    // lock.
    canceller.join();
    const auto late =
        std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - cancelledAt).count();
    // The watchdog looks every 25 ms.
    EXPECT_LT(late, 50) << "took " << late << " ms after the cancellation";
  }
}

// --- Concurrency ----------------------------------------------------------------

TEST_F(HttpSourceTest, ThreadsFetchAtOnce) {
  constexpr int kChunks = 32;
  // Letters repeat after 26, but lengths do not: chunks 0 and 26 are both made of 'a', with 100000
  // and 100026 bytes, so a mix-up between threads is still noticed.
  auto content = [](int i) { return std::string(100000 + i, static_cast<char>('a' + i % 26)); };
  for (int i = 0; i < kChunks; ++i) {
    server_.On("/releases/chunks/" + std::to_string(i), Reply::Ok(content(i)));
  }
  HttpSource& source = Source();
  std::atomic<int> next{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The atomic increment hands out each index once; a thread stops when it draws one that is
      // 32 or higher.
      for (int i = next++; i < kChunks; i = next++) {
        // An exception leaving a thread function would terminate the process. Caught here, it
        // shows up as a missing count in good.
        try {
          if (source.Fetch(L"chunks/" + std::to_wstring(i), 200000, cancel_) == content(i)) ++good;
        } catch (const std::exception&) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kChunks);
}

// --- The timeouts the settings get ------------------------------------------------

TEST(HttpSourceDefaultsTest, StartAndStallTimeouts) {
  const HttpSource source(L"https://example.invalid/releases");
  EXPECT_EQ(source.StartTimeoutMs(), 20000u);
  EXPECT_EQ(source.StallTimeoutMs(), 30000u);
}

// These take as long as they say: a server that never answers is given 20 s, one
// that answered and then sends nothing 30 s.
TEST(HttpSourceDefaultsTest, SilentServerIsAbandonedAfterTwentySeconds) {
  HttpTestServer server;
  server.On("/r/p/c/release.json", Reply::Silence());
  HttpSource source(server.Url(L"/r"));
  const auto start = Clock::now();
  try {
    source.Fetch(L"p/c/release.json", 65536, CancelToken());
    ADD_FAILURE() << "the fetch succeeded";
  } catch (const UpdateError& error) {
    EXPECT_EQ(std::string(error.what()), "SOURCE_UNAVAILABLE: GET " + Narrow(server.Url(L"/r/")) +
                                             "p/c/release.json timed out after 20000 ms");
  }
  const long long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 20000);
  // One second of tolerance on top of the 20 s timeout.
  EXPECT_LT(elapsed, 21000);
}

TEST(HttpSourceDefaultsTest, StalledServerIsAbandonedAfterThirtySeconds) {
  HttpTestServer server;
  // Three of 4096 bytes arrive, so the answer has begun and the longer stall timeout applies
  // instead of the start timeout.
  server.On("/r/chunks/ab/ab.chunk",
            Reply::Head(200, {{"Content-Length", "4096"}}).Send("abc").Stall());
  HttpSource source(server.Url(L"/r"));
  const auto start = Clock::now();
  try {
    source.Fetch(L"chunks/ab/ab.chunk", 4096, CancelToken());
    ADD_FAILURE() << "the fetch succeeded";
  } catch (const UpdateError& error) {
    EXPECT_EQ(std::string(error.what()), "DOWNLOAD_STALLED: GET " + Narrow(server.Url(L"/r/")) +
                                             "chunks/ab/ab.chunk made no progress for 30000 ms");
  }
  const long long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 30000);
  EXPECT_LT(elapsed, 31000);
}

}  // namespace
}  // namespace dl::sources
