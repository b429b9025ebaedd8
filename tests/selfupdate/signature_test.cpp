// What Authenticode verification reports under this system for copies of the
// launcher made at test time (sign_launcher_copies.sh): signed with a throw-away
// certificate, unsigned, and signed then changed.
#include <gtest/gtest.h>

#include "fs/file_system.h"
#include "selfupdate/swap.h"
#include "support/process.h"

namespace dl::selfupdate {
namespace {

std::wstring SignedFolderFile(const wchar_t* name) {
  return testing::BuildPath(DL_SIGNED_FOLDER) + L"\\" + name;
}

TEST(SignatureStateTest, SignedUnsignedAndTamperedCopies) {
  struct Case {
    const wchar_t* file;
    SignatureState state;
  } cases[] = {
      {L"unsigned.exe", SignatureState::Unsigned},
      {L"signed.exe", SignatureState::Invalid},
      {L"tampered.exe", SignatureState::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.file)));
    ASSERT_TRUE(fs::IsFile(SignedFolderFile(c.file)));
    EXPECT_EQ(static_cast<int>(GetSignatureState(SignedFolderFile(c.file))),
              static_cast<int>(c.state));
  }
}

}  // namespace
}  // namespace dl::selfupdate
