/*
 * Checks how FetchServerStatus asks a list of addresses for a status over real loopback HTTP. Each
 * test registers replies by path on server_, sets preferredIndex_ where the starting point
 * matters, calls Fetch and then looks at who answered, which index was stored and which requests
 * arrived. The realm name in the document identifies the address that answered. An unusable answer
 * must lead to the next address, success must store the index of the address that gave it, and
 * cancellation must end the whole call with an exception.
 */
#include "status/status_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "support/http_test_server.h"

namespace dl::status {
namespace {

using testing::HttpTestServer;
using testing::Reply;

// Returns a status document whose one realm carries the given name, so a test can
// tell which address answered.
std::string StatusJson(const std::string& realmName) {
  return R"({"format":"duskmere-server-status-v1","updatedUtc":"2026-03-05T12:00:00Z",)"
         R"("realms":[{"id":"eu-1","name":")" +
         realmName + R"(","state":"Online","load":"low","playersOnline":42}]})";
}

// Returns the name of the status's one realm, or "none" when there is no status.
std::wstring AnsweredBy(const std::optional<ServerStatus>& status) {
  // The results "none" and "?" keep a missing status apart from one with an unexpected number of
  // realms, so neither can pass for a realm name used in these tests.
  if (!status) return L"none";
  if (status->realms.size() != 1) return L"?";
  return status->realms[0].name;
}

std::size_t CountRequests(const HttpTestServer& server, const std::string& target) {
  std::size_t count = 0;
  for (const testing::ReceivedRequest& request : server.Requests()) {
    // The whole target must be equal, so "/first" does not count requests for "/first-0".
    if (request.target == target) ++count;
  }
  return count;
}

// The leading :: selects gtest's namespace, because plain testing means dl::testing here. gtest
// builds a new fixture for each test, so the index starts at 0 and the token is not cancelled.
class FetchServerStatusTest : public ::testing::Test {
 protected:
  std::optional<ServerStatus> Fetch(const std::vector<std::wstring>& urls) {
    return FetchServerStatus(session_, urls, preferredIndex_, cancel_);
  }

  net::HttpSession session_ = net::OpenHttpSession();
  // Fetch both reads and updates this index, so it carries the remembered address from one call to
  // the next within a test.
  std::atomic<std::uint64_t> preferredIndex_{0};
  sources::CancelToken cancel_;
  HttpTestServer server_;
};

// ---------------------------------------------------------------------------
// Fail-over and the remembered address
// ---------------------------------------------------------------------------

TEST_F(FetchServerStatusTest, TimedOutFirstAddressIsSkippedAndNotAskedFirstAgain) {
  server_.On("/first", Reply::Silence());
  server_.On("/second", Reply::Ok(StatusJson("Second")));
  const std::vector<std::wstring> urls = {server_.Url(L"/first"), server_.Url(L"/second")};

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AnsweredBy(Fetch(urls)), L"Second");
  const auto firstRefresh = std::chrono::steady_clock::now() - started;
  // The silent address costs its whole 5-second deadline, and not much more.
  EXPECT_GE(firstRefresh, std::chrono::milliseconds(4900));
  EXPECT_LT(firstRefresh, std::chrono::milliseconds(8000));
  EXPECT_EQ(preferredIndex_.load(), 1u);

  // The second refresh starts at index 1. The limit of 2 seconds is below the 5-second deadline,
  // so it could not be met if the silent address were asked again.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(AnsweredBy(Fetch(urls)), L"Second");
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(2000));
  EXPECT_EQ(preferredIndex_.load(), 1u);
  EXPECT_EQ(CountRequests(server_, "/first"), 1u);
  EXPECT_EQ(CountRequests(server_, "/second"), 2u);
}

