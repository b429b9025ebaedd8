#include "tools/publish/pkcs8.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"

namespace dl::publish {
namespace {

// Synthetic parts: the structure is what is tested here, not a key pair (the
// Windows tests sign and verify with real keys).
P256KeyPair Parts() {
  P256KeyPair pair;
  for (int i = 0; i < 32; ++i) {
    pair.d += static_cast<char>(0x01 + i);
    pair.x += static_cast<char>(0x41 + i);
    pair.y += static_cast<char>(0x81 + i);
  }
  return pair;
}

// The first 36 bytes of every P-256 PrivateKeyInfo that OpenSSL 3 writes
// ("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256"), up to the
// private scalar.
const std::string kOpenSslPrefix(
    "\x30\x81\x87\x02\x01\x00\x30\x13\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01\x06\x08\x2A\x86\x48"
    "\xCE\x3D\x03\x01\x07\x04\x6D\x30\x6B\x02\x01\x01\x04\x20",
    36);

// ---- Encoding ----

TEST(Pkcs8Test, EncodesAsOpenSslDoes) {
  const std::string der = EncodePkcs8(Parts());
  ASSERT_EQ(der.size(), 138u);
  EXPECT_EQ(der.substr(0, 36), kOpenSslPrefix);
  EXPECT_EQ(der.substr(36, 32), Parts().d);
  EXPECT_EQ(der.substr(68, 6), std::string("\xA1\x44\x03\x42\x00\x04", 6));
  EXPECT_EQ(der.substr(74), Parts().x + Parts().y);
}

TEST(Pkcs8Test, RoundTrips) {
  const P256KeyPair read = DecodePkcs8(EncodePkcs8(Parts()));
  EXPECT_EQ(read.d, Parts().d);
  EXPECT_EQ(read.x, Parts().x);
  EXPECT_EQ(read.y, Parts().y);
}

TEST(Pkcs8Test, ReadsTheOptionalCurveParameterAndAShortScalar) {
  // RFC 5915 allows [0] parameters inside the EC key; a scalar with leading zero
  // bytes dropped is padded back to 32 bytes.
  const std::string point = std::string("\x00\x04", 2) + Parts().x + Parts().y;
  std::string ecKey = std::string("\x02\x01\x01\x04\x1F", 5) + Parts().d.substr(1) +
                      std::string("\xA0\x0A\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07", 12) +
                      std::string("\xA1\x44\x03\x42", 4) + point;
  ecKey = std::string("\x30", 1) + static_cast<char>(ecKey.size()) + ecKey;
  std::string info = std::string("\x02\x01\x00", 3) + kOpenSslPrefix.substr(6, 21) + "\x04" +
                     static_cast<char>(ecKey.size()) + ecKey;
  const std::string der = std::string("\x30\x81", 2) + static_cast<char>(info.size()) + info;
  const P256KeyPair read = DecodePkcs8(der);
  EXPECT_EQ(read.d, std::string(1, '\0') + Parts().d.substr(1));
  EXPECT_EQ(read.x, Parts().x);
}

// ---- Refusals ----

TEST(Pkcs8Test, RefusesOtherStructures) {
  const std::string good = EncodePkcs8(Parts());
  auto with = [&](std::size_t at, char byte) {
    std::string der = good;
    der[at] = byte;
    return der;
  };
  const struct {
    const char* name;
    std::string der;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, 100)},
      {"trailing byte", good + "x"},
      {"version 1", with(5, '\x01')},
      {"RSA algorithm", with(16, '\x02')},
      {"P-384 curve", with(26, '\x08')},
      {"EC key version 2", with(35, '\x02')},
      {"compressed public point", with(73, '\x02')},
      {"no public key",
       [&] {
         std::string der = good.substr(0, 68);
         der[2] = static_cast<char>(0x87 - 70);
         der[28] = static_cast<char>(0x6D - 70);
         der[30] = static_cast<char>(0x6B - 70);
         return der;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodePkcs8(c.der), KeyFileError);
  }
}

// ---- PEM ----

TEST(PemTest, PublicKeyTextIs177Characters) {
  const std::string pem = PemEncode("PUBLIC KEY", PublicKeyDer(Parts().x, Parts().y), false);
  EXPECT_EQ(pem.size(), 177u);
  EXPECT_TRUE(pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(pem.ends_with("\n-----END PUBLIC KEY-----"));
}

TEST(PemTest, DecodesWhatItEncodesAndToleratesCrLf) {
  const std::string der = EncodePkcs8(Parts());
  std::string pem = PemEncode("PRIVATE KEY", der, true);
  EXPECT_EQ(PemDecode(pem, "PRIVATE KEY"), der);
  std::string crlf;
  for (char c : pem) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(PemDecode("comment line\r\n" + crlf, "PRIVATE KEY"), der);
}

TEST(PemTest, RefusesMissingBlocksAndBadBase64) {
  const std::string der = EncodePkcs8(Parts());
  const std::string pem = PemEncode("PRIVATE KEY", der, true);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"other label", PemEncode("EC PRIVATE KEY", der, true)},
      {"no end line", pem.substr(0, pem.find("-----END"))},
      {"bad base64", "-----BEGIN PRIVATE KEY-----\nMIG*\n-----END PRIVATE KEY-----\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(PemDecode(c.text, "PRIVATE KEY"), KeyFileError);
  }
}

}  // namespace
}  // namespace dl::publish
