// Starts the real QuillfenLauncher.exe and checks its modes and exit codes.
#include <gtest/gtest.h>

#include "support/process.h"

namespace dl::app {
namespace {

using dl::testing::BuildPath;
using dl::testing::RunProcess;

std::wstring Launcher(const std::wstring& arguments) {
  return L"\"" + BuildPath(DL_LAUNCHER_EXE) + L"\" " + arguments;
}

TEST(LauncherProcessTest, Modes) {
  struct Case {
    const wchar_t* arguments;
    std::uint32_t exitCode;
    const char* output;  // expected first line; empty: no output at all
  } cases[] = {
      // The swap run ignores every other option, whatever their order: without a
      // target it is an invalid request (exit code 2, one line in its log only).
      {L"--offscreen --apply-update --update-launcher-only", 2, ""},
      // No launcher.json beside the built launcher.
      {L"--update-launcher-only", 1,
       "{\"selfUpdate\":\"failed\",\"error\":\"launcher.json is missing next to the "
       "launcher.\"}"},
      // After a self-update the headless check is not repeated.
      {L"--update-launcher-only --after-update 4242", 0, ""},
      // Without launcher.json the window shows why and the screenshot follows at once;
      // no single-instance lock is taken in this mode.
      {L"--screenshot shot.png", 0, "screenshot written: shot.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.arguments)));
    const auto result = RunProcess(Launcher(c.arguments));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode);
    const std::string firstLine = result.output.substr(0, result.output.find_first_of("\r\n"));
    EXPECT_EQ(firstLine, c.output);
  }
}

}  // namespace
}  // namespace dl::app
