// The publisher's ECDSA P-256 signing key, held by the platform's crypto library
// (CNG on Windows, libcrypto in the native Linux build). The private scalar leaves
// it only to be written into the key file the user asked for.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "crypto/trusted_key.h"

namespace dl::publish {

namespace backend {
struct KeyHandle;  // the platform's key object
struct KeyHandleFree {
  void operator()(KeyHandle* key) const noexcept;
};
}  // namespace backend

class SigningKey {
 public:
  // Returns a fresh key pair from the system's random generator.
  static SigningKey Generate();
  // Returns the key of a DER PKCS#8 private key. Throws KeyFileError for a key of
  // another kind or one whose public key does not belong to its private scalar.
  static SigningKey FromPkcs8(std::string_view der);
  // Reads a PEM PKCS#8 ("PRIVATE KEY") file; throws KeyFileError naming the file.
  static SigningKey ReadPrivateKeyFile(const std::wstring& path);

  // Returns the raw 64-byte r || s signature of SHA-256(message).
  std::string Sign(std::string_view message) const;
  // Returns the public key as the launcher trusts it (keyId, DER, point).
  const crypto::TrustedKey& PublicKey() const { return public_; }
  // Returns the public key as a PEM SubjectPublicKeyInfo text of 177 characters
  // (no final line feed), the form launcher.json and the build settings take.
  std::string PublicKeyPem() const;
  // Returns the private key as a PEM PKCS#8 text. The caller wipes it after use.
  std::string PrivateKeyPem() const;

 private:
  SigningKey() = default;
  std::unique_ptr<backend::KeyHandle, backend::KeyHandleFree> key_;
  crypto::TrustedKey public_;
};

// Reads a PEM public key file into a trusted key; throws KeyFileError naming the
// file when it cannot be read or is not a P-256 public key.
crypto::TrustedKey ReadPublicKeyFile(const std::wstring& path);

// Writes a new key file that must not exist yet (keys are never overwritten). The
// private key file is readable by the current user only. Throws IoError.
void WriteNewKeyFile(const std::wstring& path, std::string_view text, bool privateKey);

}  // namespace dl::publish
