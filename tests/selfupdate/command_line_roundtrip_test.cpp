// Relaunch arguments travel from the old launcher through the swap command line to
// the restarted launcher: built with BuildSwapCommandLine, split by the system's
// CommandLineToArgvW, read by ParseSwapRequest, split again for the new launcher.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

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
    // What the swap run passes on: the arguments, then its own two.
    const std::wstring relaunch = read.relaunchArguments +
                                  (read.relaunchArguments.empty() ? L"" : L" ") +
                                  L"--after-update 77 --launcher-update-failed X";
    std::vector<std::wstring> expected = c.kept;
    for (const wchar_t* added : {L"--after-update", L"77", L"--launcher-update-failed", L"X"}) {
      expected.push_back(added);
    }
    EXPECT_EQ(SplitAsWindows(L"QuillfenLauncher.exe " + relaunch), expected);
  }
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