TEST_F(FetchServerStatusTest, UnusableAnswersMoveOnToTheNextAddress) {
  // Trailing blanks are valid JSON, so the document stays well formed and its size is the only
  // reason to refuse it.
  const std::string tooLarge = StatusJson("Big") + std::string(16384, ' ');
  // Several rows carry a complete document named First, which would show up as the answer if the
  // status code were ignored. The redirect points at /second, so following it would also give
  // Second, but with index 0 stored instead of 1. The closed connection declares 400 bytes and
  // sends only 50.
  struct Case {
    const char* name;
    Reply first;
  } cases[] = {
      {"status 203 with a valid document", Reply::Status(203, StatusJson("First"))},
      {"status 500", Reply::Status(500, StatusJson("First"))},
      {"status 404", Reply::Status(404)},
      {"redirect to a status", Reply::Redirect(302, "/second")},
      {"declared larger than 16384 bytes", Reply::Status(200, tooLarge)},
      {"larger than 16384 bytes without a length",
       Reply::Head(200, {{"Content-Type", "application/json"}}).Send(tooLarge).Close()},
      {"connection closed in the body", Reply::Head(200, {{"Content-Length", "400"}})
                                            .Send(StatusJson("First").substr(0, 50))
                                            .Close()},
      {"malformed document", Reply::Ok("{\"format\":")},
      {"other format", Reply::Ok(R"({"format":"duskmere-news-v1","updatedUtc":"2026-03-05",)"
                                 R"("realms":[]})")},
      {"bad update time", Reply::Ok(R"({"format":"duskmere-server-status-v1",)"
                                    R"("updatedUtc":"2026-02-30","realms":[]})")},
      {"empty body", Reply::Ok("")},
  };
  server_.On("/second", Reply::Ok(StatusJson("Second")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row number gives each case its own path. The server's request list covers the whole
    // test, so a shared path would make the later counts larger than 1.
    const std::string target = "/first-" + std::to_string(&c - cases);
    server_.On(target, c.first);
    // The case before left 1 here. Without the reset the fetch would start at /second and never
    // try the reply under test.
    preferredIndex_ = 0;
    // Copying char by char into a wide string is enough because the target is plain ASCII.
    const std::vector<std::wstring> urls = {server_.Url(std::wstring(target.begin(), target.end())),
                                            server_.Url(L"/second")};
    EXPECT_EQ(AnsweredBy(Fetch(urls)), L"Second");
    EXPECT_EQ(preferredIndex_.load(), 1u);
    EXPECT_EQ(CountRequests(server_, target), 1u);
  }
}

TEST_F(FetchServerStatusTest, RefusedConnectionMovesOnToTheNextAddress) {
  server_.On("/status", Reply::Ok(StatusJson("Up")));
  // No one listens on an unused port, so this address fails while connecting, before there is an
  // HTTP answer to judge.
  const std::wstring refused =
      L"http://127.0.0.1:" + std::to_wstring(testing::UnusedLoopbackPort()) + L"/status";
  EXPECT_EQ(AnsweredBy(Fetch({refused, server_.Url(L"/status")})), L"Up");
  EXPECT_EQ(preferredIndex_.load(), 1u);
}

TEST_F(FetchServerStatusTest, StartsAtThePreferredIndexModuloTheCount) {
  server_.On("/a", Reply::Ok(StatusJson("A")));
  server_.On("/b", Reply::Ok(StatusJson("B")));
  server_.On("/c", Reply::Ok(StatusJson("C")));
  const std::vector<std::wstring> urls = {server_.Url(L"/a"), server_.Url(L"/b"),
                                          server_.Url(L"/c")};
  // The stored value is the reduced index, not the one passed in: with three addresses 4 becomes 4
  // % 3 = 1, which asks /b and stores 1.
  struct Case {
    std::uint64_t preferred;
    const wchar_t* answeredBy;
    std::uint64_t stored;
  } cases[] = {
      {0, L"A", 0},
      {2, L"C", 2},
      {4, L"B", 1},
      {~std::uint64_t{0}, L"A", 0},  // 2^64 - 1 is a multiple of 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    preferredIndex_ = c.preferred;
    EXPECT_EQ(AnsweredBy(Fetch(urls)), c.answeredBy);
    EXPECT_EQ(preferredIndex_.load(), c.stored);
  }
}

TEST_F(FetchServerStatusTest, WrapsAroundFromThePreferredAddress) {
  server_.On("/a", Reply::Ok(StatusJson("A")));
  server_.On("/b", Reply::Status(503));
  // The start is the last address, so after its 503 the search must go round to index 0. The
  // request order checked below shows that /b really came first.
  preferredIndex_ = 1;
  EXPECT_EQ(AnsweredBy(Fetch({server_.Url(L"/a"), server_.Url(L"/b")})), L"A");
  EXPECT_EQ(preferredIndex_.load(), 0u);
  EXPECT_EQ(server_.Requests().at(0).target, "/b");
  EXPECT_EQ(server_.Requests().at(1).target, "/a");
}

// ---------------------------------------------------------------------------
// No status at all
// ---------------------------------------------------------------------------

TEST_F(FetchServerStatusTest, NothingWhenNoAddressGivesAStatus) {
  server_.On("/a", Reply::Status(502));
  server_.On("/b", Reply::Ok("not json"));
  // Starting at 1 asks /b and then /a. Two requests in total mean that each address gets one try
  // and the round then ends.
  preferredIndex_ = 1;
  EXPECT_EQ(AnsweredBy(Fetch({server_.Url(L"/a"), server_.Url(L"/b")})), L"none");
  EXPECT_EQ(preferredIndex_.load(), 1u);  // unchanged: the next refresh starts there again
  EXPECT_EQ(server_.RequestCount(), 2u);
}

// With no addresses there is no count to reduce the index by, so the call must return before any
// modulo. The 7 stays as it was.
TEST_F(FetchServerStatusTest, NothingWithoutAddresses) {
  preferredIndex_ = 7;
  EXPECT_EQ(AnsweredBy(Fetch({})), L"none");
  EXPECT_EQ(preferredIndex_.load(), 7u);
}

// A default-constructed session stands for one that failed to open. The result is an empty status
// and not an exception, and the server sees no request.
TEST_F(FetchServerStatusTest, NothingThroughASessionThatDidNotOpen) {
  server_.On("/status", Reply::Ok(StatusJson("Up")));
  EXPECT_FALSE(
      FetchServerStatus(net::HttpSession(), {server_.Url(L"/status")}, preferredIndex_, cancel_)
          .has_value());
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------
// The request and its limits
// ---------------------------------------------------------------------------

TEST_F(FetchServerStatusTest, AsksForJsonWithGet) {
  server_.On("/v1/status", Reply::Ok(StatusJson("Up")));
  EXPECT_EQ(AnsweredBy(Fetch({server_.Url(L"/v1/status")})), L"Up");
  // ASSERT is needed because the next line reads element 0.
  ASSERT_EQ(server_.RequestCount(), 1u);
  const testing::ReceivedRequest request = server_.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1/status");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.body, "");
}

TEST_F(FetchServerStatusTest, DocumentOfExactly16384BytesIsRead) {
  std::string body = StatusJson("Exact");
  // Pads with blanks to the largest size that is still accepted. The document is far shorter than
  // 16384 bytes, so the unsigned subtraction cannot wrap.
  body.append(16384 - body.size(), ' ');
  server_.On("/exact", Reply::Ok(body));
  EXPECT_EQ(AnsweredBy(Fetch({server_.Url(L"/exact")})), L"Exact");
}

TEST_F(FetchServerStatusTest, SlowTrickleEndsAtTheDeadline) {
  const std::string body = StatusJson("Slow");
  // Data keeps arriving here, so a timeout that started anew with each read would not end the
  // request. The elapsed time shows that the 5 seconds cover the request as a whole.
  server_.On(
      "/slow",
      Reply::Head(200, {{"Content-Length", std::to_string(body.size())}}).Trickle(body, 100));
  server_.On("/fast", Reply::Ok(StatusJson("Fast")));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AnsweredBy(Fetch({server_.Url(L"/slow"), server_.Url(L"/fast")})), L"Fast");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(8000));
}

