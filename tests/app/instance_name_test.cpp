/*
 * Fixes the lock name that launchers of one install folder must agree on, and the rules for taking
 * that lock. A folder loses its trailing separators and its case differences, is hashed, and the
 * hash ends the name as hexadecimal digits. The exact values matter: launchers that computed
 * different names for one folder would not notice each other.
 */
#include "app/instance_name.h"

#include <gtest/gtest.h>

namespace dl::app {
namespace {

TEST(InstanceNameTest, FolderHashIsTheLaunchersOwnFnv) {
  struct Case {
    const wchar_t* units;
    std::uint64_t hash;
  } cases[] = {
      // No units: the starting value itself, which is not the usual FNV basis.
      {L"", 0x14650FB0739D0383ull},
      {L"c:\\games\\duskmere", 0x5ac704f58880ebddull},
      {L"d:\\", 0x0c3db15125d9b823ull},
      // Whole 16-bit units, not UTF-8 bytes.
      {L"z:\\tmp\\\u00e4", 0xb8b4fdcb024f72beull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.units)));
    EXPECT_EQ(InstanceFolderHash(c.units), c.hash);
  }
}

TEST(InstanceNameTest, SameNameForTheSameFolder) {
  const std::wstring expected = L"Local\\DuskmereLegends.Launcher.5ac704f58880ebdd";
  // The spellings differ in case, in doubled separators and in a closing forward slash, which
  // counts as a separator too.
  for (const wchar_t* folder : {L"C:\\Games\\Duskmere", L"c:\\games\\duskmere\\",
                                L"C:\\GAMES\\DUSKMERE\\\\", L"c:\\games\\duskmere/"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(folder)));
    EXPECT_EQ(InstanceNameForFolder(folder), expected);
  }
  EXPECT_NE(InstanceNameForFolder(L"C:\\Games\\Duskmere2"), expected);
}

// "D:" without its separator means the current folder of that drive, so one separator must stay.
// The name also shows that the hash is padded to 16 digits with its leading zero.
TEST(InstanceNameTest, DriveRootKeepsItsSeparator) {
  EXPECT_EQ(WithoutTrailingSeparators(L"D:\\"), L"D:\\");
  EXPECT_EQ(WithoutTrailingSeparators(L"D:\\\\"), L"D:\\");
  EXPECT_EQ(WithoutTrailingSeparators(L"C:\\Games\\"), L"C:\\Games");
  EXPECT_EQ(InstanceNameForFolder(L"D:\\"), L"Local\\DuskmereLegends.Launcher.0c3db15125d9b823");
  EXPECT_EQ(OwnerBlockName(L"Local\\X"), L"Local\\X.Owner");
}

StartupRequest Parse(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"QuillfenLauncher.exe");
  return ParseCommandLine(args);
}

// The decision is made on the parsed request, so the parser's exact matching carries over to the
// lock.
TEST(InstanceNameTest, OnlyTheNormalWindowTakesTheLock) {
  struct Case {
    std::vector<std::wstring> args;
    bool takesLock;
  } cases[] = {
      {{}, true},
      {{L"--folder", L"D:\\Other"}, true},
      {{L"--after-update", L"42"}, true},
      {{L"--OFFSCREEN"}, true},  // not the option: matching is exact
      {{L"--offscreen"}, false},
      {{L"--screenshot", L"shot.png"}, false},
      {{L"--settings-screenshot", L"settings.png"}, false},
      {{L"--update-launcher-only"}, false},
      {{L"--apply-update"}, false},
      // Option words are recognised anywhere, even as the value of another option.
      {{L"--folder", L"--offscreen"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(TakesInstanceLock(Parse(c.args)), c.takesLock);
  }
}

TEST(InstanceNameTest, WaitsForTheReplacedLauncherOnlyAfterAnUpdate) {
  // Process id 0 is what the parser gives without "--after-update", so a normal start does not
  // wait.
  EXPECT_EQ(InstanceLockWaitMs(0), 0u);
  EXPECT_EQ(InstanceLockWaitMs(4242), 8000u);
}

}  // namespace
}  // namespace dl::app
