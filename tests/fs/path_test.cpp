/*
 * Checks the path helpers against tables of fixed inputs. Join, Parent and LongPath each take text
 * and return text, so a row holds one input and its exact result. Join and Parent keep the kind of
 * separator they were given, while LongPath changes slashes when it adds its prefix. The last
 * tests pin the wording and the code that a path error carries.
 */
#include "fs/path.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/io_error.h"

namespace dl::fs {
namespace {

// ---- Join ----

TEST(JoinTest, Cases) {
  // The second path replaces the base when it starts with a separator or names a drive, so even
  // the drive-relative `D:relative` is not appended. An empty side gives the other side unchanged,
  // with no stray separator.
  const struct {
    const wchar_t* base;
    const wchar_t* rel;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\game", L"bin\\a.exe", L"C:\\game\\bin\\a.exe"},
      {L"C:\\game\\", L"a.exe", L"C:\\game\\a.exe"},  // no second separator
      {L"C:/game/", L"a.exe", L"C:/game/a.exe"},
      {L"C:\\game", L"", L"C:\\game"},
      {L"", L"bin\\a.exe", L"bin\\a.exe"},
      {L"", L"", L""},
      // An absolute second path wins.
      {L"C:\\game", L"D:\\other", L"D:\\other"},
      {L"C:\\game", L"D:relative", L"D:relative"},
      {L"C:\\game", L"\\root", L"\\root"},
      {L"C:\\game", L"/root", L"/root"},
      {L"C:\\game", L"\\\\server\\share", L"\\\\server\\share"},
      {L"relative", L"x", L"relative\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base '" << c.base << "' rel '" << c.rel << "'");
    EXPECT_EQ(Join(c.base, c.rel), c.expected);
  }
}

// ---- Parent ----

TEST(ParentTest, Cases) {
  // The result drops the last separator, of either kind, and what follows it: `C:\a` gives `C:`,
  // without a backslash, and `C:\a\` loses only its final backslash. With no separator the result
  // is empty.
  const struct {
    const wchar_t* path;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\a", L"C:"},
      {L"C:\\a\\b.txt", L"C:\\a"},
      {L"C:/a/b", L"C:/a"},
      {L"C:\\a\\", L"C:\\a"},
      {L"a\\b/c", L"a\\b"},
      {L"name", L""},
      {L"", L""},
      {L"\\", L""},
      {L"\\\\server\\share", L"\\\\server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "path '" << c.path << "'");
    EXPECT_EQ(Parent(c.path), c.expected);
  }
}

// ---- LongPath ----

// Returns a path of exactly `length` units: prefix, then 'x' and a separator every
// 50 units so it looks like a real folder chain.
std::wstring PathOfLength(std::wstring prefix, std::size_t length, wchar_t separator) {
  // `length` must be at least the length of the prefix, since nothing is cut off.
  std::wstring path = std::move(prefix);
  while (path.size() < length) path.push_back(path.size() % 50 == 0 ? separator : L'x');
  // Keeps the path from ending in a separator, whatever the length.
  path.back() = L'y';
  return path;
}

TEST(LongPathTest, ThresholdAndPrefixes) {
  const std::wstring drive239 = PathOfLength(L"C:\\", 239, L'\\');
  const std::wstring drive240 = PathOfLength(L"C:\\", 240, L'\\');
  const std::wstring slashes250 = PathOfLength(L"C:/", 250, L'/');
  const std::wstring unc250 = PathOfLength(L"\\\\server\\share\\", 250, L'\\');
  const std::wstring relative300 = PathOfLength(L"game\\", 300, L'\\');
  const std::wstring prefixed300 = L"\\\\?\\" + PathOfLength(L"C:\\", 296, L'\\');

  // Windows takes a path behind `\\?\` literally and does not turn slashes into backslashes, so
  // the expected path has only backslashes.
  std::wstring slashes250Expected = L"\\\\?\\" + slashes250;
  for (wchar_t& c : slashes250Expected) {
    if (c == L'/') c = L'\\';
  }

  // The switch lies between 239 and 240 units. A UNC path swaps its two leading backslashes for
  // `\\?\UNC\`, hence `substr(2)`.
  const struct {
    const char* name;
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {"239-unit drive path is unchanged", drive239, drive239},
      {"240-unit drive path is prefixed", drive240, L"\\\\?\\" + drive240},
      {"250-unit drive path with slashes", slashes250, slashes250Expected},
      {"250-unit UNC path", unc250, L"\\\\?\\UNC\\" + unc250.substr(2)},
      {"long relative path is unchanged", relative300, relative300},
      {"already prefixed path is unchanged", prefixed300, prefixed300},
      {"empty path", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongPath(c.path), c.expected);
  }
  // The rows above test the threshold only if the builder hit these exact lengths.
  ASSERT_EQ(drive239.size(), 239u);
  ASSERT_EQ(drive240.size(), 240u);
  ASSERT_EQ(slashes250.size(), 250u);
  ASSERT_EQ(unc250.size(), 250u);
  EXPECT_EQ(LongPath(slashes250).find(L'/'), std::wstring::npos);
}

// ---- Failure messages ----

TEST(PathFailureMessageTest, NamesOperationPathAndCode) {
  EXPECT_EQ(PathFailureMessage("open", L"C:\\x", 2), "open 'C:\\x' failed (Win32 2)");
  // The path is written as UTF-8.
  EXPECT_EQ(PathFailureMessage("create directory", L"C:\\Spi\x00E9l", 5),
            "create directory 'C:\\Spi\xC3\xA9l' failed (Win32 5)");
}

TEST(IoErrorTest, CarriesMessageAndCode) {
  const IoError error = PathError("delete", L"C:\\a.txt", 32);
  EXPECT_STREQ(error.what(), "delete 'C:\\a.txt' failed (Win32 32)");
  EXPECT_EQ(error.Code(), 32u);
  static_assert(std::is_base_of_v<std::runtime_error, IoError>);
}

}  // namespace
}  // namespace dl::fs
