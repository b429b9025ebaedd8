#include "trust/release_trust.h"

#include <stdexcept>
#include <utility>

#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "release/release_id.h"
#include "text/encoding.h"
#include "text/time.h"

namespace dl::trust {

namespace {

constexpr char kKeyUntrusted[] = "RELEASE_KEY_UNTRUSTED";
constexpr char kPointerInvalid[] = "RELEASE_POINTER_INVALID";
constexpr std::wstring_view kSignatureAlgorithm = L"ECDSA-P256-SHA256";
constexpr std::wstring_view kPointerFormat = L"duskmere-release-pointer-v1";
constexpr std::int64_t kMaxManifestBytes = 67108864;

// Envelopes, pointer bodies and news are flat documents: depth 4 is plenty and
// bounds what a hostile server can make the reader do.
constexpr json::ParseOptions kFlatDocument{4, false, false};

// Returns the decoded bytes of a base64 string member; body and signature share
// this rule: missing is the accessor's message, anything else unusable is
// "envelope is malformed".
std::string RequireBase64(const json::Value& envelope, std::wstring_view name,
                          const char* errorCode) {
  const json::Value& field = json::RequireField(errorCode, envelope, name);
  if (field.type != json::ValueType::String || field.hasLoneSurrogate) {
    throw UpdateError(errorCode, "envelope is malformed");
  }
  std::optional<std::string> bytes = crypto::Base64Decode(field.text);
  if (!bytes) throw UpdateError(errorCode, "envelope is malformed");
  return std::move(*bytes);
}

bool IsDigits(std::wstring_view text) {
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

int Number(std::wstring_view digits) {
  int value = 0;
  for (wchar_t c : digits) value = value * 10 + (c - L'0');
  return value;
}

}  // namespace

ReleaseTrust::ReleaseTrust(std::vector<crypto::TrustedKey> releaseKeys,
                           std::vector<crypto::TrustedKey> newsKeys)
    : releaseKeys_(std::move(releaseKeys)), newsKeys_(std::move(newsKeys)) {
  if (releaseKeys_.empty()) {
    throw std::invalid_argument("at least one trusted release key is required");
  }
}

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
  if (envelopeBytes.size() > kMaxEnvelopeBytes) {
    throw UpdateError(errorCode, "envelope larger than 64 KiB");
  }
  json::Value envelope;
  try {
    envelope = json::Parse(envelopeBytes, kFlatDocument);
  } catch (const json::SyntaxError&) {
    throw UpdateError(errorCode, "envelope is malformed");
  }
  if (json::RequireString(errorCode, envelope, L"format") != expectedFormat) {
    throw UpdateError(errorCode, "unknown envelope format");
  }
  if (json::RequireString(errorCode, envelope, L"algorithm") != kSignatureAlgorithm) {
    throw UpdateError(kKeyUntrusted, "unsupported signature algorithm");
  }
  const std::wstring keyId = json::RequireString(errorCode, envelope, L"keyId");
  const std::string body = RequireBase64(envelope, L"body", errorCode);
  const std::string signature = RequireBase64(envelope, L"signature", errorCode);

  const crypto::TrustedKey* key = FindKey(keyId, includeNewsKeys);
  if (key == nullptr) {
    throw UpdateError(kKeyUntrusted, "key '" + text::Utf16ToUtf8(keyId) + "' is not trusted");
  }
  if (!crypto::VerifySignature(*key, body, signature)) {
    throw UpdateError("RELEASE_SIGNATURE_INVALID", "the release signature does not verify");
  }
  return body;
}

ReleasePointer VerifyReleasePointer(const ReleaseTrust& trust, std::string_view envelopeBytes) {
  return ParseReleasePointer(
      trust.OpenEnvelope(envelopeBytes, kReleaseEnvelopeFormat, kPointerInvalid, false));
}

std::optional<std::int64_t> ParseUtcSeconds(std::wstring_view text) {
  if (text.size() != 20 || text[4] != L'-' || text[7] != L'-' || text[10] != L'T' ||
      text[13] != L':' || text[16] != L':' || text[19] != L'Z') {
    return std::nullopt;
  }
  const std::wstring_view fields[] = {text.substr(0, 4),  text.substr(5, 2),  text.substr(8, 2),
                                      text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
  for (std::wstring_view field : fields) {
    if (!IsDigits(field)) return std::nullopt;
  }
  const int year = Number(fields[0]), month = Number(fields[1]), day = Number(fields[2]);
  const int hour = Number(fields[3]), minute = Number(fields[4]), second = Number(fields[5]);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > text::DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return text::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

ReleasePointer ParseReleasePointer(std::string_view bodyBytes) {
  json::Value body;
  try {
    body = json::Parse(bodyBytes, kFlatDocument);
  } catch (const json::SyntaxError&) {
    throw UpdateError(kPointerInvalid, "pointer body is malformed");
  }
  if (json::RequireString(kPointerInvalid, body, L"format") != kPointerFormat) {
    throw UpdateError(kPointerInvalid, "unknown pointer format");
  }
  ReleasePointer pointer;
  const std::optional<std::int64_t> expires =
      ParseUtcSeconds(json::RequireString(kPointerInvalid, body, L"expiresUtc"));
  if (!expires) throw UpdateError(kPointerInvalid, "pointer body is malformed");
  pointer.expiresUtc = *expires;

  for (auto [name, target] : {std::pair{L"product", &pointer.product},
                              std::pair{L"channel", &pointer.channel}}) {
    *target = json::RequireString(kPointerInvalid, body, name);
    if (!release::IsReleaseId(*target)) {
      throw UpdateError(kPointerInvalid,
                        "'" + text::Utf16ToUtf8(name) + "' is not a valid id");
    }
  }
  pointer.version = json::RequireString(kPointerInvalid, body, L"version");
  pointer.sequence = json::RequireInteger(kPointerInvalid, body, L"sequence");
  pointer.manifestSha256 = json::RequireString(kPointerInvalid, body, L"manifestSha256");
  pointer.manifestBytes = json::RequireInteger(kPointerInvalid, body, L"manifestBytes");
  if (pointer.sequence <= 0 || !crypto::IsSha256Hex(pointer.manifestSha256) ||
      pointer.manifestBytes < 1 || pointer.manifestBytes > kMaxManifestBytes) {
    throw UpdateError(kPointerInvalid, "pointer field out of range");
  }
  return pointer;
}

}  // namespace dl::trust
