#include <gtest/gtest.h>

#include "core/errors.h"
#include "release/release_paths.h"
#include "support/temp_folder.h"

namespace dl::release {
namespace {

TEST(ResolveReleasePathTest, StaysInsideTheFolder) {
  dl::testing::TempFolder temp;
  const std::wstring& root = temp.Path();
  struct Case {
    std::wstring folder;
    std::wstring relative;
    std::wstring expected;
  } cases[] = {
      {root, L"x", root + L"\\x"},
      {root + L"\\", L"x", root + L"\\x"},
      {root + L"/", L"a/b/c.pak", root + L"\\a\\b\\c.pak"},
      {L"C:\\", L"x", L"C:\\x"},
      {L"C:\\\\", L"x", L"C:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.folder + L" + " + c.relative));
    EXPECT_EQ(ResolveReleasePath(c.folder, c.relative), c.expected);
  }
}

TEST(ResolveReleasePathTest, RefusesUnsafePaths) {
  dl::testing::TempFolder temp;
  for (const wchar_t* relative : {L"../x", L"a/../../x", L"C:/x", L"\\\\server\\share"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(relative)));
    try {
      ResolveReleasePath(temp.Path(), relative);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.Code(), "MANIFEST_PATH_INVALID");
    }
  }
}

TEST(ResolveReleasePathTest, LongInstallFolder) {
  dl::testing::TempFolder temp;
  const std::wstring deep =
      temp.Path() + L"\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  EXPECT_EQ(ResolveReleasePath(deep, L"data/x.pak"), deep + L"\\data\\x.pak");
}

}  // namespace
}  // namespace dl::release
