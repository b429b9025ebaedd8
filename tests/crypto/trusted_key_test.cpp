/*
 * Checks how a release key is read from PEM or bare Base64 and how signatures are verified with
 * it. ParseTrustedKey turns text into a record with the DER bytes, the two coordinates and the key
 * id, or throws RELEASE_KEY_UNTRUSTED; VerifySignature takes that record and answers true or
 * false. TestSigner supplies a key and signatures that match it, and the tests then damage one
 * part at a time to see which message or result follows.
 */
#include "crypto/trusted_key.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "support/test_signer.h"
#include "text/strings.h"

namespace dl::crypto {
namespace {

using dl::testing::PemFromDer;
using dl::testing::TestSigner;

// Returns the message of the RELEASE_KEY_UNTRUSTED error ParseTrustedKey throws,
// or a note when it throws nothing or something else.
std::string ParseFailure(std::wstring_view text) {
  // Each way out has its own text, so a failed comparison shows what happened instead: "parsed"
  // means that nothing was thrown.
  try {
    ParseTrustedKey(text);
  } catch (const UpdateError& error) {
    if (std::string(error.Code()) != "RELEASE_KEY_UNTRUSTED") return "wrong code";
    const std::string what = error.what();
    const std::string prefix = "RELEASE_KEY_UNTRUSTED: ";
    // The prefix is cut off so that the tables hold only the reason; a message without it comes
    // back whole and cannot match.
    return what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : "bad text: " + what;
  } catch (...) {
    return "other exception";
  }
  return "parsed";
}

// Copies character by character, which is right for ASCII only; PEM and Base64 need no more.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Replaces every LF with CRLF and adds trailing spaces to each line.
std::wstring WithCrlfAndTrailingSpaces(const std::wstring& pem) {
  std::wstring result;
  // Expects lines that end in LF alone. An existing CR would be kept and stand before the added
  // spaces.
  for (const wchar_t c : pem) {
    if (c == L'\n')
      result += L"  \t\r\n";
    else
      result += c;
  }
  return result;
}

// Public keys of other types, made for these tests.
constexpr const wchar_t* kRsaPem =
    L"-----BEGIN PUBLIC KEY-----\n"
    L"MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAngc5HRlH6zrti5uS9h/l\n"
    L"9MdddhA3yYLuem+Nuu9f5epZL2W9LPI0w2CEMdVsTtexL96zehrncn6zsWO40lRl\n"
    L"J9k2edBYJ6PkXIbbH2e8Ov/KrIqC7GuOZEg71S3neHerYreLUSoBhxfEybeiBXQs\n"
    L"65r759F6xB2IHDT5oSjfQKeq8qlwiKgvtiW2OBd0q8gBF64xqWoLQ6kS4ViAEH+u\n"
    L"btaXmwZfIJeYi21VRu97ILMHEC32aPrU69v3N0B+neGWGjTaAUE5QxGwAdbASIxA\n"
    L"Amuh//mSPP6YDr0Vh7phg0M0WhsqGRPy4kbVppFE18Pj90W4WAcISB9hZ0QKvftz\n"
    L"WQIDAQAB\n"
    L"-----END PUBLIC KEY-----\n";
constexpr const wchar_t* kP384Pem =
    L"-----BEGIN PUBLIC KEY-----\n"
    L"MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEx0FiehYHMmRmiXzMUBt30bjx3Qjk7Har\n"
    L"s2/XAnjP15xwt/kELWm1dL08iJ5442lAIOQq5r4E3v2mWwu9kNMo3JJpVW5/g8dH\n"
    L"2iTdRj7xh1gaO26JPHKau81Pn/Ofx0+9\n"
    L"-----END PUBLIC KEY-----\n";
// secp256k1: 91 bytes like P-256, but another curve.
constexpr const wchar_t* kSecp256k1Pem =
    L"-----BEGIN PUBLIC KEY-----\n"
    L"MFYwEwYHKoZIzj0CAQYFK4EEAAoDQgAEGlENRrPPjaNdW+jRxruVIry1h2VsC5M/\n"
    L"0tBYi4h32qr5OfHyqwoR+HFNyy1q6lOBjHDJw3n9IYhNuRfv12E6pA==\n"
    L"-----END PUBLIC KEY-----\n";

class TrustedKeyTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test has its own signer.
  TestSigner signer_;
};

// ---- Parsing ----

TEST_F(TrustedKeyTest, ParsesPemAndDerivesKeyIdAndPoint) {
  const TrustedKey key = ParseTrustedKey(signer_.PublicKeyPem());
  EXPECT_EQ(key.der, signer_.PublicKeyDer());
  // The DER form is 91 bytes: 26 bytes of header, the marker 04 at offset 26, x at 27 to 58 and y
  // at 59 to 90.
  EXPECT_EQ(key.x, signer_.PublicKeyDer().substr(27, 32));
  EXPECT_EQ(key.y, signer_.PublicKeyDer().substr(59, 32));
  const Sha256Digest digest = Sha256(key.der);
  // The key id is the first 16 of the 32 digest bytes in lower-case hexadecimal, hence 32
  // characters.
  EXPECT_EQ(key.keyId,
            text::HexLowerWide(std::string_view(reinterpret_cast<const char*>(digest.data()), 16)));
  EXPECT_EQ(key.keyId.size(), 32u);
}

TEST_F(TrustedKeyTest, CrlfTrailingSpacesAndBareBase64GiveTheSameKey) {
  const std::wstring pem = signer_.PublicKeyPem();
  const TrustedKey plain = ParseTrustedKey(pem);
  const TrustedKey crlf = ParseTrustedKey(WithCrlfAndTrailingSpaces(pem));
  const TrustedKey bare = ParseTrustedKey(Widen(Base64Encode(signer_.PublicKeyDer())));
  // Cuts the frame off the PEM text: the begin line is 26 characters plus LF, 27 in all, and the
  // end line is 24 plus LF, 25 in all. What remains is the Base64 body with its line breaks.
  const TrustedKey wrappedBare =
      ParseTrustedKey(L"  " + WithCrlfAndTrailingSpaces(pem.substr(27, pem.size() - 27 - 25)));
  EXPECT_EQ(crlf.keyId, plain.keyId);
  EXPECT_EQ(bare.keyId, plain.keyId);
  EXPECT_EQ(wrappedBare.keyId, plain.keyId);
  // Text around the block is allowed, as in RFC 7468.
  EXPECT_EQ(ParseTrustedKey(L"release key 2024:\n" + pem + L"end of entry").keyId, plain.keyId);
}

TEST_F(TrustedKeyTest, MalformedEntriesAreRefused) {
  const std::wstring pem = signer_.PublicKeyPem();
  const std::wstring body = pem.substr(27, pem.size() - 27 - 25);
  // One byte too few and one too many: both are valid Base64, so it is the size that gets them
  // refused.
  std::string shortDer = signer_.PublicKeyDer().substr(0, 90);
  std::string longDer = signer_.PublicKeyDer() + std::string(1, '\0');
  std::string compressed = signer_.PublicKeyDer();
  compressed[26] = 0x02;  // a compressed point marker where 04 belongs

  // The two messages mark two stages. Text that decodes to something other than an uncompressed
  // P-256 key, including no bytes at all, gets "release keys must be NIST P-256". A broken frame,
  // another label or bad Base64 gets "not a P-256 public key".
  const struct {
    const char* name;
    std::wstring text;
    const char* message;
  } cases[] = {
      {"RSA key", kRsaPem, "release keys must be NIST P-256"},
      {"P-384 key", kP384Pem, "release keys must be NIST P-256"},
      {"secp256k1 key", kSecp256k1Pem, "release keys must be NIST P-256"},
      {"90 bytes", Widen(Base64Encode(shortDer)), "release keys must be NIST P-256"},
      {"92 bytes", Widen(Base64Encode(longDer)), "release keys must be NIST P-256"},
      {"compressed point", Widen(Base64Encode(compressed)), "release keys must be NIST P-256"},
      {"empty text", L"", "release keys must be NIST P-256"},
      {"missing end line", L"-----BEGIN PUBLIC KEY-----\n" + body, "not a P-256 public key"},
      {"end before begin", L"-----END PUBLIC KEY-----\n" + body + L"-----BEGIN PUBLIC KEY-----",
       "not a P-256 public key"},
      {"other label", L"-----BEGIN RSA PUBLIC KEY-----\n" + body + L"-----END RSA PUBLIC KEY-----",
       "not a P-256 public key"},
      {"begin without a label", L"-----BEGIN\n" + body, "not a P-256 public key"},
      {"bad base64", L"MFkw!!!!", "not a P-256 public key"},
      {"non-canonical padding", L"QR==", "not a P-256 public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseFailure(c.text), c.message);
  }
}

TEST_F(TrustedKeyTest, PointNotOnTheCurveIsRefused) {
  std::string der = signer_.PublicKeyDer();
  // Offset 90 is the last byte of y. Size, header and marker stay right, so the entry passes those
  // checks and fails on the curve equation.
  der[90] = static_cast<char>(der[90] ^ 0x01);  // y no longer matches x
  EXPECT_EQ(ParseFailure(PemFromDer(der)), "not a P-256 public key");
  // Coordinates at or above the field prime are not points either.
  std::string beyond = signer_.PublicKeyDer();
  // Sets all of x to FF, which is 2^256 - 1 and above the prime.
  for (std::size_t i = 27; i < 59; ++i) beyond[i] = '\xFF';
  EXPECT_EQ(ParseFailure(PemFromDer(beyond)), "not a P-256 public key");
  std::string zero = signer_.PublicKeyDer();
  // Clears x and y but keeps the marker at offset 26. The point (0, 0) does not satisfy the
  // equation, because its constant term is not zero.
  for (std::size_t i = 27; i < 91; ++i) zero[i] = '\0';
  EXPECT_EQ(ParseFailure(PemFromDer(zero)), "not a P-256 public key");
}

// ---- Verification ----

// Returns the DER (ASN.1 SEQUENCE of two INTEGERs) form of a raw r || s signature.
std::string DerSignature(const std::string& raw) {
  // Writes one DER INTEGER. Leading zero bytes go as long as the next byte has its top bit clear,
  // so 00 00 7F becomes 7F. A value with the top bit set would read as negative and gets a zero in
  // front, so 80 becomes 00 80.
  auto integer = [](std::string value) {
    while (value.size() > 1 && value[0] == '\0' && !(value[1] & 0x80)) value.erase(0, 1);
    if (value[0] & 0x80) value.insert(0, 1, '\0');
    return std::string{'\x02', static_cast<char>(value.size())} + value;
  };
  const std::string body = integer(raw.substr(0, 32)) + integer(raw.substr(32));
  // One length byte is enough: each integer takes at most 2 + 33 bytes, so the body has at most
  // 70, below the 128 where the long form begins.
  return std::string{'\x30', static_cast<char>(body.size())} + body;
}

TEST_F(TrustedKeyTest, VerifiesOwnSignaturesAndRefusesAlteredOnes) {
  const TrustedKey key = ParseTrustedKey(signer_.PublicKeyPem());
  const std::string message = "{\"format\":\"duskmere-release-pointer-v1\"}";
  const std::string signature = signer_.Sign(message);
  // Fatal on failure, because the code below indexes and cuts the signature on the assumption of
  // 64 bytes.
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_TRUE(VerifySignature(key, message, signature));
  EXPECT_TRUE(VerifySignature(key, "", signer_.Sign("")));

  std::string flipped = signature;
  // Byte 10 lies in r, the first half of the signature.
  flipped[10] = static_cast<char>(flipped[10] ^ 0x40);
  const TrustedKey otherKey = ParseTrustedKey(TestSigner().PublicKeyPem());

  // Each entry departs from the verified combination in one respect. The DER entry holds the same
  // r and s, but only the raw 64-byte form is accepted.
  const struct {
    const char* name;
    std::string message;
    std::string signature;
    const TrustedKey* key;
  } cases[] = {
      {"flipped signature byte", message, flipped, &key},
      {"other message", message + " ", signature, &key},
      {"other key", message, signature, &otherKey},
      {"65 bytes", message, signature + std::string(1, '\0'), &key},
      {"63 bytes", message, signature.substr(0, 63), &key},
      {"DER-encoded", message, DerSignature(signature), &key},
      {"empty", message, "", &key},
      {"all zero", message, std::string(64, '\0'), &key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(VerifySignature(*c.key, c.message, c.signature));
  }
}

TEST_F(TrustedKeyTest, BrokenKeyRecordGivesFalseWithoutThrowing) {
  TrustedKey broken = ParseTrustedKey(signer_.PublicKeyPem());
  const std::string signature = signer_.Sign("m");
  // The record is changed after parsing, so the checks of ParseTrustedKey no longer vouch for it.
  // The signature itself is good; the damaged key alone must lead to false, first with a wrong y,
  // then also with an empty x, and last with an empty record.
  broken.y[5] = static_cast<char>(broken.y[5] ^ 1);
  EXPECT_FALSE(VerifySignature(broken, "m", signature));
  broken.x.clear();
  EXPECT_FALSE(VerifySignature(broken, "m", signature));
  EXPECT_FALSE(VerifySignature(TrustedKey{}, "m", signature));
}

}  // namespace
}  // namespace dl::crypto
