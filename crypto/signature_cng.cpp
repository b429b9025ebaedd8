// ECDSA P-256 verification through CNG.
#include "crypto/trusted_key.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "core/handle.h"
#include "crypto/cng.h"
#include "crypto/key_backend.h"
#include "crypto/p256.h"
#include "crypto/sha256.h"

namespace dl::crypto {

namespace cng {

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const UniqueBcryptAlgorithm provider = [] {
    UniqueBcryptAlgorithm opened;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(opened.Put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
      opened.Reset();
    }
    return opened;
  }();
  return provider.Get();
}

}  // namespace cng

namespace {

constexpr std::size_t kCoordinateSize = 32;
constexpr std::size_t kSignatureSize = 64;

// Imports the public point as an ECCPUBLICBLOB; an empty handle when it is not a
// point of the curve or CNG refuses it. The curve check is our own because not
// every CNG implementation makes it (Wine's accepts any 64 bytes). Tries the
// pseudo-handle first and the kept provider second, because some CNG
// implementations (Wine's again) refuse the pseudo-handle for key imports.
UniqueBcryptKey ImportPublicKey(std::string_view x, std::string_view y) {
  if (!IsP256Point(x, y)) return {};
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateSize];
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kCoordinateSize};
  std::memcpy(blob, &header, sizeof(header));
  std::memcpy(blob + sizeof(header), x.data(), kCoordinateSize);
  std::memcpy(blob + sizeof(header) + kCoordinateSize, y.data(), kCoordinateSize);

  UniqueBcryptKey key;
  for (BCRYPT_ALG_HANDLE algorithm : {cng::EcdsaP256Algorithm(), cng::EcdsaP256Provider()}) {
    if (!algorithm) continue;
    if (BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Put(),
                                             blob, sizeof(blob), 0))) {
      return key;
    }
    key.Reset();
  }
  return key;
}

}  // namespace

namespace backend {

bool ImportsP256PublicKey(std::string_view x, std::string_view y) noexcept {
  try {
    return static_cast<bool>(ImportPublicKey(x, y));
  } catch (...) {
    return false;
  }
}

}  // namespace backend

bool VerifySignature(const TrustedKey& key, std::string_view message,
                     std::string_view signature) noexcept {
  if (signature.size() != kSignatureSize) return false;
  try {
    const UniqueBcryptKey handle = ImportPublicKey(key.x, key.y);
    if (!handle) return false;
    Sha256Digest digest = Sha256(message);
    auto* raw = reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data()));
    return BCRYPT_SUCCESS(::BCryptVerifySignature(handle.Get(), nullptr, digest.data(),
                                                  static_cast<ULONG>(digest.size()), raw,
                                                  static_cast<ULONG>(signature.size()), 0));
  } catch (...) {
    return false;
  }
}

}  // namespace dl::crypto
