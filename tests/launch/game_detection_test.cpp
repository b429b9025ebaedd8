// IsGameRunning and FindGameWindow against real stand-in game processes: the mutex,
// the executable names, the bootstrap's descendant and the windows that count.
#include "launch/game_detection.h"

#include <gtest/gtest.h>

#include <functional>

#include "launch/game_folder.h"
#include "support/temp_folder.h"

namespace dl::launch {
namespace {

using namespace test_game;

// Returns whether the condition held within timeoutMs, asking every 50 ms.
bool Within(DWORD timeoutMs, const std::function<bool()>& condition) {
  // The condition is tested before the deadline, so it runs at least once even with a time-out of
  // 0, and a change during the last sleep is still seen. GetTickCount64 does not wrap in practice,
  // which keeps the plain comparison valid.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(50);
  }
}

// Passed through EnumWindows by address: processId is the input, the other two members are filled
// in by CountWindows and keep their defaults when the process has no windows.
struct WindowsOf {
  DWORD processId;
  int visible = 0;
  HWND firstTopLevel = nullptr;
};

// Returns TRUE on every path because FALSE would stop EnumWindows before the remaining windows
// were seen.
BOOL CALLBACK CountWindows(HWND window, LPARAM parameter) noexcept {
  auto& search = *reinterpret_cast<WindowsOf*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId) return TRUE;
  // Counts visible top-level windows of any class, tool windows included. That differs from
  // firstTopLevel, which takes only an unowned window of the game's class without the tool style,
  // whether or not it is visible.
  if (::IsWindowVisible(window)) ++search.visible;
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  // Wine gives every GUI thread hidden windows of its own (IME); only the stand-in
  // game's class is the game's.
  if (!search.firstTopLevel && std::wstring_view(className) == L"DuskmereLegendsStandIn" &&
      !::GetWindow(window, GW_OWNER) &&
      !(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
    search.firstTopLevel = window;
  }
  return TRUE;
}

// Takes a fresh look on each call, so a test can poll it while the process is still creating its
// windows.
WindowsOf WindowsOfProcess(DWORD processId) {
  WindowsOf search{processId};
  ::EnumWindows(CountWindows, reinterpret_cast<LPARAM>(&search));
  return search;
}

class GameDetectionTest : public dl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    reaper_.WatchFolder(temp_.Path());
    ASSERT_FALSE(IsGameRunning()) << "a game from elsewhere is running; the test cannot tell";
  }

  // Gives each executable name its own folder, cut at the first dot: "SomethingElse.exe" runs from
  // temp\SomethingElse. Starting the same name again reuses the folder and overwrites the
  // executable, so the earlier process must have ended by then.
  UniqueKernelHandle StartGameAs(const std::wstring& name, const std::wstring& arguments,
                                 DWORD* id = nullptr) {
    const std::wstring folder = temp_ / name.substr(0, name.find(L'.'));
    CopyGame(folder, name);
    return StartIn(folder, name, arguments, reaper_, id);
  }

  // A member of the derived class is destroyed before the inherited temp_, so the processes are
  // ended while the temporary folder object still exists.
  ProcessReaper reaper_;
};

// ---- IsGameRunning ----

