// The launcher's own update through its window: the product launcher (sequence 8),
// started the way a player starts it, finds a newer signed launcher (sequence 9) on its
// first update check, starts the swap and closes; the swap puts the new file in place
// and starts it with "--after-update", and that launcher cleans up and runs until its
// window is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <shellapi.h>

#include <chrono>
#include <string>

#include "app/command_line.h"
#include "core/handle.h"
#include "fs/file_system.h"
#include "selfupdate/launcher_update_fixture.h"
#include "selfupdate/swap_request.h"
#include "selfupdate/update_failure_note.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/running_launcher.h"
#include "support/window_scenario.h"
#include "text/encoding.h"
#include "ui/window/launcher_window.h"

namespace dl::selfupdate {
namespace {

using namespace std::chrono_literals;
using dl::testing::RunningLauncher;

using WindowSelfUpdateTest = LauncherUpdateTest;

TEST_F(WindowSelfUpdateTest, WindowSwapsToTheNewLauncherWhichRestartsAndCleansUp) {
  MakeKey();
  // No game release: the launcher's own check comes first and ends the first check.
  WriteSettings(source_);
  Publish(temp_ / L"next", 9);

  RunningLauncher old(dl::testing::QuoteArgument(launcher_));
  ASSERT_NE(old.Window(), nullptr) << "the launcher showed no window";
  // The staged update starts the swap, and the window closes on its own.
  EXPECT_EQ(old.WaitForExit(30s), 0) << Listing();

  // Other tests may show launcher windows meanwhile: only one of this launcher file
  // counts.
  const DWORD restartedId = dl::testing::WaitForLauncherWindowOf(launcher_, old.Id(), 30s);
  ASSERT_NE(restartedId, 0u) << "no window of a restarted launcher\n" << Listing();
  RunningLauncher restarted(restartedId);
  // Only the after-update clean-up of the restarted launcher removes the swap folder
  // with its programs and log.
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(swapFolder_).exists; })) << Listing();
  EXPECT_EQ(fs::ReadFile(launcher_), fs::ReadFile(next_));
  EXPECT_TRUE(restarted.Running());

  EXPECT_EQ(restarted.CloseAndWait(), 0);
  EXPECT_FALSE(fs::GetInfo(swapFolder_).exists);
  ExpectNoLeftovers();
  EXPECT_EQ(Sha256OfFile(launcher_), nextSha_);
}

// A launcher window of this process on the fixture's install folder, with a game
// release it installs, so that its update result has no detail of its own.
class WindowAfterLauncherUpdateTest : public LauncherUpdateTest {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  }
  void TearDown() override {
    selfupdate::SetLauncherUpdateFailureNote(L"");
    ::CoUninitialize();
  }

  // Publishes a small game release into the source and writes launcher.json trusting
  // its key and the publishing tool's.
  void PrepareGameAndSettings() {
    dl::testing::ReleaseDraft draft;
    draft.files = {{L"Game.exe", "MZ stand-in game"}, {L"Content/pack.bin", "pack"}};
    game_.Publish(draft);
    std::string keys = JsonString(game_.Signer().PublicKeyPem());
    if (!publicKey_.empty()) keys += ", " + JsonString(publicKey_);
    dl::testing::WriteTestFile(install_ + L"\\launcher.json",
                               "{\"releaseSource\": " + JsonString(source_) +
                                   ", \"product\": \"duskmere\", \"channel\": \"live\", "
                                   "\"launcherChannel\": \"dev\", \"trustedKeys\": [" +
                                   keys + "], \"statusEnabled\": false}");
  }

  dl::testing::ReleaseBuilder game_{source_};
};

// Splits a whole command line the way the started program sees it (program first).
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  int count = 0;
  const UniqueLocalMemory argv(::CommandLineToArgvW(line.c_str(), &count));
  if (!argv) return {};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  return std::vector<std::wstring>(args, args + count);
}

