#include "crypto/trusted_key.h"

#include <cstring>
#include <optional>

#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/key_backend.h"
#include "crypto/p256.h"
#include "crypto/sha256.h"
#include "text/strings.h"

namespace dl::crypto {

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
  // The curve check is our own because not every backend makes it (Wine's CNG
  // accepts any 64 bytes).
  if (!IsP256Point(key.x, key.y) || !backend::ImportsP256PublicKey(key.x, key.y)) {
    Untrusted(kNotP256);
  }
  const Sha256Digest digest = Sha256(key.der);
  key.keyId = text::HexLowerWide(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size() / 2));
  return key;
}

}  // namespace dl::crypto
