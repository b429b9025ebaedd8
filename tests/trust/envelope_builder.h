// Builds signed envelopes and pointer bodies for the trust tests.
#pragma once

#include <string>

#include "crypto/base64.h"
#include "support/test_signer.h"
#include "text/encoding.h"

namespace dl::trust::testing {

// Puts the parts together without checking them, so a test can pair a body with a wrong signature,
// key id or algorithm. Body and signature are raw bytes here and are Base64-encoded on the way in.
inline std::string Envelope(const std::string& body, const std::string& signature,
                            const std::wstring& keyId,
                            const std::string& format = "duskmere-signed-release-v1",
                            const std::string& algorithm = "ECDSA-P256-SHA256") {
  return R"({"format":")" + format + R"(","algorithm":")" + algorithm + R"(","keyId":")" +
         text::Utf16ToUtf8(keyId) + R"(","body":")" + crypto::Base64Encode(body) +
         R"(","signature":")" + crypto::Base64Encode(signature) + R"("})";
}

// A body that passes every check. VerifyReleasePointerParsesTheBody repeats these values, so
// change both together.
inline std::string PointerBody() {
  return R"({"format":"duskmere-release-pointer-v1","expiresUtc":"2030-01-01T00:00:00Z",)"
         R"("product":"game","channel":"live","version":"1.0.0","sequence":3,)"
         R"("manifestSha256":")" +
         std::string(64, 'c') + R"(","manifestBytes":1234})";
}

}  // namespace dl::trust::testing
