/*
 * Converts P-256 keys between raw 32-byte numbers, DER and PEM text. Reading goes from PemDecode
 * to DecodePkcs8, which opens the outer structure and passes the inner one to DecodeEcPrivateKey;
 * writing goes from EncodePkcs8 or PublicKeyDer to PemEncode. DerReader returns views into its
 * input, so the DER bytes must outlive the parsing. Bad key files throw KeyFileError, while parts
 * of the wrong size given to the encoders throw std::invalid_argument.
 */
#include "tools/publish/pkcs8.h"

#include <cstdint>
#include <cstring>

#include "core/wipe.h"
#include "crypto/base64.h"

namespace dl::publish {

namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kObjectId = 0x06;
// Context tags [0] and [1] of the inner EC structure: the optional curve and the public key.
constexpr unsigned char kContext0 = 0xA0;
constexpr unsigned char kContext1 = 0xA1;

// DER of the object identifiers id-ecPublicKey and prime256v1, tag and length included.
constexpr std::string_view kEcPublicKeyOid{"\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01", 9};
constexpr std::string_view kPrime256v1Oid{"\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07", 10};

constexpr std::size_t kScalarSize = 32;

[[noreturn]] void Bad(const char* why) { throw KeyFileError(why); }

// Appends a tag and DER length (short or long form).
void Header(std::string& out, unsigned char tag, std::size_t length) {
  out += static_cast<char>(tag);
  // Lengths below 128 take one byte. Longer ones start with 0x81 or 0x82 for one or two length
  // bytes: 200 becomes 81 C8 and 300 becomes 82 01 2C. Content must stay below 65536 bytes.
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else if (length < 0x100) {
    out += '\x81';
    out += static_cast<char>(length);
  } else {
    out += '\x82';
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  }
}

std::string Element(unsigned char tag, std::string_view content) {
  std::string out;
  Header(out, tag, content.size());
  out += content;
  return out;
}

// A cursor over DER input that hands out one element at a time.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return rest_.empty(); }
  // Returns whether the next element has this tag (without consuming it).
  bool Next(unsigned char tag) const {
    return !rest_.empty() && static_cast<unsigned char>(rest_[0]) == tag;
  }
  // Returns the content of the next element, which must carry the tag.
  std::string_view Take(unsigned char tag) {
    if (!Next(tag)) Bad("the key file is not a PKCS#8 private key");
    std::size_t offset = 2;
    if (rest_.size() < 2) Bad("the key file is truncated");
    std::size_t length = static_cast<unsigned char>(rest_[1]);
    // With the high bit set, the low seven bits count the length bytes that follow: 30 81 87 has
    // one, giving length 135 and content at offset 3. A count of zero is the indefinite form,
    // which DER does not allow, and more than two is refused.
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      if (count == 0 || count > 2 || rest_.size() < 2 + count) Bad("the key file is truncated");
      length = 0;
      for (std::size_t i = 0; i < count; ++i) {
        length = (length << 8) | static_cast<unsigned char>(rest_[2 + i]);
      }
      offset += count;
    }
    // offset is at most rest_.size() after the checks above, so the subtraction cannot wrap;
    // adding length to offset is avoided in the same way.
    if (rest_.size() - offset < length) Bad("the key file is truncated");
    const std::string_view content = rest_.substr(offset, length);
    rest_.remove_prefix(offset + length);
    return content;
  }
  // Returns the whole next element, tag and length included.
  std::string_view TakeWhole(unsigned char tag) {
    // Take moves rest_ past the element, so the difference in size between the two views is the
    // length of the whole element.
    const std::string_view before = rest_;
    Take(tag);
    return before.substr(0, before.size() - rest_.size());
  }

 private:
  std::string_view rest_;
};

void RequireSmallInteger(DerReader& reader, unsigned char value) {
  const std::string_view content = reader.Take(kInteger);
  if (content.size() != 1 || static_cast<unsigned char>(content[0]) != value) {
    Bad("the key file has an unsupported version");
  }
}

// Reads the ECPrivateKey structure of RFC 5915.
P256KeyPair DecodeEcPrivateKey(std::string_view der) {
  DerReader outer(der);
  DerReader key(outer.Take(kSequence));
  RequireSmallInteger(key, 1);
  const std::string_view scalar = key.Take(kOctetString);
  if (scalar.empty() || scalar.size() > kScalarSize) Bad("the private key is not a P-256 key");
  // The curve may be left out here because the outer PKCS#8 structure names it, but if present it
  // has to agree.
  if (key.Next(kContext0)) {
    if (key.Take(kContext0) != kPrime256v1Oid) Bad("the private key is not a P-256 key");
  }
  if (!key.Next(kContext1)) {
    Bad("the private key file carries no public key; export it with its public key");
  }
  DerReader publicKey(key.Take(kContext1));
  const std::string_view bits = publicKey.Take(kBitString);
  // 66 bytes are expected: a zero count of unused bits, the 0x04 mark of an uncompressed point,
  // then x at offset 2 and y at offset 34.
  if (bits.size() != 2 + 2 * kScalarSize || bits[0] != '\0' || bits[1] != '\x04') {
    Bad("the private key file carries no uncompressed P-256 public key");
  }
  P256KeyPair pair;
  pair.d.reserve(kScalarSize);
  // A scalar written without its leading zeros is padded on the left, so 31 bytes get one zero in
  // front and d always has 32. Reserving first means that appending does not reallocate and leave
  // a copy of the key behind.
  pair.d.assign(kScalarSize - scalar.size(), '\0');
  pair.d += scalar;
  pair.x = std::string(bits.substr(2, kScalarSize));
  pair.y = std::string(bits.substr(2 + kScalarSize, kScalarSize));
  return pair;
}

}  // namespace