TEST_F(GameDetectionTest, FindsTheGameByItsMutexUnderAnyName) {
  // The name matches none of the game's executables, which leaves the mutex as the only thing to
  // find. ExitAfter bounds the process's life should the test stop early.
  const UniqueKernelHandle game = StartGameAs(L"SomethingElse.exe", L"-ExitAfter=30");
  EXPECT_TRUE(Within(15'000, IsGameRunning));
  ::TerminateProcess(game.Get(), 0);
  ::WaitForSingleObject(game.Get(), 5000);
  EXPECT_TRUE(Within(5'000, [] { return !IsGameRunning(); }));
}

TEST_F(GameDetectionTest, FindsTheGameByItsProcessNameInAnyCaseBeforeItHasAMutex) {
  // NoMutex takes the other clue away, so only a comparison of names that ignores case can succeed
  // here.
  const UniqueKernelHandle game = StartGameAs(L"DUSKMERELEGENDS.EXE", L"-NoMutex -ExitAfter=30");
  EXPECT_TRUE(Within(15'000, IsGameRunning));
  ::TerminateProcess(game.Get(), 0);
  ::WaitForSingleObject(game.Get(), 5000);
}

TEST_F(GameDetectionTest, ALauncherOfASimilarNameIsNotTheGame) {
  DWORD id = 0;
  const UniqueKernelHandle other =
      StartGameAs(L"DuskmereLegends-Launcher.exe", L"-NoMutex -ExitAfter=30", &id);
  // Waits for a visible window first. Without this the negative check below could pass merely
  // because the process was not up yet.
  ASSERT_TRUE(Within(15'000, [&] { return WindowsOfProcess(id).visible > 0; }));
  EXPECT_FALSE(IsGameRunning());
}

// ---- FindGameWindow ----

TEST_F(GameDetectionTest, SeesTheWindowOfTheBootstrapsDescendantAndThenItsEnd) {
  const std::wstring folder = temp_ / L"Game";
  CopyGame(folder, kShippingExe);
  CopyBootstrap(folder);
  DWORD bootstrapId = 0;
  // The process started here is the bootstrap, and the game window belongs to the process it
  // starts in turn. The watch is seeded with the bootstrap's id alone and has to find the
  // descendant itself.
  const UniqueKernelHandle bootstrap =
      StartIn(folder, kBootstrapExe, L"-ExitAfter=3", reaper_, &bootstrapId);
  GameWindowWatch watch(bootstrapId);
  // The same watch goes into every call because it gathers process ids as it is polled. The game
  // lives about three seconds, so the window has to be caught within that time.
  EXPECT_TRUE(Within(15'000, [&] { return FindGameWindow(watch) == kGameWindowShown; }));
  EXPECT_GE(watch.processIds.size(), 2u) << "the descendant joined the watch";
  EXPECT_TRUE(Within(15'000, [&] { return FindGameWindow(watch) == kGameGone; }));
  EXPECT_EQ(WaitForExit(bootstrap.Get()), 0u);
}

TEST_F(GameDetectionTest, ToolWindowsDoNotCount) {
  const struct {
    const wchar_t* toolWindow;
  } cases[] = {{L"owned-small"}, {L"owned-large"}, {L"unowned-small"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.toolWindow)));
    DWORD id = 0;
    const UniqueKernelHandle game = StartGameAs(
        kGameExe, std::wstring(L"-MainWindow=hidden -ExitAfter=30 -ToolWindow=") + c.toolWindow,
        &id);
    // WindowsOfProcess counts tool windows and the main window is hidden, so a count above 0 means
    // the tool window is on screen. kGameStarting below is then a verdict on that window, not on
    // an empty process.
    ASSERT_TRUE(Within(15'000, [&] { return WindowsOfProcess(id).visible > 0; }));
    GameWindowWatch watch(id);
    EXPECT_EQ(FindGameWindow(watch), kGameStarting);
    ::TerminateProcess(game.Get(), 0);
    ::WaitForSingleObject(game.Get(), 5000);
    // Reaching kGameGone also matters for the next round, which copies over the same executable;
    // Windows refuses to overwrite the image of a running process.
    EXPECT_TRUE(Within(5'000, [&] { return FindGameWindow(watch) == kGameGone; }));
  }
}

TEST_F(GameDetectionTest, AMinimisedWindowCountsOnceRestored) {
  DWORD id = 0;
  const UniqueKernelHandle game = StartGameAs(kGameExe, L"-ToolWindow=none -ExitAfter=30", &id);
  GameWindowWatch watch(id);
  ASSERT_TRUE(Within(15'000, [&] { return FindGameWindow(watch) == kGameWindowShown; }));
  const HWND window = WindowsOfProcess(id).firstTopLevel;
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_MINIMIZE);
  // The window belongs to another process, so the minimised state is awaited before it is judged.
  ASSERT_TRUE(Within(5'000, [&] { return ::IsIconic(window) != FALSE; }));
  // A minimised window still counts as visible for IsWindowVisible, so this fails if detection
  // relies on visibility alone.
  EXPECT_EQ(FindGameWindow(watch), kGameStarting);
  ::ShowWindow(window, SW_RESTORE);
  EXPECT_TRUE(Within(5'000, [&] { return FindGameWindow(watch) == kGameWindowShown; }));
}

TEST_F(GameDetectionTest, AProcessOfAnotherNameShowsNoGameWindow) {
  DWORD id = 0;
  const UniqueKernelHandle other =
      StartGameAs(L"NotTheGame.exe", L"-ToolWindow=none -ExitAfter=30", &id);
  ASSERT_TRUE(Within(15'000, [&] { return WindowsOfProcess(id).visible > 0; }));
  GameWindowWatch watch(id);
  // The watched process is alive with a visible window, so the state is neither gone nor shown:
  // the name of the executable decides whether its window counts.
  EXPECT_EQ(FindGameWindow(watch), kGameStarting);
}

}  // namespace
}  // namespace dl::launch
