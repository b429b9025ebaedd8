// Programs of the player's that go for the launch grant without being the game:
// one that hides its process from inspection, one in a folder whose name differs
// from the game folder's only in case, and one that opens the pipe and closes it
// again at once. Each runs against the real grant delivery while the stand-in game
// waits its turn; the grant must end up in the game and nowhere else.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/file_system.h"
#include "json/reader.h"
#include "launch/game_folder.h"
#include "launch/game_launch.h"
#include "launch/grant_message.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::launch {
namespace {

using namespace test_game;

constexpr wchar_t kIntruderExe[] = L"grant_intruder.exe";

// What the intruder wrote about its attempt.
struct IntruderReport {
  std::string opened = "<absent>";
  std::string hidden = "<absent>";
  std::string received = "<absent>";
};

class GrantIntruderTest : public dl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    reaper_.WatchFolder(Game());
    reaper_.WatchFolder(Outside());
  }

  std::wstring Game() const { return temp_ / L"Game"; }
  std::wstring Outside() const { return temp_ / L"Outside"; }

  // Places the bootstrap and the game it starts in folder.
  static void PlaceGame(const std::wstring& folder) {
    CopyBootstrap(folder);
    CopyGame(folder, kShippingExe);
    fs::RemoveFile(folder + L"\\report.json");
  }

  // Starts the intruder from folder against the pipe; its report goes beside it.
  UniqueKernelHandle StartIntruder(const std::wstring& folder, const std::wstring& pipeName,
                                   const std::wstring& flags) {
    fs::CreateDirectories(folder);
    EXPECT_TRUE(::CopyFileW(dl::testing::BuildPath(DL_INTRUDER_EXE).c_str(),
                            (folder + L"\\" + kIntruderExe).c_str(), FALSE))
        << ::GetLastError();
    fs::RemoveFile(folder + L"\\intruder.json");
    return StartIn(folder, kIntruderExe,
                   L"--pipe " + pipeName + L" --report intruder.json --wait 15 " + flags, reaper_);
  }

  static IntruderReport WaitForIntruder(HANDLE intruder, const std::wstring& folder) {
    IntruderReport report;
    if (WaitForExit(intruder) != 0) return report;
    try {
      const json::Document document =
          json::Parse(fs::ReadFile(folder + L"\\intruder.json"), {.maxDepth = 4});
      report.opened = ReportText(document, L"opened");
      report.hidden = ReportText(document, L"hidden");
      report.received = ReportText(document, L"received");
    } catch (const std::exception& error) {
      report.opened = error.what();
    }
    return report;
  }

  // A plan through the bootstrap whose game reaches for the grant only after a
  // second, so that an intruder that waits for the pipe is served first.
  static LaunchPlan DelayedGamePlan(const std::wstring& folder,
                                    std::vector<std::wstring> extra = {}) {
    std::vector<std::wstring> arguments = {L"-Report=report.json", L"-ExitAfter=4",
                                           L"-GrantDelay=1", L"-NoMutex"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return BuildLaunchPlan(ReleaseLaunching(kBootstrapExe, std::move(arguments)), folder, {}, L"",
                           true);
  }

  static void ExpectGrantInTheGame(const std::wstring& folder) {
    const json::Document report = WaitForGrantReport(folder);
    EXPECT_EQ(ReportText(report, L"grantStatus"), "valid") << ReportText(report, L"grantError");
    EXPECT_EQ(ReportText(report, L"grant"), text::Utf16ToUtf8(kGrant));
  }

  ProcessReaper reaper_;
};

// ---- A program that cannot be inspected ----

