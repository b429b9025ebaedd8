// The one-time passwords of the dev account server against the published test
// vectors (RFC 4226 Appendix D, RFC 6238 Appendix B, SHA-1), and the independent
// oracle that the end-to-end tests compute codes with against the same vectors.
#include <gtest/gtest.h>

#include <string>

#include "support/totp_oracle.h"
#include "totp.h"

namespace dl::devserver {
namespace {

namespace oracle = dl::testing::oracle;

// The shared secret of both RFCs' SHA-1 vectors: ASCII "12345678901234567890".
constexpr char kRfcKey[] = "12345678901234567890";

TEST(TotpVectorsTest, Hotp) {
  const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};
  for (std::uint64_t counter = 0; counter < 10; ++counter) {
    SCOPED_TRACE(counter);
    EXPECT_EQ(Hotp(kRfcKey, counter, 6), expected[counter]);
    EXPECT_EQ(oracle::Hotp(kRfcKey, counter, 6), expected[counter]);
  }
}

TEST(TotpVectorsTest, Totp) {
  const struct {
    std::int64_t time;
    const char* code;
  } cases[] = {
      {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
      {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(Totp(kRfcKey, c.time, 8), c.code);
    EXPECT_EQ(oracle::Totp(kRfcKey, c.time, 8), c.code);
    // The six-digit code an authenticator app shows is the last six digits.
    EXPECT_EQ(Totp(kRfcKey, c.time), std::string(c.code).substr(2));
  }
}

TEST(TotpVectorsTest, OracleSha1AndHmac) {
  // FIPS 180 "abc" and the two-block message; RFC 2202 HMAC-SHA-1 case 2.
  const auto hex = [](const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
    return text;
  };
  EXPECT_EQ(hex(oracle::Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(oracle::Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(hex(oracle::HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(hex(HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(TotpVectorsTest, Base32SecretsDecodeAlike) {
  for (const char* secret : {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}) {
    SCOPED_TRACE(secret);
    const auto ours = DecodeBase32(secret);
    const auto theirs = oracle::Base32Decode(secret);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs);
  }
  EXPECT_EQ(*oracle::Base32Decode("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), kRfcKey);
}

}  // namespace
}  // namespace dl::devserver
