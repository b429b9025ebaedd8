/*
 * Checks how an install folder and a release path are joined into one full Windows path. There are
 * two routes: ResolveReleasePath takes both parts on each call, while a ReleasePathResolver is
 * built once for a folder and then asked for many paths. The first tests fix the results and
 * errors themselves, and the last one runs both routes over the same inputs and demands equal
 * outcomes. The files named are never created, so resolving must not depend on their existence.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "release/release_paths.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::release {
namespace {

// Exactly one separator must stand between folder and path, however the folder ends. A drive root
// is the special case: "C:\" already ends in the separator it needs, and a doubled one collapses,
// so both forms give "C:\x".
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

// Device aliases read as devices by the system are refused by the name rules before
// any full path is made, in the top folder and in sub-folders.
TEST(ResolveReleasePathTest, DeviceAliasesAreRefusedByName) {
  dl::testing::TempFolder temp;
  const ReleasePathResolver resolver(temp.Path());
  for (const wchar_t* relative : {L"CONOUT$", L"CONIN$", L"data/CONOUT$.log", L"COM\u00B9",
                                  L"LPT\u00B3.txt", L"con .txt", L"bin/AUX .dll"}) {
    // The whole message is compared because the code alone proves too little: a path that leaves
    // the install folder is refused with MANIFEST_PATH_INVALID as well. Only this wording shows
    // that the name rules made the decision.
    const std::string expected = "MANIFEST_PATH_INVALID: '" + text::Utf16ToUtf8(relative) +
                                 "' is not a safe relative release path.";
    SCOPED_TRACE(expected);
    for (const auto& resolve : std::vector<std::function<std::wstring()>>{
             [&] { return ResolveReleasePath(temp.Path(), relative); },
             [&] { return resolver.Resolve(relative); }}) {
      try {
        resolve();
        ADD_FAILURE() << "accepted";
      } catch (const UpdateError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
}

// A folder whose full path cannot be made (an empty one) gives the same error for
// every path.
TEST(ResolveReleasePathTest, FolderThatCannotBeResolved) {
  {
    const std::wstring folder;
    // Built outside the try block, so the constructor has to accept an empty folder and leave the
    // error to Resolve. "Game.exe" passes the name rules, which leaves the folder as the only
    // cause of failure.
    const ReleasePathResolver resolver(folder);
    for (const auto& resolve : std::vector<std::function<std::wstring()>>{
             [&] { return ResolveReleasePath(folder, L"Game.exe"); },
             [&] { return resolver.Resolve(L"Game.exe"); }}) {
      try {
        resolve();
        ADD_FAILURE() << "resolved";
      } catch (const UpdateError& e) {
        EXPECT_STREQ(e.what(), "MANIFEST_PATH_INVALID: cannot resolve a path");
      }
    }
  }
}

TEST(ResolveReleasePathTest, LongInstallFolder) {
  dl::testing::TempFolder temp;
  // The two names add 242 characters to the temp folder and "\data\x.pak" adds 11 more, 253 in
  // all. With a temp path of 7 characters or more the result no longer fits a MAX_PATH buffer of
  // 260 with its terminator.
  const std::wstring deep =
      temp.Path() + L"\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  EXPECT_EQ(ResolveReleasePath(deep, L"data/x.pak"), deep + L"\\data\\x.pak");
}

// Outcome of one resolution: the path, or the error code and message.
std::wstring Outcome(const std::function<std::wstring()>& resolve) {
  // Turns success and failure into one comparable string. A resolved path is absolute and so
  // cannot start with "error ", which keeps the two kinds apart. Other exception types pass
  // through and fail the test.
  try {
    return resolve();
  } catch (const UpdateError& e) {
    return L"error " + std::wstring(e.Code(), e.Code() + std::strlen(e.Code())) + L" " +
           std::wstring(e.what(), e.what() + std::strlen(e.what()));
  }
}

// The 9 folders and 19 relative paths give 171 pairs. No expected value is listed, so this test
// proves agreement only; a mistake made by both routes alike has to be caught by the tests above.
// A new rule for one route belongs in the other too.
TEST(ReleasePathResolverTest, AgreesWithResolveReleasePath) {
  dl::testing::TempFolder temp;
  const std::wstring& root = temp.Path();
  // These are the forms where a folder prepared once could drift from one resolved on each call:
  // trailing separators, "..", a final dot, a drive root, a path relative to the current directory
  // and one with over 300 characters.
  const std::wstring folders[] = {
      root,
      root + L"\\",
      root + L"/",
      root + L"\\sub\\..\\game",
      root + L"\\trailing dot.",
      L"C:\\",
      L"C:\\\\",
      L"relative\\game",
      root + L"\\" + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e'),
  };
  const std::wstring relatives[] = {
      L"x",         L"a/b/c.pak",     L" lead/space",       L"Data/A.pak",   L"../x",
      L"a/../../x", L"C:/x",          L"\\\\server\\share", L"con.txt",      L".release/state.json",
      L"a//b",      L"trailing.",     L"CONOUT$",           L"CONIN$",       L"data/CONOUT$.log",
      L"COM\u00B9", L"LPT\u00B3.txt", L"con .txt",          L"bin/AUX .dll",
  };
  for (const std::wstring& folder : folders) {
    // One resolver serves the whole inner loop, so a refused path must not affect the result for
    // the next one.
    const ReleasePathResolver resolver(folder);
    for (const std::wstring& relative : relatives) {
      SCOPED_TRACE(::testing::PrintToString(folder + L" + " + relative));
      EXPECT_EQ(Outcome([&] { return resolver.Resolve(relative); }),
                Outcome([&] { return ResolveReleasePath(folder, relative); }));
    }
  }
}

}  // namespace
}  // namespace dl::release
