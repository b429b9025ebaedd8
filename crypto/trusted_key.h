// Release and news keys: parsing PEM public keys into trusted keys, and ECDSA
// P-256 (SHA-256) signature verification (CNG on Windows, libcrypto elsewhere).
// Nothing here signs.
#pragma once

#include <string>
#include <string_view>

namespace dl::crypto {

// One trusted ECDSA P-256 public key.
struct TrustedKey {
  // Lower-case hex of the first 16 bytes of SHA-256(der): 32 characters.
  std::wstring keyId;
  // The DER SubjectPublicKeyInfo, 91 bytes.
  std::string der;
  // The public point's coordinates, 32 bytes each, big-endian.
  std::string x;
  std::string y;
};

// Parses a key entry (a PEM "PUBLIC KEY" block or its bare base64 body). Throws
// UpdateError RELEASE_KEY_UNTRUSTED with "not a P-256 public key" (bad markers,
// bad base64, a point CNG refuses) or "release keys must be NIST P-256" (any
// other key type or encoding).
TrustedKey ParseTrustedKey(std::wstring_view text);

// Returns whether the signature (raw r || s, exactly 64 bytes) is a valid ECDSA
// P-256 signature of SHA-256(message) by the key. Never throws.
bool VerifySignature(const TrustedKey& key, std::string_view message,
                     std::string_view signature) noexcept;

}  // namespace dl::crypto
