// The launch splash as a real layered window over real processes of the stand-in
// game. The picture is this test program's RCDATA 102 (1280 x 532).
#include <windows.h>

#include <objbase.h>

#include <tlhelp32.h>

#include "ui/window/splash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/handle.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace dl::ui {
namespace {

using dl::testing::BuildPath;

// These tests drive a LaunchSplash on the test's own thread and check its style, its place on the
// screen, that clicks pass through it, and what makes it close. The usual path is ShowSplash, then
// FollowProcess with the handle of a GameProcess, then PumpUntil, which dispatches messages until
// Window() turns null. FollowProcess has to come after ShowSplash, since it is ignored while no
// splash is up. WindowBeneath runs its own thread and message loop, so its state is shared with
// the test through atomics.
HINSTANCE ThisProgram() { return ::GetModuleHandleW(nullptr); }

// Runs this thread's messages until done() holds or timeoutMs passed; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  // done() is tested before the deadline, so a condition that became true during the last wait
  // still counts as success.
  while (!done()) {
    if (::GetTickCount64() > end) return false;
    MSG message;
    // The queue is emptied before the wait below, because MsgWaitForMultipleObjects does not wake
    // for messages that an earlier peek has already seen. Its 20 ms limit lets done() notice
    // changes in other threads and processes that post nothing here.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

RECT PrimaryWorkArea() {
  MONITORINFO info = {};
  // GetMonitorInfoW fails without the size, and the rectangle would stay all zero.
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// A stand-in game process, ended when the test is done with it.
class GameProcess {
 public:
  explicit GameProcess(const std::wstring& arguments,
                       const std::wstring& program = BuildPath(DL_SAMPLE_GAME_EXE)) {
    // The program is quoted so that a path with spaces stays one argument. The string is a local,
    // writable one because CreateProcessW may modify the buffer it gets.
    std::wstring commandLine = dl::testing::QuoteArgument(program) + L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info))
        << ::GetLastError();
    // The handle stays open for the object's lifetime, which also keeps Windows from giving the id
    // in id_ to another process.
    process_.Reset(info.hProcess);
    ::CloseHandle(info.hThread);
    id_ = info.dwProcessId;
  }
  ~GameProcess() {
    // The handle is empty when the start failed. A wait of 0 ms only asks for the state:
    // WAIT_TIMEOUT means still running. TerminateProcess merely begins the ending, hence the
    // second wait.
    if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.Get(), 1);
      ::WaitForSingleObject(process_.Get(), 5000);
    }
  }
  HANDLE Handle() const { return process_.Get(); }
  bool Running() const { return ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

  // Returns whether the process (or the one of id) shows a visible top-level window.
  bool ShowsWindow(DWORD id = 0) const {
    // Carries the wanted id in and the result out through LPARAM, as a Windows callback cannot be
    // a lambda with captures.
    struct Search {
      DWORD id;
      bool found = false;
    } search{id ? id : id_};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          if (owner == s->id && ::IsWindowVisible(window)) s->found = true;
          // FALSE stops the enumeration at the first match.
          return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

 private:
  UniqueKernelHandle process_;
  DWORD id_ = 0;
};

// The splash runs on the launcher's window thread, a single-threaded apartment.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { ::CoUninitialize(); }
};

// ---------------------------------------------------------------------------
// The window

