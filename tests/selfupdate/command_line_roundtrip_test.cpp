// Relaunch arguments travel from the old launcher through the swap command line to
// the restarted launcher: built with BuildSwapCommandLine, split by the system's
// CommandLineToArgvW, read by ParseSwapRequest, split again for the new launcher.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "core/handle.h"
#include "selfupdate/swap_request.h"

namespace dl::selfupdate {
namespace {

// Splits a whole command line (program first) the way a started program sees it.
std::vector<std::wstring> SplitAsWindows(const std::wstring& commandLine) {
  int count = 0;
  const UniqueLocalMemory argv(::CommandLineToArgvW(commandLine.c_str(), &count));
  EXPECT_TRUE(argv);
  if (!argv) return {};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  return std::vector<std::wstring>(args + 1, args + count);
}

TEST(SwapCommandLineTest, RelaunchArgumentsRoundTrip) {
  struct Case {
    std::vector<std::wstring> arguments;  // the old launcher's arguments
    std::vector<std::wstring> kept;       // what the restarted launcher gets back
  } cases[] = {
      {{}, {}},
      {{L"--update-launcher-only"}, {L"--update-launcher-only"}},
      {{L"--folder", L"C:\\My Games\\Duskmere"}, {L"--folder", L"C:\\My Games\\Duskmere"}},
      {{L"--folder", L"C:\\Games\\"}, {L"--folder", L"C:\\Games\\"}},
      {{L"--folder", L"C:\\My Games\\"}, {L"--folder", L"C:\\My Games\\"}},
      {{L"--folder", L"C:\\My Games\\\\"}, {L"--folder", L"C:\\My Games\\\\"}},
      {{L"--eac-preview", L"say \"hi\""}, {L"--eac-preview", L"say \"hi\""}},
      {{L"a\\\"b", L"\"", L"\\", L"\\\\\""}, {L"a\\\"b", L"\"", L"\\", L"\\\\\""}},
      {{L"", L"tab\tin"}, {L"", L"tab\tin"}},
      {{L"\x00E9t\x00E9", L"\xD83D\xDE00"}, {L"\x00E9t\x00E9", L"\xD83D\xDE00"}},
      // The swap's own options go, with their values.
      {{L"--folder", L"D:\\x y", L"--after-update", L"4242"}, {L"--folder", L"D:\\x y"}},
      {{L"--launcher-update-failed", L"LAUNCHER_SWAP_FAILED", L"--offscreen"}, {L"--offscreen"}},
      {{L"--after-update", L"1", L"--launcher-update-failed", L"X", L"--update-launcher-only"},
       {L"--update-launcher-only"}},
      // Without a value they are kept as they are.
      {{L"--offscreen", L"--launcher-update-failed"},
       {L"--offscreen", L"--launcher-update-failed"}},
      {{L"--after-update"}, {L"--after-update"}},
  };
  const SwapRequest base{L"C:\\Program Files\\Quillfen\\QuillfenLauncher.exe",
                         L"C:\\Program Files\\Quillfen\\.launcher-update\\QuillfenLauncher.exe",
                         std::wstring(64, L'0'), 1234, L""};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    SwapRequest request = base;
    request.relaunchArguments = RelaunchArgumentText(c.arguments);
    const std::wstring line = QuoteArgument(L"C:\\x y\\.launcher-swap\\updater-1.exe") + L" " +
                              BuildSwapCommandLine(request);
    SwapRequest read;
    ASSERT_EQ(ParseSwapRequest(SplitAsWindows(line), read), L"");
    EXPECT_EQ(read.target, request.target);
    EXPECT_EQ(read.stagedPath, request.stagedPath);
    EXPECT_EQ(read.sha256, request.sha256);
    EXPECT_EQ(read.waitPid, 1234u);
    EXPECT_EQ(read.relaunchArguments, request.relaunchArguments);
    // What the swap run passes on: its own two options, then the arguments.
    const std::wstring relaunch = RestartArgumentText(read.relaunchArguments, 77, L"X");
    std::vector<std::wstring> expected = {L"--after-update", L"77", L"--launcher-update-failed",
                                          L"X"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(SplitAsWindows(L"QuillfenLauncher.exe " + relaunch), expected);
  }
}

// Whatever the relaunch text (it comes from the swap command line as it stands), the
// launcher that the swap starts again reads the swap's options as options: one that
// ends in an option taking a value, or with a quote left open, takes nothing of them.
TEST(SwapCommandLineTest, RestartedLauncherSeesTheSwapOptions) {
  const wchar_t* texts[] = {
      L"",
      L"--folder",
      L"--screenshot",
      L"--settings-screenshot",
      L"--window-size",
      L"--open-news",
      L"--launcher-update-failed",
      L"--after-update",
      L"--folder \"C:\\My Games\\Duskmere\"",
      L"--offscreen --folder",
      L"--folder \"C:\\Games\\",
      L"\"",
      L"\\\"",
      L"--eac-preview \"open --folder",
  };
  for (const wchar_t* text : texts) {
    for (const wchar_t* code : {L"", L"LAUNCHER_SWAP_FAILED"}) {
      SCOPED_TRACE(::testing::PrintToString(std::wstring(text) + L" / " + code));
      std::vector<std::wstring> argv = {L"C:\\Games\\QuillfenLauncher.exe"};
      const std::vector<std::wstring> split =
          SplitAsWindows(QuoteArgument(argv[0]) + L" " + RestartArgumentText(text, 4242, code));
      argv.insert(argv.end(), split.begin(), split.end());
      const app::StartupRequest request = app::ParseCommandLine(argv);
      EXPECT_EQ(request.options.afterUpdatePid, 4242u);
      if (*code == L'\0') {
        EXPECT_FALSE(request.launcherUpdateFailed) << *request.launcherUpdateFailed;
      } else {
        ASSERT_TRUE(request.launcherUpdateFailed);
        EXPECT_EQ(*request.launcherUpdateFailed, code);
      }
      EXPECT_NE(request.options.folder, L"--after-update");
      EXPECT_NE(request.options.screenshot, L"--after-update");
    }
  }
  // The player's own arguments still count after the swap's.
  std::vector<std::wstring> argv = {L"QuillfenLauncher.exe"};
  const std::vector<std::wstring> split =
      SplitAsWindows(L"QuillfenLauncher.exe " +
                     RestartArgumentText(L"--folder \"D:\\x y\" --window-size 1280x720", 9, L""));
  argv.insert(argv.end(), split.begin(), split.end());
  const app::StartupRequest request = app::ParseCommandLine(argv);
  EXPECT_EQ(request.options.folder, L"D:\\x y");
  EXPECT_EQ(request.options.width, 1280);
  EXPECT_EQ(request.options.afterUpdatePid, 9u);
}

TEST(SwapCommandLineTest, QuotedArgumentsSplitBack) {
  for (const wchar_t* text : {L"", L"a", L"a b", L"\"", L"\\\"", L"a\\", L"a b\\", L"a b\\\\",
                              L"\\\\server\\share\\", L"\"quoted\" and \\\"escaped\\\""}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
    EXPECT_EQ(SplitAsWindows(L"p.exe " + QuoteArgument(text)), std::vector<std::wstring>{text});
  }
}

}  // namespace
}  // namespace dl::selfupdate
