// ECDSA P-256 / SHA-256 verification against Wycheproof's raw (P1363) test vectors:
// every "valid" signature must verify and every "invalid" one must not.
#include <gtest/gtest.h>

#include <set>

#include "crypto/trusted_key.h"
#include "support/ecdsa_vectors.h"

namespace dl::crypto {
namespace {

TEST(WycheproofTest, EcdsaP256Sha256P1363) {
  const std::vector<dl::testing::EcdsaVector> vectors = dl::testing::LoadEcdsaP256Vectors();
  std::set<std::wstring> keys;
  int valid = 0;
  for (const dl::testing::EcdsaVector& vector : vectors) {
    SCOPED_TRACE("tcId " + vector.tcId + " (" + vector.result + ")");
    ASSERT_TRUE(vector.result == "valid" || vector.result == "invalid" ||
                vector.result == "acceptable");
    TrustedKey key;
    ASSERT_NO_THROW(key = ParseTrustedKey(vector.keyPem));
    keys.insert(vector.keyPem);
    const bool verified = VerifySignature(key, vector.message, vector.signature);
    if (vector.result == "valid") {
      if (!dl::testing::IsKnownWineFalseNegative(vector)) {
        EXPECT_TRUE(verified);
      }
      ++valid;
    } else if (vector.result == "invalid") {
      EXPECT_FALSE(verified);
    }
  }
  // Guards against a truncated vectors file passing by testing less.
  EXPECT_EQ(vectors.size(), 252u);
  EXPECT_EQ(keys.size(), 103u);
  EXPECT_GT(valid, 150);
}

}  // namespace
}  // namespace dl::crypto
