// Key files of the publishing tool: PEM armour and the PKCS#8 form of an ECDSA
// P-256 private key (RFC 5208 with the EC key of RFC 5915), as other tools write it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dl::publish {

// A key file that cannot be read; the message says what is wrong with it.
class KeyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parts of a P-256 key pair, each 32 big-endian bytes.
struct P256KeyPair {
  std::string d;  // the private scalar
  std::string x;
  std::string y;
};

// Returns "-----BEGIN <label>-----", the base64 of der in lines of 64 characters and
// "-----END <label>-----", lines ended by LF; the last line has no LF when
// finalLineFeed is false.
std::string PemEncode(std::string_view label, std::string_view der, bool finalLineFeed);

// Returns the DER bytes of the first PEM block with this label; white space inside
// the base64 is ignored. Throws KeyFileError when there is no such block or its
// base64 is not canonical.
std::string PemDecode(std::string_view text, std::string_view label);

// Returns the DER SubjectPublicKeyInfo of a P-256 point (91 bytes).
std::string PublicKeyDer(std::string_view x, std::string_view y);

// Returns the DER PKCS#8 PrivateKeyInfo of the key pair (138 bytes), with the
// named curve and the public key inside, as OpenSSL writes it.
std::string EncodePkcs8(const P256KeyPair& key);

// Reads a DER PKCS#8 PrivateKeyInfo of an ECDSA P-256 key. Throws KeyFileError for
// any other structure or curve, and for a key that carries no public key.
P256KeyPair DecodePkcs8(std::string_view der);

}  // namespace dl::publish
