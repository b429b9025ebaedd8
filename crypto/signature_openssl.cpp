// ECDSA P-256 verification through OpenSSL's libcrypto: the backend of the native
// Linux build. Keys arrive as the same 91-byte SubjectPublicKeyInfo the Windows
// build imports into CNG; signatures as the same raw r || s.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "crypto/key_backend.h"
#include "crypto/openssl_util.h"
#include "crypto/p256.h"
#include "crypto/trusted_key.h"

namespace dl::crypto {

namespace {

constexpr std::size_t kCoordinateSize = 32;
constexpr std::size_t kSignatureSize = 64;
// Everything of a P-256 SubjectPublicKeyInfo before the two coordinates.
constexpr std::string_view kSpkiPrefix{
    "\x30\x59\x30\x13\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07"
    "\x03\x42\x00\x04",
    27};

// Returns the public key of the point, or null when libcrypto refuses it.
openssl::PrivateOrPublicKey ImportPublicKey(std::string_view x, std::string_view y) {
  if (x.size() != kCoordinateSize || y.size() != kCoordinateSize || !IsP256Point(x, y)) return {};
  std::string der(kSpkiPrefix);
  der += x;
  der += y;
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  openssl::PrivateOrPublicKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
      EVP_PKEY_get_bits(key.get()) != 256) {
    return {};
  }
  return key;
}

// Returns the DER ECDSA-Sig-Value of a raw r || s signature (libcrypto verifies
// DER only); empty when r or s cannot be read.
std::string DerSignature(std::string_view raw) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  openssl::BigNumber r(BN_bin2bn(bytes, kCoordinateSize, nullptr));
  openssl::BigNumber s(BN_bin2bn(bytes + kCoordinateSize, kCoordinateSize, nullptr));
  openssl::Signature signature(ECDSA_SIG_new());
  if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1) return {};
  r.release();  // the signature owns them now
  s.release();
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(signature.get(), &der);
  if (size <= 0) return {};
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

}  // namespace

namespace backend {

bool ImportsP256PublicKey(std::string_view x, std::string_view y) noexcept {
  return static_cast<bool>(ImportPublicKey(x, y));
}

}  // namespace backend

bool VerifySignature(const TrustedKey& key, std::string_view message,
                     std::string_view signature) noexcept {
  if (signature.size() != kSignatureSize) return false;
  try {
    const openssl::PrivateOrPublicKey publicKey = ImportPublicKey(key.x, key.y);
    if (!publicKey) return false;
    const std::string der = DerSignature(signature);
    if (der.empty()) return false;
    const openssl::MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr,
                                            publicKey.get(), nullptr) != 1) {
      return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der.data()),
                            der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace dl::crypto
