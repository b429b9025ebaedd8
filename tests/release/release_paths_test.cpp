/*
 * Pins down the rules for release paths as tables of inputs and expected results. A relative path
 * is first judged by its text alone, and a finished full path is then checked again against the
 * install folder, so a name that Windows maps elsewhere is refused there too. The builders for
 * locations in a release source check their own parts before joining them. Refusals are compared
 * by their whole text, so both the code and the wording of each UpdateError are fixed here. The
 * tests share no state and need no files.
 */
#include "release/release_paths.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"

namespace dl::release {
namespace {

// The device rule looks at the part of a component before its first dot, with trailing spaces
// dropped: "sub/nul  .a.b" gives "nul" and is refused, while "con x.txt" gives "con x" and passes.
// COM0 and COM10 pass because neither is a reserved name. The length limit falls between 240 and
// 241 characters. ".release" is refused as the first component only, so "a/.release" stays
// allowed.
TEST(IsSafeRelativePathTest, Cases) {
  struct Case {
    // Must be a std::wstring, not a pointer: the row with an embedded NUL needs its length of 3.
    // Read as a plain C string it would end at "a", which is a safe path, and the row would fail.
    std::wstring path;
    bool safe;
  } cases[] = {
      // Safe.
      {L"game.exe", true},
      {L"a/.hidden", true},
      {L"a/b.c.d", true},
      {L"console/x", true},
      {L"COM0", true},
      {L"COM10", true},
      {L"x.release/a", true},
      {L"a/.release", true},
      {std::wstring(240, L'a'), true},
      {L"d\x00E9j\x00E0/vu", true},
      // Traversal and shape.
      {L"", false},
      {std::wstring(241, L'a'), false},
      {L"/abs", false},
      {L"a/../b", false},
      {L"./a", false},
      {L"a/.", false},
      {L"..", false},
      {L"a/", false},
      {L"a//b", false},
      {L"a\\b", false},
      {L"a/b.", false},
      {L"a/b ", false},
      // Characters Windows refuses or treats specially.
      {L"C:/x", false},
      {L"a:b", false},
      {L"a<b", false},
      {L"a>b", false},
      {L"a\"b", false},
      {L"a|b", false},
      {L"a?b", false},
      {L"a*b", false},
      {L"a\tb", false},
      {std::wstring(L"a\0b", 3), false},
      // Reserved device names, any case, any extension.
      {L"con", false},
      {L"con.txt", false},
      {L"Lpt1", false},
      {L"dir/NUL.tar.gz", false},
      {L"aux/x", false},
      {L"COM9.log", false},
      // Device aliases Windows also opens as devices.
      {L"CONOUT$", false},
      {L"CONIN$", false},
      {L"conout$.txt", false},
      {L"data/CONOUT$.log", false},
      {L"COM\u00B9", false},
      {L"com\u00B2.bin", false},
      {L"LPT\u00B3.txt", false},
      {L"con .txt", false},
      {L"bin/AUX .dll", false},
      {L"sub/nul  .a.b", false},
      {L"COM1 .log", false},
      {L"lpt\u00B9 .x", false},
      // Near misses that name files.
      {L"CONERR$", true},
      {L"CONOUT", true},
      {L"COM\u2074", true},
      {L"con x.txt", true},
      {L" con.txt", true},
      // The install store's own folder.
      {L".release/state.json", false},
      {L".RELEASE/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(IsSafeRelativePath(c.path), c.safe);
  }
}

TEST(RequireSafeRelativePathTest, MessageNamesThePath) {
  try {
    RequireSafeRelativePath(L"a/../b");
    FAIL() << "accepted";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "MANIFEST_PATH_INVALID: 'a/../b' is not a safe relative release path.");
  }
}

// The folder is passed with its trailing backslash, and that separator is what keeps
// "C:\Games\DuskmereX\Game.exe" out, since the two differ at the "X". Something must follow the
// folder, so the folder itself is refused with or without its final backslash. Letter case does
// not matter, as the second row shows.
TEST(RequireInsideFolderTest, FullPathsOutsideTheFolderAreRefused) {
  struct Case {
    std::wstring fullPath;
    bool inside;
  } cases[] = {
      {L"C:\\Games\\Duskmere\\Game.exe", true},
      {L"c:\\games\\duskmere\\data\\a.pak", true},
      {L"\\\\.\\CONOUT$", false},
      {L"\\\\.\\con", false},
      {L"C:\\Games\\Duskmere", false},
      {L"C:\\Games\\Duskmere\\", false},
      {L"C:\\Games\\DuskmereX\\Game.exe", false},
      {L"C:\\Games\\evil.dll", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.fullPath));
    if (c.inside) {
      EXPECT_NO_THROW(RequireInsideFolder(L"C:\\Games\\Duskmere\\", c.fullPath, L"x/y"));
      continue;
    }
    try {
      // The third argument only feeds the message: the same release path is reported for each
      // refused row, whatever the full path was.
      RequireInsideFolder(L"C:\\Games\\Duskmere\\", c.fullPath, L"data/CONOUT$.log");
      // ADD_FAILURE records the failure and lets the loop go on to the next row, whereas FAIL
      // would return from the test.
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(),
                   "MANIFEST_PATH_INVALID: 'data/CONOUT$.log' leaves the install folder.");
    }
  }
}

TEST(ReleaseLocationTest, Builders) {
  // 2 + 62 makes the 64 characters a hash needs. Its start differs from the rest so that the "0f"
  // folder in the chunk path can be told to come from the first two characters.
  const std::wstring hash = L"0f" + std::wstring(62, L'e');
  EXPECT_EQ(PointerPath(L"game", L"live"), L"game/live/release.json");
  EXPECT_EQ(NewsPath(L"game", L"beta-2"), L"game/beta-2/news.json");
  EXPECT_EQ(ManifestPath(hash), L"manifests/" + hash + L".json");
  EXPECT_EQ(ChunkPath(hash), L"chunks/0f/" + hash + L".chunk");
}

// The upper-case hash and the one starting with "../" (3 + 61) both have the full 64 characters,
// so the length check cannot catch them and the check on characters has to.
TEST(ReleaseLocationTest, RefusesBadInput) {
  struct Case {
    const char* name;
    // Holds the call back until the loop runs it inside the try block; made while the table is
    // being built, it would throw outside any handler.
    std::function<void()> call;
    std::string what;
  } cases[] = {
      {"product with a slash", [] { PointerPath(L"game/..", L"live"); },
       "RELEASE_INPUT_INVALID: product and channel must be 1-32 of a-z 0-9 -"},
      {"empty channel", [] { NewsPath(L"game", L""); },
       "RELEASE_INPUT_INVALID: product and channel must be 1-32 of a-z 0-9 -"},
      {"upper-case manifest hash", [] { ManifestPath(std::wstring(64, L'A')); },
       "MANIFEST_INVALID: bad manifest hash"},
      {"short chunk hash", [] { ChunkPath(L"abc"); }, "MANIFEST_INVALID: bad chunk hash"},
      {"chunk hash with traversal", [] { ChunkPath(L"../" + std::wstring(61, L'a')); },
       "MANIFEST_INVALID: bad chunk hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

}  // namespace
}  // namespace dl::release
