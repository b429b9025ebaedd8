#include "crypto/trusted_key.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <optional>

#include "core/errors.h"
#include "core/handle.h"
#include "crypto/base64.h"
#include "crypto/cng.h"
#include "crypto/p256.h"
#include "crypto/sha256.h"
#include "text/strings.h"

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

constexpr const char* kUntrusted = "RELEASE_KEY_UNTRUSTED";
constexpr const char* kNotP256 = "not a P-256 public key";

constexpr std::wstring_view kPemBegin = L"-----BEGIN PUBLIC KEY-----";
constexpr std::wstring_view kPemEnd = L"-----END PUBLIC KEY-----";
constexpr std::wstring_view kAnyPemBegin = L"-----BEGIN";

// SubjectPublicKeyInfo header for id-ecPublicKey on prime256v1 with an uncompressed
// point: everything of the 91-byte DER before the two coordinates.
constexpr unsigned char kP256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                             0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr std::size_t kSpkiSize = 91;
constexpr std::size_t kCoordinateSize = 32;
constexpr std::size_t kSignatureSize = 64;

[[noreturn]] void Untrusted(const char* message) { throw UpdateError(kUntrusted, message); }

// Returns the base64 body of a key entry: the text between the PUBLIC KEY markers
// of a PEM block, or the whole text when it holds no PEM marker at all.
std::optional<std::wstring_view> KeyBody(std::wstring_view text) {
  if (text.find(kAnyPemBegin) == std::wstring_view::npos) return text;
  const std::size_t begin = text.find(kPemBegin);
  if (begin == std::wstring_view::npos) return std::nullopt;
  const std::size_t bodyStart = begin + kPemBegin.size();
  const std::size_t end = text.find(kPemEnd, bodyStart);
  if (end == std::wstring_view::npos) return std::nullopt;
  return text.substr(bodyStart, end - bodyStart);
}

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

TrustedKey ParseTrustedKey(std::wstring_view text) {
  const std::optional<std::wstring_view> body = KeyBody(text);
  if (!body) Untrusted(kNotP256);
  std::wstring compact;
  for (const wchar_t unit : *body) {
    if (!text::IsSpace(unit)) compact.push_back(unit);
  }
  std::optional<std::string> der = Base64Decode(compact);
  if (!der) Untrusted(kNotP256);
  if (der->size() != kSpkiSize ||
      std::memcmp(der->data(), kP256SpkiPrefix, sizeof(kP256SpkiPrefix)) != 0) {
    Untrusted("release keys must be NIST P-256");
  }

  TrustedKey key;
  key.der = std::move(*der);
  key.x = key.der.substr(sizeof(kP256SpkiPrefix), kCoordinateSize);
  key.y = key.der.substr(sizeof(kP256SpkiPrefix) + kCoordinateSize, kCoordinateSize);
  if (!ImportPublicKey(key.x, key.y)) Untrusted(kNotP256);
  const Sha256Digest digest = Sha256(key.der);
  key.keyId = text::HexLowerWide(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size() / 2));
  return key;
}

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
