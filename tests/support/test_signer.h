// A throw-away ECDSA P-256 key pair made with CNG, for tests that need signatures.
// The private key lives only in memory and is never written anywhere.
#pragma once

#include <string>
#include <string_view>

#include "core/handle.h"

namespace dl::testing {

// Generates a fresh key pair on construction; signs like a release publisher.
class TestSigner {
 public:
  TestSigner();

  // Returns the public key as DER SubjectPublicKeyInfo (91 bytes).
  const std::string& PublicKeyDer() const { return der_; }
  // Returns the public key as a PEM "PUBLIC KEY" block with LF line ends.
  std::wstring PublicKeyPem() const;
  // Returns the raw 64-byte r || s signature of SHA-256(message).
  std::string Sign(std::string_view message) const;

 private:
  UniqueBcryptAlgorithm provider_;
  UniqueBcryptKey key_;
  std::string der_;
};

// Returns the PEM "PUBLIC KEY" block of a DER key, 64 characters a line, LF ends.
std::wstring PemFromDer(std::string_view der);

}  // namespace dl::testing