std::string PemEncode(std::string_view label, std::string_view der, bool finalLineFeed) {
  std::string base64 = crypto::Base64Encode(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  // Lines hold 64 characters and the last one may be shorter: a 138-byte private key gives 184
  // characters, in lines of 64, 64 and 56.
  for (std::size_t i = 0; i < base64.size(); i += 64) {
    out.append(base64, i, 64);
    out += '\n';
  }
  out += "-----END " + std::string(label) + "-----";
  if (finalLineFeed) out += '\n';
  // The text may encode a private key, so the working copy is wiped; wiping the returned string is
  // up to the caller.
  Wipe(base64);
  return out;
}

// Takes the first block with this label and ignores text before and after it.
std::string PemDecode(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t start = text.find(begin);
  if (start == std::string_view::npos) Bad("the key file holds no PEM block of that kind");
  const std::size_t bodyStart = start + begin.size();
  const std::size_t stop = text.find(end, bodyStart);
  if (stop == std::string_view::npos) Bad("the key file's PEM block has no end line");
  std::wstring compact;
  for (const char c : text.substr(bodyStart, stop - bodyStart)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // The cast through unsigned char keeps bytes above 0x7F from being sign-extended into other
    // wide characters.
    compact.push_back(static_cast<unsigned char>(c));
  }
  std::optional<std::string> der = crypto::Base64Decode(compact);
  // Overwritten before the result is checked, so this also happens when decoding fails.
  std::fill(compact.begin(), compact.end(), L'\0');
  if (!der) Bad("the key file's PEM block is not valid base64");
  return std::move(*der);
}

std::string PublicKeyDer(std::string_view x, std::string_view y) {
  if (x.size() != kScalarSize || y.size() != kScalarSize) {
    throw std::invalid_argument("a P-256 coordinate has 32 bytes");
  }
  const std::string algorithm =
      Element(kSequence, std::string(kEcPublicKeyOid) + std::string(kPrime256v1Oid));
  // The explicit length is needed because the literal starts with a zero byte, which would
  // otherwise end it at once.
  const std::string point = std::string("\x00\x04", 2) + std::string(x) + std::string(y);
  return Element(kSequence, algorithm + Element(kBitString, point));
}

std::string EncodePkcs8(const P256KeyPair& key) {
  if (key.d.size() != kScalarSize || key.x.size() != kScalarSize || key.y.size() != kScalarSize) {
    throw std::invalid_argument("a P-256 key has 32-byte parts");
  }
  // The layout is fixed for this curve, so the scalar is copied exactly once, into
  // a buffer reserved up front (no reallocation leaves a copy behind).
  std::string out;
  // The pieces add up to exactly 138 bytes: 8 + 9 + 10 + 9 + 32 + 6 + 32 + 32. The length bytes in
  // the literals depend on these sizes, for example 0x87, which is the 135 bytes after the first
  // three, so changing a piece means changing them too.
  out.reserve(138);
  out.append("\x30\x81\x87\x02\x01\x00\x30\x13", 8);
  out += kEcPublicKeyOid;
  out += kPrime256v1Oid;
  out.append("\x04\x6D\x30\x6B\x02\x01\x01\x04\x20", 9);
  out += key.d;
  out.append("\xA1\x44\x03\x42\x00\x04", 6);
  out += key.x;
  out += key.y;
  return out;
}

P256KeyPair DecodePkcs8(std::string_view der) {
  DerReader outer(der);
  DerReader info(outer.Take(kSequence));
  // The outer sequence has to span the whole input.
  if (!outer.AtEnd()) Bad("the key file has bytes after the key");
  RequireSmallInteger(info, 0);
  DerReader algorithm(info.Take(kSequence));
  if (algorithm.TakeWhole(kObjectId) != kEcPublicKeyOid) Bad("the private key is not an EC key");
  // AtEnd is tested first so that a missing curve is reported as a wrong curve and not as a
  // malformed file.
  if (algorithm.AtEnd() || algorithm.TakeWhole(kObjectId) != kPrime256v1Oid) {
    Bad("the private key is not a P-256 key");
  }
  return DecodeEcPrivateKey(info.Take(kOctetString));
}

}  // namespace dl::publish