TEST_F(SplashTest, ShowsThePictureCentredWithoutActivation) {
  // Read before the splash exists, so the comparison further down reveals whether showing it took
  // the foreground.
  HWND foreground = ::GetForegroundWindow();
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  HWND window = splash.Window();
  ASSERT_NE(window, nullptr);

  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  EXPECT_STREQ(className, L"DuskmereLegends.LaunchSplash");
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Quillfen");
  const LONG_PTR exStyle = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  // WS_EX_LAYERED together with WS_EX_TRANSPARENT makes mouse input fall through to windows of
  // other threads too; ClicksReachTheWindowBeneath depends on this pair.
  for (LONG_PTR bit : std::initializer_list<LONG_PTR>{WS_EX_NOACTIVATE, WS_EX_LAYERED,
                                                      WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT}) {
    EXPECT_EQ(exStyle & bit, bit) << std::hex << bit;
  }
  // WS_CAPTION is two bits, so masking with both styles and expecting WS_POPUP alone proves that
  // the popup bit is set and neither caption bit is.
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_CAPTION), WS_POPUP);
  EXPECT_EQ(::GetWindow(window, GW_OWNER), nullptr);
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(::GetForegroundWindow(), foreground);

  // 1280 pixels at 96 dpi are shown 640 wide, in the middle of the work area.
  RECT bounds = {};
  ::GetWindowRect(window, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 640);
  EXPECT_EQ(bounds.bottom - bounds.top, 266);
  const RECT work = PrimaryWorkArea();
  // With a work area from 0 to 1920 the left edge is (1920 - 640) / 2 = 640. Adding work.left
  // keeps this right when a taskbar takes the left side.
  EXPECT_EQ(bounds.left, work.left + (work.right - work.left - 640) / 2);
  EXPECT_EQ(bounds.top, work.top + (work.bottom - work.top - 266) / 2);

  // A second Play while the splash is up keeps the one splash.
  splash.ShowSplash(ThisProgram(), nullptr);
  EXPECT_EQ(splash.Window(), window);

  splash.CloseSplash();
  EXPECT_EQ(splash.Window(), nullptr);
  // Uses the handle saved earlier, since Window() is already null: the window must really be
  // destroyed, not just forgotten.
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(SplashTest, NoPictureMeansNoSplash) {
  LaunchSplash splash;
  // The system's own module has no RCDATA 102.
  splash.ShowSplash(::GetModuleHandleW(L"kernel32.dll"), nullptr);
  EXPECT_EQ(splash.Window(), nullptr);
  splash.FollowProcess(::GetCurrentProcess());  // ignored without a splash
  EXPECT_EQ(splash.Window(), nullptr);
}

// A window on another thread, as another program's window would be; it counts
// the clicks it receives.
class WindowBeneath {
 public:
  explicit WindowBeneath(const RECT& area) {
    // Started in the constructor's body, when window_ and clicks_ are already initialised although
    // they are declared after thread_. The constructor then waits for the handle, so Window() is
    // usable as soon as the object exists.
    thread_ = std::thread([this, area] { Run(area); });
    while (!window_.load()) ::Sleep(5);
  }
  ~WindowBeneath() {
    ::PostMessageW(window_.load(), WM_CLOSE, 0, 0);
    // WM_CLOSE is posted because only the thread that owns a window may destroy it. The default
    // handling destroys it, WM_DESTROY posts the quit message, the loop in Run ends, and the join
    // returns.
    thread_.join();
  }
  HWND Window() const { return window_.load(); }
  int Clicks() const { return clicks_.load(); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) noexcept {
    auto* self = reinterpret_cast<WindowBeneath*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // self is null for the messages sent during CreateWindowExW, before Run has stored the
    // pointer.
    if (message == WM_LBUTTONDOWN && self) ++self->clicks_;
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  // Creates the window on the same thread that runs the loop, because a window's messages go to
  // the thread that created it.
  void Run(const RECT& area) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = ThisProgram();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"SplashTestWindowBeneath";
    ::RegisterClassExW(&windowClass);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"beneath", WS_POPUP, area.left,
                                    area.top, area.right - area.left, area.bottom - area.top,
                                    nullptr, nullptr, ThisProgram(), nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::ShowWindow(window, SW_SHOW);
    // Stored last: this releases the waiting constructor, and from then on the test may click, so
    // the user data must be set and the window shown.
    window_.store(window);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  }

  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<int> clicks_{0};
};

void ClickAt(POINT point) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  // Absolute mouse positions run from 0 to 65535 across the primary screen. On a screen 1920 wide,
  // x = 960 gives 960 * 65535 / 1919 = 32784, and the last pixel, 1919, gives exactly 65535.
  inputs[0].mi.dx = point.x * 65535 / (width - 1);
  inputs[0].mi.dy = point.y * 65535 / (height - 1);
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  // The button events carry no position; they act where the move before them left the cursor.
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(::SendInput(3, inputs, sizeof(INPUT)), 3u);
}

TEST_F(SplashTest, ClicksReachTheWindowBeneath) {
  // Covers the whole work area, so it lies under the centred splash wherever that is.
  WindowBeneath beneath(PrimaryWorkArea());
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  ASSERT_NE(splash.Window(), nullptr);
  RECT bounds = {};
  ::GetWindowRect(splash.Window(), &bounds);
  const POINT middle = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  EXPECT_EQ(::WindowFromPoint(middle), beneath.Window());
  ClickAt(middle);
  EXPECT_TRUE(PumpUntil([&] { return beneath.Clicks() > 0; }, 3000));
  // The click must not close the splash either.
  EXPECT_NE(splash.Window(), nullptr);
}

