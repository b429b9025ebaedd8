// The launcher's own update through its window: the product launcher (sequence 8),
// started the way a player starts it, finds a newer signed launcher (sequence 9) on its
// first update check, starts the swap and closes; the swap puts the new file in place
// and starts it with "--after-update", and that launcher cleans up and runs until its
// window is closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fs/file_system.h"
#include "selfupdate/launcher_update_fixture.h"
#include "support/process.h"
#include "support/running_launcher.h"
#include "text/encoding.h"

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

}  // namespace
}  // namespace dl::selfupdate
