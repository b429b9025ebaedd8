// Signs feed bodies into news envelopes as a publisher does, with the test key pair.
#pragma once

#include <string>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/trusted_key.h"
#include "json/writer.h"
#include "support/test_signer.h"
#include "text/encoding.h"

namespace dl::testing {

// Returns an envelope as a publisher writes it, around any body and signature.
inline std::string EnvelopeOf(const TestSigner& signer, const std::string& body,
                              const std::string& signature, std::wstring_view format) {
  const crypto::TrustedKey key = crypto::ParseTrustedKey(signer.PublicKeyPem());
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", format);
  writer.WriteString(L"algorithm", L"ECDSA-P256-SHA256");
  writer.WriteString(L"keyId", key.keyId);
  writer.WriteString(L"body", text::Utf8ToUtf16OrThrow(crypto::Base64Encode(body)));
  writer.WriteString(L"signature", text::Utf8ToUtf16OrThrow(crypto::Base64Encode(signature)));
  writer.EndObject();
  return writer.Finish();
}

// Returns the body signed by the signer in an envelope.
inline std::string Envelope(const TestSigner& signer, const std::string& body,
                            std::wstring_view format = L"duskmere-signed-news-v1") {
  return EnvelopeOf(signer, body, signer.Sign(body), format);
}

}  // namespace dl::testing
