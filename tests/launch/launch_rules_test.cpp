// The pure launch rules: executable names, control characters, the -UserDir
// argument and grant pipe names.
#include "launch/launch_rules.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace dl::launch {
namespace {

// Only the last path component may decide, and it must match as a whole: either kind of slash or
// none may precede it, while a longer name, a further extension or a folder of that name must not
// count.
TEST(LaunchRulesTest, OnlyTheBootstrapInAnyCaseTakesThePipe) {
  const struct {
    const wchar_t* path;
    bool bootstrap;
  } cases[] = {
      {L"C:\\Game\\start_protected_game.exe", true},
      {L"C:\\Game\\START_PROTECTED_GAME.EXE", true},
      {L"C:/Game/Start_Protected_Game.Exe", true},
      {L"start_protected_game.exe", true},
      {L"C:\\Game\\DuskmereLegends.exe", false},
      {L"C:\\Game\\start_protected_game.exe.bak", false},
      {L"C:\\Game\\my_start_protected_game.exe", false},
      {L"C:\\start_protected_game.exe\\Game.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(IsBootstrapExecutable(c.path), c.bootstrap);
  }
}

// A shared beginning is not enough: the Launcher name starts like an accepted one and is still
// refused, as is the bootstrap.
TEST(LaunchRulesTest, GameExecutableNamesIgnoreCase) {
  EXPECT_TRUE(IsGameExecutableName(L"DUSKMERELEGENDS.EXE"));
  EXPECT_TRUE(IsGameExecutableName(L"quillfen.exe"));
  EXPECT_TRUE(IsGameExecutableName(L"DuskmereLegends-Win64-Shipping.exe"));
  EXPECT_FALSE(IsGameExecutableName(L"DuskmereLegends-Launcher.exe"));
  EXPECT_FALSE(IsGameExecutableName(L"start_protected_game.exe"));
}

// The cases sit on both sides of each range border: 0x1F and space, tilde and 0x7F, 0x9F and 0xA0.
// U+2028 breaks lines but is no control character.
TEST(LaunchRulesTest, ControlCharactersAreC0DeleteAndC1) {
  const struct {
    wchar_t c;
    bool control;
  } cases[] = {{L'\t', true},    {L'\x1F', true},   {L' ', false},   {L'~', false},
               {L'\x7F', true},  {L'\x85', true},   {L'\x9F', true}, {L'\xA0', false},
               {L'\xE9', false}, {L'\x2028', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    // The character comes last, so a scan that stops one short misses it.
    EXPECT_EQ(ContainsControlCharacter(std::wstring(L"-x=") + c.c), c.control);
  }
}

// A drive root keeps its backslash, doubled before the closing quote so that it
// does not escape it (the game's own split is checked in grant_delivery_test.cpp).
TEST(LaunchRulesTest, UserDirLosesTrailingSeparatorsButADriveRootKeepsItsOwn) {
  const struct {
    const wchar_t* folder;
    const wchar_t* argument;
  } cases[] = {
      {L"C:\\Users\\p\\Saved\\", L"-UserDir=\"C:\\Users\\p\\Saved\""},
      {L"C:\\Users\\p\\Saved\\//", L"-UserDir=\"C:\\Users\\p\\Saved\""},
      {L"C:\\Users\\p\\Saved Games", L"-UserDir=\"C:\\Users\\p\\Saved Games\""},
      {L"D:\\", L"-UserDir=\"D:\\\\\""},
      {L"D:\\\\", L"-UserDir=\"D:\\\\\""},
      {L"D:\\/", L"-UserDir=\"D:\\\\\""},
      {L"D:/", L"-UserDir=\"D:/\""},
      {L"\\\\server\\share\\", L"-UserDir=\"\\\\server\\share\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder)));
    EXPECT_EQ(UserDirArgument(c.folder), c.argument);
  }
  try {
    UserDirArgument(L"C:\\a\"b");
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError& error) {
    EXPECT_STREQ(error.what(), "MANIFEST_PATH_INVALID: the user data folder contains a quote");
  }
}

// The prefix has 16 characters and the 16 bytes give two digits each, 16 + 32 = 48. Byte 0x01 must
// become 01, since a dropped zero would shorten the name.
TEST(LaunchRulesTest, PipeNamesAreHexOfTheRandomBytesHighNibbleFirst) {
  const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                                   0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x9a};
  const std::wstring name = GrantPipeName(bytes);
  EXPECT_EQ(name, L"Quillfen-launch-00017f80abcdefff102030405060709a");
  EXPECT_EQ(name.size(), 48u);
  EXPECT_TRUE(IsGrantPipeName(name));
  // One digit too few, one too many, a g in the last place and a lower-case prefix each have to
  // fail.
  EXPECT_FALSE(IsGrantPipeName(name.substr(0, 47)));
  EXPECT_FALSE(IsGrantPipeName(name + L"0"));
  EXPECT_FALSE(IsGrantPipeName(L"Quillfen-launch-00017f80abcdefff102030405060709g"));
  EXPECT_FALSE(IsGrantPipeName(L"quillfen-launch-00017f80abcdefff102030405060709a"));
}

}  // namespace
}  // namespace dl::launch
