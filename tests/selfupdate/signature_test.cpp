// What Authenticode verification reports under this system for copies of the
// launcher made at test time (sign_launcher_copies.sh): signed with a throw-away
// certificate, unsigned, and signed then changed; and the code-signing rule of the
// swap on those real files.
#include <windows.h>

#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "selfupdate/swap.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::selfupdate {
namespace {

std::wstring SignedFolderFile(const wchar_t* name) {
  return testing::BuildPath(DL_SIGNED_FOLDER) + L"\\" + name;
}

// Wine checks the signature over the file's bytes but not the certificate chain: a
// certificate that no root vouches for still gives Valid (Windows would refuse it).
TEST(SignatureStateTest, SignedUnsignedAndTamperedCopies) {
  struct Case {
    const wchar_t* file;
    SignatureState state;
  } cases[] = {
      {L"unsigned.exe", SignatureState::Unsigned},  // TRUST_E_NOSIGNATURE
      {L"signed.exe", SignatureState::Valid},       // 0, self-signed certificate
      {L"tampered.exe", SignatureState::Invalid},   // TRUST_E_BAD_DIGEST
      {L"cert.pem", SignatureState::Unsigned},      // TRUST_E_SUBJECT_FORM_UNKNOWN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.file)));
    ASSERT_TRUE(fs::IsFile(SignedFolderFile(c.file)));
    EXPECT_EQ(static_cast<int>(GetSignatureState(SignedFolderFile(c.file))),
              static_cast<int>(c.state));
  }
}

// The signer's organization is read from the embedded certificate whether or not the
// signature still holds.
TEST(SignatureStateTest, SignerOrganization) {
  EXPECT_EQ(GetSignerOrganization(SignedFolderFile(L"signed.exe")), L"Quillfen Test");
  EXPECT_EQ(GetSignerOrganization(SignedFolderFile(L"tampered.exe")), L"Quillfen Test");
  EXPECT_EQ(GetSignerOrganization(SignedFolderFile(L"other-signed.exe")), L"Other Test Publisher");
  EXPECT_EQ(GetSignerOrganization(SignedFolderFile(L"unsigned.exe")), L"");
}

class SigningRuleTest : public testing::TempFolderTest {
 protected:
  // Puts the two copies in place as the running and the staged launcher.
  SwapRequest Request(const wchar_t* running, const wchar_t* staged) {
    const std::wstring target = temp_ / L"QuillfenLauncher.exe";
    const std::wstring stagedPath = temp_ / L".launcher-update\\QuillfenLauncher.exe";
    fs::CreateDirectories(fs::Parent(stagedPath));
    EXPECT_TRUE(::CopyFileW(SignedFolderFile(running).c_str(), target.c_str(), FALSE));
    EXPECT_TRUE(::CopyFileW(SignedFolderFile(staged).c_str(), stagedPath.c_str(), FALSE));
    const std::wstring sha256 =
        text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(fs::ReadFile(stagedPath)));
    return {target, stagedPath, sha256, 0, L""};
  }
};

TEST_F(SigningRuleTest, SignedLauncherAcceptsOnlyASignedOne) {
  struct Case {
    const wchar_t* running;
    const wchar_t* staged;
    const char* code;
  } cases[] = {
      {L"signed.exe", L"unsigned.exe", "LAUNCHER_SIGNATURE_INVALID"},
      {L"signed.exe", L"tampered.exe", "LAUNCHER_SIGNATURE_INVALID"},
      {L"signed.exe", L"other-signed.exe", "LAUNCHER_SIGNATURE_INVALID"},
      // A signature that no longer holds is still a signature: only a valid one of the
      // same organization replaces it.
      {L"tampered.exe", L"unsigned.exe", "LAUNCHER_SIGNATURE_INVALID"},
      {L"tampered.exe", L"other-signed.exe", "LAUNCHER_SIGNATURE_INVALID"},
      {L"tampered.exe", L"signed.exe", ""},
      // Only a launcher without any signature takes an unsigned one.
      {L"unsigned.exe", L"tampered.exe", ""},
      {L"unsigned.exe", L"signed.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.running) + L" <- " + c.staged));
    const SwapRequest request = Request(c.running, c.staged);
    const std::string runningBytes = fs::ReadFile(request.target);
    std::string message;
    EXPECT_EQ(VerifyStagedLauncher(request, message), c.code);
    SwapOptions options;
    options.delayMs = 0;
    const SwapResult result = SwapLauncherFile(request, options);
    EXPECT_EQ(result.code, c.code);
    if (*c.code != '\0') {
      EXPECT_EQ(result.message.rfind("the running launcher is code-signed and the new one is ", 0),
                0u)
          << result.message;
      EXPECT_EQ(result.tries, 0);
      EXPECT_EQ(fs::ReadFile(request.target), runningBytes);  // nothing replaced
    } else {
      EXPECT_TRUE(result.done);
    }
  }
}

}  // namespace
}  // namespace dl::selfupdate
