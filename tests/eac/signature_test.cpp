// The default signature checks on files signed at test time with throw-away
// certificates (make_signed_setups.sh), as Wine answers them.
#include <gtest/gtest.h>

#include "eac/eac_fixture.h"
#include "eac/perform.h"

namespace dl::eac {
namespace {

using testing::SignedSetup;

TEST(EacSignatureTest, TheSignerOrganizationIsReadFromTheEmbeddedCertificate) {
  EXPECT_EQ(SignerOrganization(SignedSetup(L"signed-epic.exe")), L"Epic Games, Inc.");
  EXPECT_EQ(SignerOrganization(SignedSetup(L"signed-other.exe")), L"Quillfen Test Signer");
  EXPECT_EQ(SignerOrganization(SignedSetup(L"unsigned.exe")), L"");
  EXPECT_EQ(SignerOrganization(SignedSetup(L"missing.exe")), L"");
}

TEST(EacSignatureTest, WinVerifyTrustUnderWine) {
  // Unsigned: TRUST_E_NOSIGNATURE (0x800B0100). Signed then altered:
  // TRUST_E_BAD_DIGEST (0x80096010). Wine 8 does not require a trusted root: a
  // file signed with a throw-away self-signed certificate verifies (0), where
  // Windows answers CERT_E_UNTRUSTEDROOT.
  EXPECT_EQ(VerifySignature(SignedSetup(L"unsigned.exe")), 1);
  EXPECT_EQ(VerifySignature(SignedSetup(L"signed-tampered.exe")), 2);
  EXPECT_EQ(VerifySignature(SignedSetup(L"signed-epic.exe")), 0);
  EXPECT_EQ(VerifySignature(SignedSetup(L"signed-other.exe")), 0);
}

}  // namespace
}  // namespace dl::eac
