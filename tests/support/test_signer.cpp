/*
 * Creates a P-256 key pair in memory, keeps its public half as DER, and signs messages by hashing
 * them and passing the digest to CNG. The DER form is built once in the constructor, and the PEM
 * text is derived from it on request. A failing CNG call throws, so a constructed signer has a
 * usable key.
 */
#include "support/test_signer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "crypto/base64.h"
#include "crypto/sha256.h"

namespace dl::testing {

namespace {

constexpr unsigned char kP256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error(what);
}

}  // namespace

TestSigner::TestSigner() {
  Check(::BCryptOpenAlgorithmProvider(provider_.Put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  Check(::BCryptGenerateKeyPair(provider_.Get(), key_.Put(), 256, 0), "BCryptGenerateKeyPair");
  Check(::BCryptFinalizeKeyPair(key_.Get(), 0), "BCryptFinalizeKeyPair");
  // The exported blob is a header followed by the X and Y coordinates, 32 bytes each for P-256.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  ULONG size = 0;
  Check(::BCryptExportKey(key_.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof(blob), &size, 0),
        "BCryptExportKey");
  if (size != sizeof(blob)) throw std::runtime_error("unexpected public key blob size");
  // The 27 prefix bytes and the 64 coordinate bytes make up the 91-byte key; the blob's own header
  // is skipped because it is a CNG structure and not part of the DER form.
  der_.assign(reinterpret_cast<const char*>(kP256SpkiPrefix), sizeof(kP256SpkiPrefix));
  der_.append(reinterpret_cast<const char*>(blob) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
}

std::wstring TestSigner::PublicKeyPem() const { return PemFromDer(der_); }

std::string TestSigner::Sign(std::string_view message) const {
  // BCryptSignHash signs a finished digest, so the message is hashed first. For ECDSA it returns r
  // and s side by side, 32 bytes each, without DER wrapping.
  crypto::Sha256Digest digest = crypto::Sha256(message);
  std::string signature(64, '\0');
  ULONG size = 0;
  Check(::BCryptSignHash(key_.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                         reinterpret_cast<PUCHAR>(signature.data()),
                         static_cast<ULONG>(signature.size()), &size, 0),
        "BCryptSignHash");
  signature.resize(size);
  return signature;
}

std::wstring PemFromDer(std::string_view der) {
  const std::string body = crypto::Base64Encode(der);
  std::wstring pem = L"-----BEGIN PUBLIC KEY-----\n";
  // A 91-byte key encodes to 124 Base64 characters, giving one line of 64 and one of 60; substr
  // shortens the last line by itself.
  for (std::size_t i = 0; i < body.size(); i += 64) {
    const std::string line = body.substr(i, 64);
    pem.append(line.begin(), line.end());
    pem += L'\n';
  }
  pem += L"-----END PUBLIC KEY-----\n";
  return pem;
}

}  // namespace dl::testing
