// Public ECDSA P-256 test vectors through the whole envelope: a valid signature opens
// the envelope, an invalid one is refused with RELEASE_SIGNATURE_INVALID.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/trusted_key.h"
#include "envelope_builder.h"
#include "support/ecdsa_vectors.h"
#include "trust/release_trust.h"

namespace dl::trust {
namespace {

TEST(EnvelopeVectorsTest, OpenEnvelopeAgreesWithTheVectors) {
  const std::vector<dl::testing::EcdsaVector> vectors = dl::testing::LoadEcdsaP256Vectors();
  // Pins the number of vectors, since an empty or shortened list would let the loop pass without
  // testing much.
  ASSERT_EQ(vectors.size(), 252u);
  for (const dl::testing::EcdsaVector& vector : vectors) {
    // "acceptable" vectors prescribe neither outcome, so there is nothing to compare.
    if (vector.result == "acceptable" || dl::testing::IsKnownWineFalseNegative(vector)) continue;
    SCOPED_TRACE("tcId " + vector.tcId + " (" + vector.result + ")");
    // Each vector brings its own key, and the trust is built from just that key. The key lookup
    // therefore succeeds, and a refusal has to come from the signature.
    const crypto::TrustedKey key = crypto::ParseTrustedKey(vector.keyPem);
    const ReleaseTrust trust({key}, {});
    const std::string envelope = testing::Envelope(vector.message, vector.signature, key.keyId);
    if (vector.result == "valid") {
      EXPECT_EQ(
          trust.OpenEnvelope(envelope, kReleaseEnvelopeFormat, "RELEASE_POINTER_INVALID", false),
          vector.message);
    } else {
      try {
        trust.OpenEnvelope(envelope, kReleaseEnvelopeFormat, "RELEASE_POINTER_INVALID", false);
        ADD_FAILURE() << "opened";
      } catch (const UpdateError& e) {
        // The exact code matters: a refusal for a malformed envelope or an unknown key would not
        // show that the signature was checked.
        EXPECT_STREQ(e.Code(), "RELEASE_SIGNATURE_INVALID");
      }
    }
  }
}

}  // namespace
}  // namespace dl::trust
