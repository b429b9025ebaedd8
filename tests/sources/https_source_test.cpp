// HttpSource over TLS against the HTTPS servers of the test nginx: a certificate
// from the test CA is accepted; an untrusted, mismatched or expired one, a redirect
// from https to http and a server that only speaks TLS 1.0 or 1.1 are refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "sources/http_source.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"

namespace dl::sources {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class HttpsSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = dl::testing::FindTestTls(DL_TEST_NGINX_STATE);
    if (!tls_) {
      GTEST_SKIP() << "no test nginx with HTTPS is running under Wine (tools/test.sh starts "
                      "one with tools/nginx-test.sh start build/win/nginx)";
    }
    name_ = L"tls-" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
    dl::testing::WriteTestFile(tls_->root + L"\\" + name_, kContent);
  }
  void TearDown() override {
    if (!tls_) return;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(tls_->root + L"\\" + name_), ignored);
  }

  // Fetches the test file from the named server under the given path prefix.
  std::string Fetch(const std::string& server, const std::wstring& prefix = L"") {
    HttpSource source(tls_->Origin(server) + L"/" + prefix, 5000, 5000);
    return source.Fetch(name_, 1024, cancel_);
  }
  // Returns the error of a fetch that must fail, or "fetched" when it did not.
  std::string FetchError(const std::string& server, const std::wstring& prefix = L"") {
    try {
      Fetch(server, prefix);
    } catch (const UpdateError& error) {
      return error.what();
    }
    return "fetched";
  }
  std::string Url(const std::string& server, const std::wstring& prefix = L"") const {
    return Narrow(tls_->Origin(server) + L"/" + prefix + name_);
  }

  static constexpr const char* kContent = "chunk bytes served over TLS";
  std::optional<dl::testing::TestTls> tls_;
  std::wstring name_;
  CancelToken cancel_;
};

TEST_F(HttpsSourceTest, CertificateOfTheTrustedCaIsAccepted) {
  EXPECT_EQ(Fetch("good"), kContent);
  EXPECT_EQ(Fetch("tls12"), kContent);
}

TEST_F(HttpsSourceTest, CertificateFailuresAreUnavailable) {
  for (const std::string server : {"untrusted", "wronghost", "expired"}) {
    SCOPED_TRACE(server);
    const std::string error = FetchError(server);
    // Wine reports every certificate failure as a secure channel error (12157);
    // Windows reports 12175. Either way the source gives up.
    EXPECT_EQ(error.rfind("SOURCE_UNAVAILABLE: GET " + Url(server) + " failed (Win32 121", 0), 0u)
        << error;
  }
}

TEST_F(HttpsSourceTest, RedirectFromHttpsToHttpIsRefused) {
  // The plain server holds the same file: following the redirect would succeed.
  const std::string error = FetchError("good", L"to-http/");
  EXPECT_EQ(error.rfind("SOURCE_UNAVAILABLE: GET " + Url("good", L"to-http/"), 0), 0u) << error;
  // A redirect that stays on https is followed.
  EXPECT_EQ(Fetch("good", L"to-https/"), kContent);
}

TEST_F(HttpsSourceTest, ServerWithOnlyTls10And11IsRefused) {
  const std::string error = FetchError("tls11");
  EXPECT_EQ(error.rfind("SOURCE_UNAVAILABLE: GET " + Url("tls11") + " failed (Win32 ", 0), 0u)
      << error;
  // The server itself works: a session at the system's defaults reaches it.
  EXPECT_EQ(dl::testing::DefaultSettingsGet(tls_->Origin("tls11") + L"/" + name_), 200);
}

}  // namespace
}  // namespace dl::sources
