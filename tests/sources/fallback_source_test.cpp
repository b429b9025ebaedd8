// FallbackSource over real HttpSources on scripted servers, and over small
// ReleaseSource implementations where a failure no server gives is needed.
#include "sources/fallback_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/errors.h"
#include "sources/http_source.h"
#include "support/http_test_server.h"

namespace dl::sources {
namespace {

using dl::testing::HttpTestServer;
using dl::testing::Reply;

// A source that fails with the code it is given (none: returns its name) and counts
// calls.
class ScriptedSource final : public ReleaseSource {
 public:
  explicit ScriptedSource(std::string name, const char* failCode = nullptr)
      : name_(std::move(name)), failCode_(failCode) {}

  std::string Fetch(const std::wstring&, std::uint64_t, const CancelToken&) override {
    // Counted before the failure is thrown, so failed calls are included in the tests' counts.
    ++calls;
    // The code is read once into a local, so a FailWith from another thread cannot change it
    // between the check and the throw.
    if (const char* code = failCode_.load()) throw UpdateError(code, name_ + " failed");
    return name_;
  }

  // Stores the pointer and not the text, so the string must outlive this source; the literals used
  // here do.
  void FailWith(const char* code) { failCode_.store(code); }

  std::atomic<int> calls{0};

 private:
  const std::string name_;
  std::atomic<const char*> failCode_;
};

// Uses much shorter timeouts than CreateReleaseSource sets, so a server that stalls costs a test
// little time.
std::shared_ptr<ReleaseSource> Http(const HttpTestServer& server) {
  return std::make_shared<HttpSource>(server.Url(L"/r"), 2000, 600);
}

TEST(FallbackSourceTest, NeedsACandidate) {
  try {
    FallbackSource source({});
    ADD_FAILURE() << "an empty fallback source was made";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "a fallback source needs at least one candidate");
  }
  // One null entry is enough for a refusal, even next to a usable candidate.
  EXPECT_THROW(FallbackSource({std::make_shared<ScriptedSource>("a"), nullptr}),
               std::invalid_argument);
}

TEST(FallbackSourceTest, SecondCandidateAnswersWhenTheFirstIsUnavailable) {
  HttpTestServer first;
  HttpTestServer second;
  first.On("/r/p/c/release.json", Reply::Status(404, "no"));
  second.On("/r/p/c/release.json", Reply::Ok("pointer"));
  FallbackSource source({Http(first), Http(second)});
  EXPECT_EQ(source.Fetch(L"p/c/release.json", 65536, CancelToken()), "pointer");

  // The next fetch starts with the candidate that answered.
  second.On("/r/manifests/m.json", Reply::Ok("manifest"));
  EXPECT_EQ(source.Fetch(L"manifests/m.json", 65536, CancelToken()), "manifest");
  // The first server saw just the fetch that it answered with 404. The second saw both, because
  // the second fetch went straight to it.
  EXPECT_EQ(first.RequestCount(), 1u);
  EXPECT_EQ(second.RequestCount(), 2u);
}

TEST(FallbackSourceTest, StalledCandidateHandsOver) {
  HttpTestServer first;
  HttpTestServer second;
  // The header promises 10 bytes and none follow, so the failure comes after a good status line,
  // while the body is awaited.
  first.On("/r/x", Reply::Head(200, {{"Content-Length", "10"}}).Stall());
  second.On("/r/x", Reply::Ok("from second"));
  FallbackSource source({Http(first), Http(second)});
  EXPECT_EQ(source.Fetch(L"x", 100, CancelToken()), "from second");
}

TEST(FallbackSourceTest, WhenAllFailTheFirstCandidatesErrorIsThrown) {
  HttpTestServer first;
  HttpTestServer second;
  first.On("/r/x", Reply::Status(404, "no"));
  second.On("/r/x", Reply::Status(500, "broken"));
  // The expected message needs the port, which is known once the server runs.
  const std::string firstUrl = "http://127.0.0.1:" + std::to_string(first.Port()) + "/r/x";
  FallbackSource source({Http(first), Http(second)});
  // The second round shows that a complete failure does not move the starting point: the error is
  // again the first server's 404 and not the 500 of the second.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    try {
      source.Fetch(L"x", 100, CancelToken());
      ADD_FAILURE() << "the fetch succeeded";
    } catch (const UpdateError& error) {
      EXPECT_STREQ(error.Code(), "SOURCE_UNAVAILABLE");
      EXPECT_EQ(std::string(error.what()), "SOURCE_UNAVAILABLE: GET " + firstUrl + " answered 404");
    }
  }
  EXPECT_EQ(first.RequestCount(), 2u);
  EXPECT_EQ(second.RequestCount(), 2u);
}

