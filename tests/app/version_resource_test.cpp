// The launcher executable's version resource and application manifest, read the way
// Explorer and inventory tools read them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace dl {
namespace {

// Checks the metadata embedded in the built launcher executable without starting it. Before each
// test the fixture copies the version resource into a buffer, and a failed assertion there keeps
// the test body from running. The version test queries that buffer for strings and for the fixed
// binary block, while the manifest test maps the executable itself and searches the manifest text.
class VersionResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = testing::BuildPath(DL_LAUNCHER_EXE);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource";
    block_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // A failed query yields a marker text instead of stopping, so the caller's comparison fails and
  // shows which string is absent.
  std::wstring Text(const std::wstring& name) {
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block_.data(), query.c_str(), reinterpret_cast<void**>(&value),
                          &length) ||
        !value) {
      return L"(missing)";
    }
    // The length counts the terminating null, so "1.2.3" is reported as 6 and 5 characters are
    // kept; the guard stops a zero length from wrapping around.
    return std::wstring(value, length > 0 ? length - 1 : 0);
  }

  // Queries return pointers into this buffer, so it must not be resized while one is in use.
  std::vector<char> block_;
};

TEST_F(VersionResourceTest, NamesTheProductItsVersionAndTheBuildSequence) {
  const std::wstring version = L"" DL_LAUNCHER_VERSION;
  const std::wstring sequence = std::to_wstring(DL_LAUNCHER_BUILD_SEQUENCE);
  EXPECT_EQ(Text(L"ProductName"), L"Quillfen Launcher");
  EXPECT_EQ(Text(L"ProductVersion"), version);
  EXPECT_EQ(Text(L"FileVersion"), version + L"." + sequence);
  EXPECT_EQ(Text(L"BuildSequence"), sequence);
  EXPECT_EQ(Text(L"Comments"), L"Build sequence " + sequence);
  EXPECT_EQ(Text(L"OriginalFilename"), L"QuillfenLauncher.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // A LOWORD holds 16 bits, so a build sequence above 65535 could not match here.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), DL_LAUNCHER_BUILD_SEQUENCE);
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResourceTest, KeepsTheApplicationManifest) {
  const HMODULE module =
      ::LoadLibraryExW(testing::BuildPath(DL_LAUNCHER_EXE).c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const HGLOBAL loaded = ::LoadResource(module, found);
  // The text is copied because the resource pointer is only valid until the module is freed.
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                             ::SizeofResource(module, found));
  ::FreeLibrary(module);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
}

}  // namespace
}  // namespace dl
