// The default signature checks on files signed at test time with throw-away
// certificates (make_signed_setups.sh), as Wine answers them.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/handle.h"
#include "eac/eac_fixture.h"
#include "eac/perform.h"

namespace dl::eac {
namespace {

using testing::SignedSetup;

// Opens a signed copy the way the safety check does: read access, others may read.
UniqueFileHandle Open(const wchar_t* name) {
  return UniqueFileHandle(::CreateFileW(SignedSetup(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
}

std::wstring SignerOrganization(const wchar_t* name) {
  const UniqueFileHandle file = Open(name);
  return file ? eac::SignerOrganization(file.Get()) : L"(not opened)";
}

int VerifySignature(const wchar_t* name) {
  const UniqueFileHandle file = Open(name);
  return file ? eac::VerifySignature(file.Get(), SignedSetup(name)) : -1;
}

TEST(EacSignatureTest, TheSignerOrganizationIsReadFromTheEmbeddedCertificate) {
  EXPECT_EQ(SignerOrganization(L"signed-epic.exe"), L"Epic Games, Inc.");
  EXPECT_EQ(SignerOrganization(L"signed-other.exe"), L"Quillfen Test Signer");
  EXPECT_EQ(SignerOrganization(L"unsigned.exe"), L"");
  EXPECT_EQ(SignerOrganization(L"signed-epic.exe.crt"), L"");
  EXPECT_EQ(eac::SignerOrganization(INVALID_HANDLE_VALUE), L"");
}

TEST(EacSignatureTest, WinVerifyTrustUnderWine) {
  // Unsigned: TRUST_E_NOSIGNATURE (0x800B0100). Signed then altered:
  // TRUST_E_BAD_DIGEST (0x80096010). Wine 8 does not require a trusted root: a
  // file signed with a throw-away self-signed certificate verifies (0), where
  // Windows answers CERT_E_UNTRUSTEDROOT.
  EXPECT_EQ(VerifySignature(L"unsigned.exe"), 1);
  EXPECT_EQ(VerifySignature(L"signed-tampered.exe"), 2);
  EXPECT_EQ(VerifySignature(L"signed-epic.exe"), 0);
  EXPECT_EQ(VerifySignature(L"signed-other.exe"), 0);
}

}  // namespace
}  // namespace dl::eac