TEST(FallbackSourceTest, FirstFailureIsTheOneOfTheCandidateTriedFirst) {
  auto a = std::make_shared<ScriptedSource>("a", "SOURCE_UNAVAILABLE");
  auto b = std::make_shared<ScriptedSource>("b");
  auto c = std::make_shared<ScriptedSource>("c", "SOURCE_UNAVAILABLE");
  FallbackSource source({a, b, c});
  // This call asks a, which fails, and then b, which answers. c is not asked, and b becomes the
  // starting point.
  EXPECT_EQ(source.Fetch(L"x", 1, CancelToken()), "b");
  // Now every candidate fails; the fetch starts with b, so b's failure is reported.
  b->FailWith("DOWNLOAD_STALLED");
  try {
    source.Fetch(L"x", 1, CancelToken());
    ADD_FAILURE() << "the fetch succeeded";
  } catch (const UpdateError& error) {
    EXPECT_EQ(std::string(error.what()), "DOWNLOAD_STALLED: b failed");
  }
  // The second fetch asks all three, beginning with b. Together with the first fetch that makes 2
  // calls for a, 2 for b and 1 for c.
  EXPECT_EQ(a->calls.load(), 2);
  EXPECT_EQ(b->calls.load(), 2);
  EXPECT_EQ(c->calls.load(), 1);
}

TEST(FallbackSourceTest, OtherErrorsEndTheFetchAtOnce) {
  // This code says that the content is bad, not that the source is out of reach, so another
  // candidate must not be asked.
  auto first = std::make_shared<ScriptedSource>("first", "MANIFEST_INVALID");
  auto second = std::make_shared<ScriptedSource>("second");
  FallbackSource source({first, second});
  EXPECT_THROW(source.Fetch(L"x", 1, CancelToken()), UpdateError);
  EXPECT_EQ(second->calls.load(), 0);
}

TEST(FallbackSourceTest, CancellationIsNotHandedOver) {
  HttpTestServer first;
  HttpTestServer second;
  first.On("/r/x", Reply::Silence());
  second.On("/r/x", Reply::Ok("x"));
  FallbackSource source({Http(first), Http(second)});
  CancelToken cancel;
  // Waits until the request has reached the first server, so the cancellation hits a fetch under
  // way and not one that has yet to begin.
  std::thread canceller([&] {
    first.WaitForRequests(1, 5000);
    cancel.Cancel();
  });
  EXPECT_THROW(source.Fetch(L"x", 100, cancel), Cancelled);
  // EXPECT_THROW does not leave the test on failure, so this join is reached; destroying a thread
  // that was not joined would end the program.
  canceller.join();
  EXPECT_EQ(second.RequestCount(), 0u);
}

TEST(FallbackSourceTest, CancelledTokenAsksNoCandidate) {
  auto first = std::make_shared<ScriptedSource>("first");
  FallbackSource source({first});
  CancelToken cancel;
  // Cancelled before the fetch, so the token must be checked before the first candidate is asked,
  // even though that one would answer.
  cancel.Cancel();
  EXPECT_THROW(source.Fetch(L"x", 1, cancel), Cancelled);
  EXPECT_EQ(first->calls.load(), 0);
}

TEST(FallbackSourceTest, ThreadsShareTheLastGoodCandidate) {
  auto dead = std::make_shared<ScriptedSource>("dead", "SOURCE_UNAVAILABLE");
  auto good = std::make_shared<ScriptedSource>("good");
  FallbackSource source({dead, good});
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  // Four threads with 100 fetches each give the 400 right answers expected below. A failure of the
  // dead source must not reach a caller.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (source.Fetch(L"x", 1, CancelToken()) == "good") ++right;
      }
    });
  }
  // The counters are read after the joins, when no fetch is running any more.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 400);
  // Once one call found the good candidate, the others start there: only calls
  // that began before that asked the dead one.
  EXPECT_LE(dead->calls.load(), 4);
}

}  // namespace
}  // namespace dl::sources
