// Starts the real QuillfenLauncher.exe and checks its modes and exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/handle.h"
#include "fs/file_system.h"
#include "support/temp_folder.h"
#include "support/test_signer.h"
#include "text/encoding.h"

#include "support/process.h"
#include "support/running_launcher.h"

namespace dl::app {
namespace {

using dl::testing::BuildPath;
using dl::testing::RunningLauncher;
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

// Returns the first message box captioned "Quillfen Launcher" that shows up within
// the time, or null.
HWND WaitForErrorBox(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    HWND box = ::FindWindowW(L"#32770", L"Quillfen Launcher");
    if (box != nullptr) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// A "--folder" that cannot be made absolute is told to the player in a message box
// (a window start has no console to print to) and the launcher ends with 1.
TEST(LauncherProcessTest, FolderThatCannotBeMadeAbsoluteIsShown) {
  auto run = std::async(std::launch::async, [] { return RunProcess(Launcher(L"--folder \" \"")); });
  HWND box = WaitForErrorBox(std::chrono::seconds(20));
  ASSERT_NE(box, nullptr) << "no message box";
  wchar_t text[512] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 512);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  const auto result = run.get();
  // Wine's GetFullPathNameW fails here without setting its own error code, so the code
  // shown is whatever the thread's last error was; only the text before it is fixed.
  EXPECT_EQ(std::wstring(text).rfind(
                L"The install folder cannot be used: GetFullPathName ' ' failed (Win32 ", 0),
            0u)
      << std::wstring(text);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output, "");
}

// A second launcher for the same install folder raises the first and ends with 0; a
// launcher for another folder runs beside it; both close with 0.
TEST(LauncherProcessTest, OneWindowPerInstallFolder) {
  dl::testing::TempFolder first;
  dl::testing::TempFolder other;
  RunningLauncher a(Launcher(L"--folder " + dl::testing::QuoteArgument(first.Path())));
  ASSERT_NE(a.Window(), nullptr);
  const auto second =
      RunProcess(Launcher(L"--folder " + dl::testing::QuoteArgument(first.Path())), 20000);
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_TRUE(a.Running());

  RunningLauncher beside(Launcher(L"--folder " + dl::testing::QuoteArgument(other.Path())));
  EXPECT_NE(beside.Window(), nullptr);
  EXPECT_TRUE(beside.Running());
  EXPECT_EQ(beside.CloseAndWait(), 0);
  EXPECT_EQ(a.CloseAndWait(), 0);
}

// Reads the width and height from a PNG file's header (0 x 0 when it is not a PNG).
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::wstring& path) {
  const std::string bytes = fs::ReadFile(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto at = [&](std::size_t i) {
    return (std::uint32_t(std::uint8_t(bytes[i])) << 24) |
           (std::uint32_t(std::uint8_t(bytes[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint8_t(bytes[i + 3]);
  };
  return {at(16), at(20)};
}

// The screenshot modes render the window in the states a player meets without a
// server of ours: not configured, an unreachable release source (an error state,
// nothing installed) and each Easy Anti-Cheat preview. The pictures stay in
// build/win/screenshots for a look.
TEST(LauncherProcessTest, ScreenshotModesRenderEveryStateAndPrintOneLine) {
  dl::testing::TempFolder install;
  const std::wstring shots = BuildPath(DL_SCREENSHOT_DIR);
  // A release source nobody answers on, trusted with a key of its own.
  std::string pem;
  for (wchar_t c : dl::testing::TestSigner().PublicKeyPem()) {
    if (c == L'\n') {
      pem += "\\n";
    } else if (c != L'\r') {
      pem += static_cast<char>(c);
    }
  }
  dl::testing::WriteTestFile(
      install.Path() + L"\\launcher.json",
      "{\"releaseSource\": \"http://127.0.0.1:9/releases/\", \"product\": \"duskmere\", "
      "\"channel\": \"live\", \"statusEnabled\": false, \"easyAntiCheatNotice\": true, "
      "\"trustedKeys\": [\"" +
          pem + "\"]}");
  dl::testing::TempFolder empty;
  struct Case {
    const wchar_t* name;
    std::wstring folder;
    const wchar_t* extra;
  } cases[] = {
      {L"not-configured", empty.Path(), L""},
      {L"source-unreachable", install.Path(), L""},
      {L"eac-install", install.Path(), L"--eac-preview install"},
      {L"eac-declined", install.Path(), L"--eac-preview declined"},
      {L"eac-failed", install.Path(), L"--eac-preview failed"},
      {L"eac-notice", install.Path(), L"--eac-preview notice"},
      {L"small-size", empty.Path(), L"--window-size 600x400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
    const std::wstring path = shots + L"\\" + c.name + L"-96.png";
    const auto result =
        RunProcess(Launcher(L"--folder " + dl::testing::QuoteArgument(c.folder) +
                            L" --screenshot " + dl::testing::QuoteArgument(path) + L" " + c.extra),
                   60000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    const std::string firstLine = result.output.substr(0, result.output.find_first_of("\r\n"));
    EXPECT_EQ(firstLine, "screenshot written: " + text::Utf16ToUtf8(path));
    const auto size = PngSize(path);
    if (std::wstring(c.name) == L"small-size") {
      EXPECT_EQ(size, std::make_pair(780u, 560u));  // never smaller than 780 x 560 DIPs
    } else {
      EXPECT_EQ(size, std::make_pair(1000u, 640u));
    }
  }
}

}  // namespace
}  // namespace dl::app
