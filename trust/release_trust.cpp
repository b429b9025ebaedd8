/*
 * Turns the bytes of a signed envelope into a body that a trusted key has signed. OpenEnvelope
 * limits the size, parses the JSON, checks format and algorithm, decodes the body and signature,
 * finds the key by its id and verifies last; the body leaves only after that. VerifyReleasePointer
 * chains this to ParseReleasePointer. The key lists are filled at construction and only read
 * afterwards.
 */
#include "trust/release_trust.h"

#include <stdexcept>
#include <utility>

#include "core/errors.h"
#include "crypto/base64.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "text/encoding.h"

namespace dl::trust {

namespace {

constexpr char kKeyUntrusted[] = "RELEASE_KEY_UNTRUSTED";
constexpr char kPointerInvalid[] = "RELEASE_POINTER_INVALID";
constexpr std::wstring_view kSignatureAlgorithm = L"ECDSA-P256-SHA256";

// Envelopes are flat documents: depth 4 is plenty and bounds what a hostile server
// can make the reader do.
constexpr json::ParseOptions kEnvelopeOptions{4, false, false};

// Returns the decoded bytes of a base64 string member; body and signature share
// this rule: missing is the accessor's message, anything else unusable is
// "envelope is malformed".
std::string RequireBase64(const json::Value& envelope, std::wstring_view name,
                          const char* errorCode) {
  const json::Value& field = json::RequireField(errorCode, envelope, name);
  // The surrogate test comes before ToUtf16, so the decoder is given only well-formed text.
  if (field.type() != json::ValueType::String || field.hasLoneSurrogate()) {
    throw UpdateError(errorCode, "envelope is malformed");
  }
  std::optional<std::string> bytes = crypto::Base64Decode(field.text().ToUtf16());
  if (!bytes) throw UpdateError(errorCode, "envelope is malformed");
  return std::move(*bytes);
}

}  // namespace

ReleaseTrust::ReleaseTrust(std::vector<crypto::TrustedKey> releaseKeys,
                           std::vector<crypto::TrustedKey> newsKeys)
    : releaseKeys_(std::move(releaseKeys)), newsKeys_(std::move(newsKeys)) {
  // Tests the member, because the parameter has already been moved from. An empty news list is
  // allowed.
  if (releaseKeys_.empty()) {
    throw std::invalid_argument("at least one trusted release key is required");
  }
}

// The pointer leads into this object's own vectors, so it must not outlive the ReleaseTrust. If an
// id appears twice, the first match wins, and a release key hides a news key with the same id.
const crypto::TrustedKey* ReleaseTrust::FindKey(std::wstring_view keyId,
                                                bool includeNewsKeys) const {
  for (const crypto::TrustedKey& key : releaseKeys_) {
    if (key.keyId == keyId) return &key;
  }
  if (includeNewsKeys) {
    for (const crypto::TrustedKey& key : newsKeys_) {
      if (key.keyId == keyId) return &key;
    }
  }
  return nullptr;
}

std::string ReleaseTrust::OpenEnvelope(std::string_view envelopeBytes,
                                       std::wstring_view expectedFormat, const char* errorCode,
                                       bool includeNewsKeys) const {
  // Checked before parsing, so an oversized input costs no parsing work. Exactly 65536 bytes still
  // pass.
  if (envelopeBytes.size() > kMaxEnvelopeBytes) {
    throw UpdateError(errorCode, "envelope larger than 64 KiB");
  }
  json::Document document;
  try {
    document = json::Parse(envelopeBytes, kEnvelopeOptions);
  } catch (const json::SyntaxError&) {
    throw UpdateError(errorCode, "envelope is malformed");
  }
  const json::Value& envelope = document.root();
  if (json::RequireString(errorCode, envelope, L"format") != expectedFormat) {
    throw UpdateError(errorCode, "unknown envelope format");
  }
  // A wrong algorithm is reported as a trust failure and not under the caller's errorCode, which
  // covers malformed input.
  if (json::RequireString(errorCode, envelope, L"algorithm") != kSignatureAlgorithm) {
    throw UpdateError(kKeyUntrusted, "unsupported signature algorithm");
  }
  const std::wstring keyId = json::RequireString(errorCode, envelope, L"keyId");
  std::string body = RequireBase64(envelope, L"body", errorCode);
  const std::string signature = RequireBase64(envelope, L"signature", errorCode);

  const crypto::TrustedKey* key = FindKey(keyId, includeNewsKeys);
  if (key == nullptr) {
    throw UpdateError(kKeyUntrusted, "key '" + text::Utf16ToUtf8(keyId) + "' is not trusted");
  }
  // The signature covers the decoded body bytes, not the base64 text or the other envelope fields.
  // The body is therefore returned byte for byte as verified, never rebuilt.
  if (!crypto::VerifySignature(*key, body, signature)) {
    throw UpdateError("RELEASE_SIGNATURE_INVALID", "the release signature does not verify");
  }
  return body;
}

// The false keeps news keys out, so a news key cannot sign a release pointer.
ReleasePointer VerifyReleasePointer(const ReleaseTrust& trust, std::string_view envelopeBytes) {
  return ParseReleasePointer(
      trust.OpenEnvelope(envelopeBytes, kReleaseEnvelopeFormat, kPointerInvalid, false));
}

}  // namespace dl::trust