// ---------------------------------------------------------------------------
// Closing by itself

TEST_F(SplashTest, ClosesAfterTheTimeLimit) {
  LaunchSplash splash(400);
  // Taken before ShowSplash, so the measured time includes the whole limit and cannot fall short
  // of it because of a slow start.
  const ULONGLONG start = ::GetTickCount64();
  splash.ShowSplash(ThisProgram(), nullptr);
  ASSERT_NE(splash.Window(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return splash.Window() == nullptr; }, 5000));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  EXPECT_GE(elapsed, 400u);
  EXPECT_LT(elapsed, 2000u);
}

TEST_F(SplashTest, WithoutAGameItWaitsForTheTimeLimit) {
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  splash.FollowProcess(nullptr);  // ignored
  // Here running out of time is the pass: the splash must still be up after 600 ms.
  EXPECT_FALSE(PumpUntil([&] { return splash.Window() == nullptr; }, 600));
}

TEST_F(SplashTest, ClosesWhenTheGameShowsItsWindow) {
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  GameProcess game(L"-ExitAfter=30");
  splash.FollowProcess(game.Handle());
  EXPECT_TRUE(PumpUntil([&] { return splash.Window() == nullptr; }, 20000));
  // The splash also closes when the process ends, so a visible window and a running process show
  // that the window was the cause.
  EXPECT_TRUE(game.ShowsWindow());
  EXPECT_TRUE(game.Running());
}

// Returns the id of a running child process of parent with that executable name; 0
// when there is none.
DWORD ChildProcessId(DWORD parent, const wchar_t* name) {
  UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    // The name alone could match a process started by something else, so the parent must match
    // too.
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name) == 0) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

// The splash follows the anti-cheat bootstrap, whose child is the game.
TEST_F(SplashTest, ClosesWhenTheGameStartedThroughTheBootstrapShowsItsWindow) {
  // Declared first and so destroyed last, after the starter's process has ended; Windows does not
  // delete the file of a running program.
  dl::testing::TempFolder folder;
  const std::wstring bootstrap = folder / L"start_protected_game.exe";
  ASSERT_TRUE(::CopyFileW(BuildPath(DL_BOOTSTRAP_EXE).c_str(), bootstrap.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(BuildPath(DL_SAMPLE_GAME_EXE).c_str(),
                          (folder / L"DuskmereLegends-Win64-Shipping.exe").c_str(), FALSE));
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  GameProcess starter(L"-ExitAfter=30", bootstrap);
  splash.FollowProcess(starter.Handle());
  EXPECT_TRUE(PumpUntil([&] { return splash.Window() == nullptr; }, 20000));
  const DWORD game =
      ChildProcessId(::GetProcessId(starter.Handle()), L"DuskmereLegends-Win64-Shipping.exe");
  ASSERT_NE(game, 0u);
  EXPECT_TRUE(starter.ShowsWindow(game));
  EXPECT_FALSE(starter.ShowsWindow());  // the bootstrap itself shows nothing
  // Ending the bootstrap does not end its child, so the game is ended here, before the folder with
  // its program file is removed.
  UniqueKernelHandle child(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, game));
  ::TerminateProcess(child.Get(), 1);
  ::WaitForSingleObject(child.Get(), 5000);
}

TEST_F(SplashTest, ClosesWhenTheGameEndsWithoutAWindow) {
  LaunchSplash splash;
  splash.ShowSplash(ThisProgram(), nullptr);
  // A bad argument of its own ends the stand-in before it opens a window.
  GameProcess game(L"-ExitAfter=soon");
  // The process may already have ended by now; its handle remains valid because GameProcess holds
  // it.
  splash.FollowProcess(game.Handle());
  ASSERT_EQ(::WaitForSingleObject(game.Handle(), 20000), WAIT_OBJECT_0);
  const ULONGLONG ended = ::GetTickCount64();
  EXPECT_TRUE(PumpUntil([&] { return splash.Window() == nullptr; }, 5000));
  // The next check, at most 100 ms later, sees it (with some room for a busy machine).
  EXPECT_LT(::GetTickCount64() - ended, 1500u);
}

}  // namespace
}  // namespace dl::ui
