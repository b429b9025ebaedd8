// The signing key on OpenSSL's libcrypto (the native Linux build), and key files
// readable by their owner alone.
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/wipe.h"
#include "crypto/openssl_util.h"
#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/signing_backend.h"
#include "tools/publish/signing_key.h"

namespace dl::publish {

namespace {

constexpr std::size_t kScalarSize = 32;
// The uncompressed point form: a 04 byte and two 32-byte coordinates, 65 bytes in all.
constexpr std::size_t kPointSize = 1 + 2 * kScalarSize;  // 04 || x || y

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed");
}

// One deleter serves both the builder and the parameter array made from it; the overload is picked
// by pointer type.
struct ParamsFree {
  void operator()(OSSL_PARAM_BLD* p) const noexcept { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const noexcept { OSSL_PARAM_free(p); }
};

}  // namespace

namespace backend {

struct KeyHandle {
  crypto::openssl::PrivateOrPublicKey key;
};

// Placed after the full definition of KeyHandle, which delete needs.
void KeyHandleFree::operator()(KeyHandle* key) const noexcept { delete key; }

// Reads the public point as one octet string and the scalar as a big number, then cuts both into
// 32-byte fields. GenerateKey also uses it to obtain the new key's point.
P256KeyPair ExportKey(const KeyHandle& key) {
  unsigned char point[kPointSize];
  std::size_t pointSize = 0;
  // A compressed point would be 33 bytes starting with 02 or 03; the length and first-byte checks
  // reject it, because the cuts below rely on x at offset 1 and y at offset 33.
  if (EVP_PKEY_get_octet_string_param(key.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                      &pointSize) != 1 ||
      pointSize != kPointSize || point[0] != 0x04) {
    Fail("reading the public point");
  }
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key.key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) {
    Fail("reading the private scalar");
  }
  // With a null pointer passed in, OpenSSL allocates the number and the caller must free it, which
  // this owner does.
  const crypto::openssl::BigNumber scalar(raw);
  P256KeyPair pair;
  pair.d.assign(kScalarSize, '\0');
  // The padded form keeps the width fixed: a scalar that fits in 31 bytes gets a leading zero
  // byte, where BN_bn2bin would write only 31.
  if (BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char*>(pair.d.data()), kScalarSize) !=
      static_cast<int>(kScalarSize)) {
    Wipe(pair.d);
    Fail("reading the private scalar");
  }
  pair.x.assign(reinterpret_cast<const char*>(point) + 1, kScalarSize);
  pair.y.assign(reinterpret_cast<const char*>(point) + 1 + kScalarSize, kScalarSize);
  return pair;
}

Key GenerateKey(std::string& x, std::string& y) {
  Key key(new KeyHandle);
  key->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key->key) Fail("EVP_PKEY_Q_keygen(P-256)");
  P256KeyPair pair = ExportKey(*key);
  // Only the point is wanted here, so the exported scalar is wiped at once.
  Wipe(pair.d);
  x = pair.x;
  y = pair.y;
  return key;
}

// Builds the key from named parameters: group, private scalar and public point. Null is returned
// when a step fails, and the caller reports it; whether scalar and point belong together is left
// to the probe signature in SigningKey::FromPkcs8.
Key ImportKey(const P256KeyPair& pair) {
  std::string point = "\x04" + pair.x + pair.y;
  const crypto::openssl::BigNumber scalar(BN_secure_new());
  if (!scalar || !BN_bin2bn(reinterpret_cast<const unsigned char*>(pair.d.data()),
                            static_cast<int>(pair.d.size()), scalar.get())) {
    return {};
  }
  // The builder keeps pointers to the scalar and the point, not copies, so both must stay alive
  // and unchanged until OSSL_PARAM_BLD_to_param has run. prime256v1 is OpenSSL's name for P-256.
  const std::unique_ptr<OSSL_PARAM_BLD, ParamsFree> builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return {};
  }
  const std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
  const crypto::openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return {};
  }
  Key key(new KeyHandle);
  key->key.reset(raw);
  return key;
}

// Signs the digest as it is, without hashing again, then turns OpenSSL's DER signature into the
// fixed 64-byte form that the CNG backend also returns.
std::string SignDigest(const KeyHandle& key, const crypto::Sha256Digest& digest) {
  const crypto::openssl::KeyContext context(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.key.get(), nullptr));
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), crypto::openssl::Sha256Md()) != 1) {
    Fail("EVP_PKEY_sign_init");
  }
  // A P-256 signature takes at most 72 bytes of DER: 2 for the sequence, and for each number 2 of
  // header, 32 of value and 1 leading zero.
  unsigned char der[80];
  // Goes in as the buffer's capacity and comes back as the length actually written.
  std::size_t derSize = sizeof(der);
  if (EVP_PKEY_sign(context.get(), der, &derSize, digest.data(), digest.size()) != 1) {
    Fail("EVP_PKEY_sign");
  }
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate cursor.
  const unsigned char* cursor = der;
  const crypto::openssl::Signature signature(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSize)));
  if (!signature) Fail("reading the signature");
  // The launcher takes the raw r || s form, each half 32 big-endian bytes.
  std::string raw(2 * kScalarSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // DER drops leading zeros, so r or s may be shorter than 32 bytes; padding puts them back and
  // keeps s at offset 32. The get0 pointers still belong to signature and are not freed here.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, kScalarSize) !=
          static_cast<int>(kScalarSize) ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + kScalarSize, kScalarSize) !=
          static_cast<int>(kScalarSize)) {
    Fail("writing the signature");
  }
  return raw;
}

}  // namespace backend

void WriteNewKeyFile(const std::wstring& path, std::string_view text, bool privateKey) {
  fs::CreateDirectories(fs::Parent(fs::FullPath(path)));
  std::string native = text::Utf16ToUtf8(path);
  // Paths may come with Windows separators, which open would treat as ordinary characters of a
  // file name.
  std::replace(native.begin(), native.end(), '\\', '/');
  const mode_t mode = privateKey ? 0600 : 0644;
  // O_EXCL makes the existence test and the creation one step, and it also refuses a symbolic link
  // at that path. The mode applies from creation, so a private key file is never open to group or
  // others.
  const int descriptor = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    if (error == EEXIST) {
      throw fs::IoError("'" + native + "' already exists; keys are never overwritten",
                        static_cast<std::uint32_t>(error));
    }
    throw fs::IoError("create '" + native + "' failed (" + std::strerror(error) + ")",
                      static_cast<std::uint32_t>(error));
  }
  const fs::File file(descriptor);
  // The umask may have taken bits away, never added any; set the mode exactly.
  if (::fchmod(file.Get(), mode) != 0) {
    throw fs::IoError("chmod '" + native + "' failed", static_cast<std::uint32_t>(errno));
  }
  // Written only after the mode is final. For example, a umask of 077 creates a public key file as
  // 0600, and fchmod has by now made it 0644.
  fs::WriteAll(file, text);
  fs::Flush(file);
}

}  // namespace dl::publish
