#include "tools/publish/signing_key.h"

#include <vector>

#include "core/errors.h"
#include "core/wipe.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/signing_backend.h"

namespace dl::publish {

namespace {

// Largest key file read: a PEM key is a few hundred bytes.
constexpr std::uint64_t kMaxKeyFileBytes = 65536;

// Returns the public key of a point through the launcher's own key reader, so a
// key that the launcher would refuse is refused here too.
crypto::TrustedKey TrustedKeyOf(std::string_view x, std::string_view y) {
  const std::string pem = PemEncode("PUBLIC KEY", PublicKeyDer(x, y), false);
  return crypto::ParseTrustedKey(text::Utf8ToUtf16OrThrow(pem));
}

std::string ReadKeyFileText(const std::wstring& path) {
  // Read errors become KeyFileError, so callers handle a missing file and a malformed one alike.
  try {
    return fs::ReadFile(path, kMaxKeyFileBytes);
  } catch (const fs::IoError& error) {
    throw KeyFileError("cannot read the key file '" + text::Utf16ToUtf8(path) +
                       "': " + error.what());
  }
}

}  // namespace

SigningKey SigningKey::Generate() {
  SigningKey key;
  std::string x, y;
  key.key_ = backend::GenerateKey(x, y);
  key.public_ = TrustedKeyOf(x, y);
  return key;
}

SigningKey SigningKey::FromPkcs8(std::string_view der) {
  P256KeyPair pair = DecodePkcs8(der);
  SigningKey key;
  try {
    key.public_ = TrustedKeyOf(pair.x, pair.y);
  } catch (const UpdateError&) {
    Wipe(pair.d);
    throw KeyFileError("the public key inside the private key file is not a P-256 point");
  }
  key.key_ = backend::ImportKey(pair);
  Wipe(pair.d);
  if (!key.key_) throw KeyFileError("the crypto library refuses the private key");
  // Some crypto libraries import a private scalar and a public point that do not
  // belong together; a signature that the public key verifies proves they do.
  static constexpr std::string_view kProbe = "quillfen-publish key pair check";
  if (!crypto::VerifySignature(key.public_, kProbe, key.Sign(kProbe))) {
    throw KeyFileError("the private key does not match the public key stored with it");
  }
  return key;
}

SigningKey SigningKey::ReadPrivateKeyFile(const std::wstring& path) {
  // Stays outside the try block because its message already names the path, which the handler
  // below would add a second time.
  std::string text = ReadKeyFileText(path);
  // Declared before the try block so that the handler can still wipe it.
  std::string der;
  try {
    der = PemDecode(text, "PRIVATE KEY");
    Wipe(text);
    SigningKey key = FromPkcs8(der);
    Wipe(der);
    return key;
  } catch (const KeyFileError& error) {
    Wipe(text);
    Wipe(der);
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "': " + error.what());
  }
}

std::string SigningKey::Sign(std::string_view message) const {
  return backend::SignDigest(*key_, crypto::Sha256(message));
}

std::string SigningKey::PublicKeyPem() const { return PemEncode("PUBLIC KEY", public_.der, false); }

std::string SigningKey::PrivateKeyPem() const {
  P256KeyPair pair = backend::ExportKey(*key_);
  std::string der = EncodePkcs8(pair);
  Wipe(pair.d);
  std::string pem = PemEncode("PRIVATE KEY", der, true);
  Wipe(der);
  return pem;
}

crypto::TrustedKey ReadPublicKeyFile(const std::wstring& path) {
  const std::string text = ReadKeyFileText(path);
  // Converted with a result to test instead of OrThrow, so that a binary file gets a message with
  // its path.
  const text::DecodeResult decoded = text::Utf8ToUtf16(text);
  if (!decoded.ok) {
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "' is not a UTF-8 text file");
  }
  try {
    return crypto::ParseTrustedKey(decoded.text);
  } catch (const UpdateError& error) {
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "' is not a P-256 public key file (" +
                       error.what() + ")");
  }
}

}  // namespace dl::publish
