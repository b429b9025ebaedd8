// PerformRequest and CallAccountApi over TLS against the HTTPS servers of the test
// nginx: a certificate from the test CA is accepted; an untrusted, mismatched or
// expired one fails before the request (and a password in it) is sent, so fail-over
// may go on; redirects are returned, not followed; TLS 1.0 and 1.1 are refused.
#include <gtest/gtest.h>

#include <string>

#include "net/account_api.h"
#include "net/http_client.h"
#include "support/test_tls.h"

namespace dl::net {
namespace {

constexpr char kLoginBody[] = R"({"loginName":"alice","password":"correct horse"})";

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = dl::testing::FindTestTls(DL_TEST_NGINX_STATE);
    if (!tls_) {
      GTEST_SKIP() << "no test nginx with HTTPS is running under Wine (tools/test.sh starts "
                      "one with tools/nginx-test.sh start build/win/nginx)";
    }
  }

  HttpResponse Perform(const std::string& server, std::wstring_view path,
                       std::wstring method = L"GET", std::string body = {}) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = tls_->Origin(server) + std::wstring(path);
    request.body = std::move(body);
    request.timeoutMs = 5000;
    return PerformRequest(session_, request, cancel_);
  }

  std::optional<dl::testing::TestTls> tls_;
  HttpSession session_ = OpenHttpSession();
  sources::CancelToken cancel_;
};

TEST_F(HttpsTest, CertificateOfTheTrustedCaIsAccepted) {
  for (const std::string server : {"good", "tls12"}) {
    SCOPED_TRACE(server);
    const HttpResponse response = Perform(server, L"/v1/status");
    ASSERT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("duskmere-server-status-v1"), std::string::npos);
  }
}

TEST_F(HttpsTest, CertificateFailuresEndBeforeTheRequestIsSent) {
  for (const std::string server : {"untrusted", "wronghost", "expired"}) {
    SCOPED_TRACE(server);
    const HttpResponse response = Perform(server, L"/v1/auth/login", L"POST", kLoginBody);
    EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.requestSent);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST_F(HttpsTest, SignInFailsOverPastAServerWithABadCertificate) {
  // The sign-in was never sent to the first host, so trying the second one cannot
  // sign in twice.
  for (const std::string bad : {"untrusted", "wronghost", "expired"}) {
    SCOPED_TRACE(bad);
    ApiEndpoints endpoints({tls_->Origin(bad), tls_->Origin("good")});
    const HttpResponse response = CallAccountApi(session_, endpoints, L"POST", L"/v1/auth/login",
                                                 std::nullopt, kLoginBody, cancel_, 5000);
    ASSERT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("at.tls-test"), std::string::npos);
    EXPECT_EQ(endpoints.PreferredIndex(), 1u);
  }
}

TEST_F(HttpsTest, BearerRequestOverTls) {
  ApiEndpoints endpoints({tls_->Origin("good")});
  const HttpResponse response = CallAccountApi(session_, endpoints, L"GET", L"/v1/auth/session",
                                               "at.tls-test", {}, cancel_, 5000);
  ASSERT_EQ(response.outcome, HttpOutcome::Answered);
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("tls-user"), std::string::npos);
}

TEST_F(HttpsTest, RedirectsAreReturnedNotFollowed) {
  for (const std::wstring path : {L"/to-http/v1/status", L"/to-https/v1/status"}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const HttpResponse response = Perform("good", path);
    ASSERT_EQ(response.outcome, HttpOutcome::Answered);
    EXPECT_EQ(response.status, 302);
  }
}

TEST_F(HttpsTest, ServerWithOnlyTls10And11IsRefused) {
  const HttpResponse response = Perform("tls11", L"/v1/status");
  EXPECT_EQ(response.outcome, HttpOutcome::NetworkFailure);
  EXPECT_FALSE(response.requestSent);
  // The server itself works: a session at the system's defaults reaches it.
  EXPECT_EQ(dl::testing::DefaultSettingsGet(tls_->Origin("tls11") + L"/v1/status"), 200);
}

}  // namespace
}  // namespace dl::net