TEST_F(GrantIntruderTest, AHiddenProgramThatTheLauncherDidNotStartGetsNothing) {
  // Each case has a game folder of its own: the game of the case before still runs.
  const struct {
    const char* name;
    std::wstring game;
    std::wstring intruder;
  } cases[] = {
      {"outside the game folder", Game(), Outside()},
      // Its image would pass the folder check, could it be read.
      {"inside the game folder", temp_ / L"Game2", temp_ / L"Game2\\Tools"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reaper_.WatchFolder(c.game);
    PlaceGame(c.game);
    const LaunchPlan plan = DelayedGamePlan(c.game);
    const UniqueKernelHandle intruder = StartIntruder(c.intruder, plan.pipeName, L"--hide");
    LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
    reaper_.Watch(result.process.Get());
    EXPECT_EQ(result.delivery, kDelivered);
    EXPECT_EQ(result.foreignClients, 1);
    ExpectGrantInTheGame(c.game);
    const IntruderReport report = WaitForIntruder(intruder.Get(), c.intruder);
    EXPECT_EQ(report.hidden, "yes");
    EXPECT_EQ(report.opened, "yes") << "the intruder never reached the pipe";
    EXPECT_EQ(report.received, "");
  }
}

// An anti-cheat-protected game cannot be inspected either; it is known by being
// part of what the launcher started (here the bootstrap's child).
TEST_F(GrantIntruderTest, AHiddenGameThatTheLauncherStartedGetsTheGrant) {
  PlaceGame(Game());
  const LaunchPlan plan = DelayedGamePlan(Game(), {L"-HideProcess"});
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kDelivered);
  EXPECT_EQ(result.foreignClients, 0);
  ExpectGrantInTheGame(Game());
  EXPECT_EQ(ReportText(WaitForGrantReport(Game()), L"hidden"), "yes");
  // Nothing can end a hidden game from outside; the bootstrap ends with it.
  EXPECT_EQ(WaitForExit(result.process.Get()), 0u);
}

// ---- A folder that differs from the game folder only in case ----

TEST_F(GrantIntruderTest, AProgramInACaseTwinOfTheGameFolderGetsNothing) {
#ifdef DL_CASE_TWINS
  const std::wstring twins = dl::testing::BuildPath(DL_CASE_TWINS);
#else
  const std::wstring twins;
#endif
  const std::wstring game = twins + L"\\Duskmere Legends";
  const std::wstring twin = twins + L"\\DUSKMERE LEGENDS";
  if (twins.empty() || !fs::GetInfo(twin).exists) {
    GTEST_SKIP() << "no case twins (made by the ctest fixture launch.MakeCaseTwins)";
  }
  reaper_.WatchFolder(game);
  reaper_.WatchFolder(twin);
  PlaceGame(game);
  const LaunchPlan plan = DelayedGamePlan(game);
  const UniqueKernelHandle intruder = StartIntruder(twin, plan.pipeName, L"");
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kDelivered);
  EXPECT_EQ(result.foreignClients, 1);
  ExpectGrantInTheGame(game);
  const IntruderReport report = WaitForIntruder(intruder.Get(), twin);
  EXPECT_EQ(report.opened, "yes") << "the intruder never reached the pipe";
  EXPECT_EQ(report.received, "");
}

// "Game2" begins with "Game" but is another folder.
TEST_F(GrantIntruderTest, AProgramInASiblingFolderThatBeginsWithTheGameFoldersNameGetsNothing) {
  const std::wstring sibling = Game() + L"2";
  reaper_.WatchFolder(sibling);
  PlaceGame(Game());
  const LaunchPlan plan = DelayedGamePlan(Game());
  const UniqueKernelHandle intruder = StartIntruder(sibling, plan.pipeName, L"");
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kDelivered);
  EXPECT_EQ(result.foreignClients, 1);
  ExpectGrantInTheGame(Game());
  const IntruderReport report = WaitForIntruder(intruder.Get(), sibling);
  EXPECT_EQ(report.opened, "yes") << "the intruder never reached the pipe";
  EXPECT_EQ(report.received, "");
}

// ---- A program that opens the pipe and closes it again ----

TEST_F(GrantIntruderTest, AClientThatClosesBeforeTheLauncherWaitsDoesNotEndTheDelivery) {
  PlaceGame(Game());
  const std::wstring name = NewGrantPipeName();
  const UniqueFileHandle pipe = CreateGrantPipe(name);
  const UniqueKernelHandle intruder = StartIntruder(Outside(), name, L"--close-at-once");
  EXPECT_EQ(WaitForIntruder(intruder.Get(), Outside()).opened, "yes");
  const UniqueKernelHandle game =
      StartIn(Game(), kShippingExe,
              L"-Report=report.json -ExitAfter=4 -NoMutex -LauncherGrant=pipe:" + name, reaper_);
  const ULONGLONG start = ::GetTickCount64();
  const PipeOutcome outcome = DeliverOverPipe(pipe.Get(), BuildGrantMessage(kGrant, kApi),
                                              TreeOf(game.Get()), Game(), 30'000);
  EXPECT_EQ(outcome.delivery, kDelivered) << "after " << ::GetTickCount64() - start << " ms";
  EXPECT_EQ(outcome.foreignClients, 1);
  ExpectGrantInTheGame(Game());
}

}  // namespace
}  // namespace dl::launch