// ---------------------------------------------------------------------------
// Cancellation
// ---------------------------------------------------------------------------

TEST_F(FetchServerStatusTest, CancelledBeforeTheFirstRequest) {
  server_.On("/status", Reply::Ok(StatusJson("Up")));
  cancel_.Cancel();
  // Cancellation is reported by an exception, which keeps it apart from the empty status that
  // means no address was usable.
  EXPECT_THROW(Fetch({server_.Url(L"/status")}), Cancelled);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(FetchServerStatusTest, CancelledWhileWaiting) {
  server_.On("/silent", Reply::Silence());
  server_.On("/status", Reply::Ok(StatusJson("Up")));
  // Waits until the silent request has reached the server, so the cancel hits a fetch that is
  // already waiting for its reply and not one that has yet to start.
  std::thread canceller([&] {
    server_.WaitForRequests(1, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel_.Cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(Fetch({server_.Url(L"/silent"), server_.Url(L"/status")}), Cancelled);
  // The thread uses the fixture by reference and must end before the test does. A std::thread that
  // is destroyed while still joinable terminates the program.
  canceller.join();
  // The bound lies well below the 5-second deadline, so a timeout cannot be what ended the wait.
  // The checks after it show that cancelling does not move on to the next address or change the
  // index.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_EQ(CountRequests(server_, "/status"), 0u);
  EXPECT_EQ(preferredIndex_.load(), 0u);
}

}  // namespace
}  // namespace dl::status