// A swap that fails starts the previous launcher again with its failure code; that
// launcher's window tells the player in a sentence, not with the code.
TEST_F(WindowAfterLauncherUpdateTest, FailedSwapIsToldInASentenceByTheRestartedWindow) {
  PrepareGameAndSettings();
  // The launcher that the swap starts again records the command line it gets.
  ASSERT_TRUE(
      ::CopyFileW(dl::testing::BuildPath(DL_RECORDER_EXE).c_str(), launcher_.c_str(), FALSE));
  const std::wstring staged = install_ + L"\\.launcher-update\\QuillfenLauncher.exe";
  fs::CreateDirectories(fs::Parent(staged));
  ASSERT_TRUE(::CopyFileW(next_.c_str(), staged.c_str(), FALSE));
  // A hash that the staged file does not have: the swap fails and restarts the target.
  const SwapRequest request{launcher_, staged, std::wstring(64, L'0'), 0,
                            RelaunchArgumentText({L"--folder", install_, L"--offscreen"})};
  const std::wstring updater = swapFolder_ + L"\\updater-1.exe";
  fs::CreateDirectories(swapFolder_);
  ASSERT_TRUE(::CopyFileW(dl::testing::BuildPath(DL_LAUNCHER_EXE).c_str(), updater.c_str(), FALSE));
  const dl::testing::ProcessResult swap = dl::testing::RunProcess(
      dl::testing::QuoteArgument(updater) + L" " + BuildSwapCommandLine(request), 120'000);
  EXPECT_EQ(swap.exitCode, 1u) << Listing();
  const std::wstring recorded = install_ + L"\\command-line.txt";
  ASSERT_TRUE(WaitFor([&] { return fs::IsFile(recorded); })) << Listing();
  const std::string bytes = fs::ReadFile(recorded);
  const std::wstring line(reinterpret_cast<const wchar_t*>(bytes.data()),
                          bytes.size() / sizeof(wchar_t));

  // Start-up as the launcher does it: the command line, then the failure note.
  const app::StartupRequest startup = app::ParseCommandLine(SplitCommandLine(line));
  EXPECT_NE(startup.options.afterUpdatePid, 0u) << ::testing::PrintToString(line);
  ASSERT_TRUE(startup.launcherUpdateFailed) << ::testing::PrintToString(line);
  EXPECT_EQ(*startup.launcherUpdateFailed, L"FILE_HASH_MISMATCH");
  EXPECT_EQ(startup.options.folder, install_);
  selfupdate::SetLauncherUpdateFailureNote(*startup.launcherUpdateFailed);

  ui::LauncherWindow window;
  dl::testing::WindowScenario scenario(
      window,
      {{"installed, with the sentence as the detail",
        dl::testing::StatusIs(L"Ready to play. The launcher update could not be applied; you are "
                              L"on the previous version."),
        [] {}}},
      std::chrono::seconds(60));
  EXPECT_EQ(scenario.Run(startup.options), "")
      << "last status: " << ::testing::PrintToString(scenario.LastStatus());
}

// ---- A swap process that cannot be started ----

// The child runs this test program copied as the install's QuillfenLauncher.exe, so
// that the window it shows updates that file as its own.
constexpr wchar_t kChildFolderVariable[] = L"DL_SWAP_NOT_STARTED_FOLDER";
constexpr wchar_t kChildStatusVariable[] = L"DL_SWAP_NOT_STARTED_STATUS";

std::wstring Variable(const wchar_t* name) {
  wchar_t value[2048] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 2048);
  return length > 0 && length < 2048 ? std::wstring(value, length) : std::wstring();
}

// In the child: the window checks its own launcher update, cannot start the swap, and
// ends with the game checked, Play enabled and the status the parent expects.
TEST(WindowSwapNotStartedChild, ShowsAUsableWindow) {
  const std::wstring folder = Variable(kChildFolderVariable);
  if (folder.empty()) GTEST_SKIP() << "runs as a child of SwapThatCannotStart...";
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  {
    const std::wstring status = Variable(kChildStatusVariable);
    ui::LauncherWindow window;
    dl::testing::WindowScenario scenario(window,
                                         {{"ready, Play enabled",
                                           [&](const dl::testing::Elements& seen) {
                                             return dl::testing::StatusIs(status)(seen) &&
                                                    seen.count(L"Element10") > 0 &&
                                                    seen.at(L"Element10").enabled;
                                           },
                                           [] {}}},
                                         std::chrono::seconds(90));
    settings::WindowOptions options;
    options.folder = folder;
    options.offscreen = true;
    EXPECT_EQ(scenario.Run(options), "")
        << "last status: " << ::testing::PrintToString(scenario.LastStatus());
  }
  ::CoUninitialize();
}

TEST_F(WindowAfterLauncherUpdateTest, SwapThatCannotStartLeavesAUsableWindowAndIsTriedOnceMore) {
  MakeKey();
  PrepareGameAndSettings();
  Publish(temp_ / L"next", 9);
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  ASSERT_TRUE(::CopyFileW(self.c_str(), launcher_.c_str(), FALSE));
  // A file where the swap folder would go: no swap process can be started.
  dl::testing::WriteTestFile(swapFolder_, "in the way");

  const std::wstring notStarted =
      L"Ready to play. The launcher update could not be started; you can keep using this "
      L"version.";
  const std::wstring skipped =
      L"Ready to play. Launcher update skipped (LAUNCHER_UPDATER_START_FAILED).";
  // The first start, and one more try of the same release; then no more.
  for (const std::wstring& status : {notStarted, notStarted, skipped}) {
    SCOPED_TRACE(text::Utf16ToUtf8(status));
    ::SetEnvironmentVariableW(kChildFolderVariable, install_.c_str());
    ::SetEnvironmentVariableW(kChildStatusVariable, status.c_str());
    const dl::testing::ProcessResult child =
        dl::testing::RunProcess(dl::testing::QuoteArgument(launcher_) +
                                    L" --gtest_filter=WindowSwapNotStartedChild.ShowsAUsableWindow",
                                180'000);
    ::SetEnvironmentVariableW(kChildFolderVariable, nullptr);
    ::SetEnvironmentVariableW(kChildStatusVariable, nullptr);
    EXPECT_EQ(child.exitCode, 0u) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    EXPECT_TRUE(fs::IsFile(swapFolder_));
  }
}

}  // namespace
}  // namespace dl::selfupdate
