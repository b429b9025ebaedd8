// Release trust: the keys allowed to sign, the signed envelope that carries release
// pointers and news, and the verified release pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/trusted_key.h"

namespace dl::trust {

// Format tags of the two kinds of envelope.
inline constexpr std::wstring_view kReleaseEnvelopeFormat = L"duskmere-signed-release-v1";
inline constexpr std::wstring_view kNewsEnvelopeFormat = L"duskmere-signed-news-v1";

// Largest envelope accepted, in bytes.
inline constexpr std::size_t kMaxEnvelopeBytes = 65536;

// The keys that may sign: release keys sign pointers and news, news keys only news.
class ReleaseTrust {
 public:
  // Throws std::invalid_argument when releaseKeys is empty.
  ReleaseTrust(std::vector<crypto::TrustedKey> releaseKeys,
               std::vector<crypto::TrustedKey> newsKeys);

  // Checks an envelope and returns the signed body bytes. Throws UpdateError:
  // errorCode for malformed input, RELEASE_KEY_UNTRUSTED for an unknown key or
  // algorithm, RELEASE_SIGNATURE_INVALID for a signature that does not verify.
  std::string OpenEnvelope(std::string_view envelopeBytes, std::wstring_view expectedFormat,
                           const char* errorCode, bool includeNewsKeys) const;

  // Returns the key with exactly this keyId: release keys first, then (only when
  // includeNewsKeys) news keys; nullptr when none.
  const crypto::TrustedKey* FindKey(std::wstring_view keyId, bool includeNewsKeys) const;

  const std::vector<crypto::TrustedKey>& ReleaseKeys() const { return releaseKeys_; }
  const std::vector<crypto::TrustedKey>& NewsKeys() const { return newsKeys_; }

 private:
  std::vector<crypto::TrustedKey> releaseKeys_;
  std::vector<crypto::TrustedKey> newsKeys_;
};

// A verified, parsed release pointer.
struct ReleasePointer {
  std::wstring product;
  std::wstring channel;
  std::wstring version;
  std::int64_t sequence = 0;
  std::int64_t expiresUtc = 0;  // seconds since 1970-01-01 UTC
  std::wstring manifestSha256;
  std::int64_t manifestBytes = 0;
};

// Opens a release envelope with the release keys only and parses its body.
ReleasePointer VerifyReleasePointer(const ReleaseTrust& trust, std::string_view envelopeBytes);

// Parses a pointer body; throws UpdateError RELEASE_POINTER_INVALID.
ReleasePointer ParseReleasePointer(std::string_view bodyBytes);

// Reads a time written exactly as YYYY-MM-DDTHH:MM:SSZ; nothing for any other form.
std::optional<std::int64_t> ParseUtcSeconds(std::wstring_view text);

}  // namespace dl::trust
