// The single-instance lock between real processes: dl_instance_probe.exe plays the
// first launcher (lock, owner block and a plain window of the launcher's class) or
// runs start-up's single-instance step as a second launcher.
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/instance_name.h"
#include "fs/path.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace dl::app {
namespace {

using dl::testing::QuoteArgument;
using dl::testing::RunProcess;
using dl::testing::TempFolderTest;

std::atomic<unsigned> g_eventCounter{0};

std::wstring ProbeExecutable() {
  return fs::Join(fs::ExecutableFolder(), L"dl_instance_probe.exe");
}

std::wstring UniqueEventName(const wchar_t* role) {
  return L"Local\\dl-instance-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(g_eventCounter++) + L"-" + role;
}

HWND FindProbeWindow(DWORD processId) {
  for (HWND window = ::FindWindowExW(nullptr, nullptr, kLauncherWindowClass, nullptr); window;
       window = ::FindWindowExW(nullptr, window, kLauncherWindowClass, nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == processId) return window;
  }
  return nullptr;
}

// A first launcher in another process, holding the lock of a folder until the
// object is destroyed (or until Kill()).
class HoldingLauncher {
 public:
  HoldingLauncher(const std::wstring& folder, const std::wstring& options) {
    const std::wstring readyName = UniqueEventName(L"ready");
    const std::wstring stopName = UniqueEventName(L"stop");
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    stop_.Reset(::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
    const std::wstring exe = ProbeExecutable();
    std::wstring commandLine = L"\"" + exe + L"\" hold " + QuoteArgument(folder) + L" " +
                               readyName + L" " + stopName + L" " + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start dl_instance_probe.exe (Win32 " << ::GetLastError() << ")";
      return;
    }
    process_.Reset(info.hProcess);
    UniqueKernelHandle thread(info.hThread);
    processId_ = info.dwProcessId;
    const HANDLE waits[] = {ready_.Get(), process_.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "dl_instance_probe.exe did not take the lock";
    }
  }
  ~HoldingLauncher() {
    if (!process_) return;
    ::SetEvent(stop_.Get());
    ::WaitForSingleObject(process_.Get(), 30000);
  }
  HoldingLauncher(const HoldingLauncher&) = delete;
  HoldingLauncher& operator=(const HoldingLauncher&) = delete;

  DWORD ProcessId() const { return processId_; }
  HWND Window() const { return FindProbeWindow(processId_); }
  // Ends the process without releasing anything, as a crash would.
  void Kill() {
    ::TerminateProcess(process_.Get(), 9);
    ::WaitForSingleObject(process_.Get(), 30000);
    process_.Reset();
  }

 private:
  UniqueKernelHandle ready_, stop_, process_;
  DWORD processId_ = 0;
};

struct ClaimResult {
  std::string decision;
  std::uint32_t exitCode = 0;
  ULONGLONG elapsedMs = 0;
};

// Runs a second launcher's single-instance step in its own process.
ClaimResult ClaimInAnotherProcess(const std::wstring& folder, DWORD waitMs,
                                  DWORD activateTimeoutMs) {
  const ULONGLONG start = ::GetTickCount64();
  const auto result =
      RunProcess(L"\"" + ProbeExecutable() + L"\" claim " + QuoteArgument(folder) + L" " +
                 std::to_wstring(waitMs) + L" " + std::to_wstring(activateTimeoutMs));
  EXPECT_FALSE(result.timedOut);
  return {result.output.substr(0, result.output.find_first_of("\r\n")), result.exitCode,
          ::GetTickCount64() - start};
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
  return text;
}

// --- The lock within this process ------------------------------------------------

using InstanceLockTest = TempFolderTest;

TEST_F(InstanceLockTest, NameIsMadeAbsoluteAndIgnoresCaseAndTrailingSeparator) {
  const std::wstring name = MakeInstanceName(temp_.Path());
  EXPECT_EQ(name, InstanceNameForFolder(temp_.Path()));
  EXPECT_EQ(MakeInstanceName(Upper(temp_.Path()) + L"\\"), name);
  EXPECT_EQ(MakeInstanceName(temp_.Path() + L"\\sub\\..\\"), name);
  EXPECT_NE(MakeInstanceName(temp_ / L"other"), name);
}

TEST_F(InstanceLockTest, HolderPublishesItsProcessIdOnceAndReleaseRemovesIt) {
  const std::wstring name = MakeInstanceName(temp_.Path());
  EXPECT_EQ(ReadInstanceOwner(name), 0u);
  InstanceLock lock = AcquireInstanceLock(name, 0);
  ASSERT_TRUE(lock.Held());
  EXPECT_FALSE(lock.AlreadyRunning());
  EXPECT_EQ(lock.Name(), name);
  EXPECT_EQ(ReadInstanceOwner(name), 0u);  // taken, not yet published
  lock.PublishOwner(4242);
  lock.PublishOwner(77);  // only the first publication counts
  EXPECT_EQ(ReadInstanceOwner(name), 4242u);

  InstanceLock moved = std::move(lock);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ReadInstanceOwner(name), 4242u);
  moved.Release();
  EXPECT_FALSE(moved.Held());
  EXPECT_EQ(ReadInstanceOwner(name), 0u);
}

TEST_F(InstanceLockTest, HeldMutexTimesOutForAnotherThreadUntilReleased) {
  const std::wstring name = MakeInstanceName(temp_.Path());
  InstanceLock lock = AcquireInstanceLock(name, 0);
  ASSERT_TRUE(lock.Held());
  // A mutex may be re-entered by the thread that owns it, so the second launcher
  // is played by another thread.
  bool held = true, running = false;
  std::thread([&] {
    InstanceLock second = AcquireInstanceLock(name, 50);
    held = second.Held();
    running = second.AlreadyRunning();
    second.PublishOwner(1);  // not held: nothing is published
  }).join();
  EXPECT_FALSE(held);
  EXPECT_TRUE(running);
  EXPECT_EQ(ReadInstanceOwner(name), 0u);

  lock.Release();
  std::thread([&] {
    InstanceLock second = AcquireInstanceLock(name, 0);
    held = second.Held();
  }).join();
  EXPECT_TRUE(held);
}

TEST_F(InstanceLockTest, UnusableNameRunsUnprotected) {
  // Kernel object names may not contain a backslash after the namespace prefix.
  const InstanceLock lock = AcquireInstanceLock(L"Local\\a\\b", 0);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.AlreadyRunning());
}

// --- Raising the first window ----------------------------------------------------

TEST(ActivateRunningLauncherTest, GivesUpAfterTheTimeoutWithoutAnOwner) {
  int calls = 0;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(ActivateRunningLauncher(
      [&] {
        ++calls;
        return DWORD{0};
      },
      350));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  EXPECT_GE(elapsed, 350u);
  EXPECT_LT(elapsed, 1500u);
  EXPECT_GE(calls, 3);  // polled every 100 ms
}

TEST(ActivateRunningLauncherTest, IgnoresWindowsOfOtherClassesAndProcesses) {
  // This process has no window of the launcher's class; the test process's own
  // id is named, so nothing may be found.
  EXPECT_FALSE(ActivateRunningLauncher([] { return ::GetCurrentProcessId(); }, 150));
}

using SecondLauncherTest = TempFolderTest;

TEST_F(SecondLauncherTest, RestoresTheMinimisedFirstWindowAndEndsWithZero) {
  HoldingLauncher first(temp_.Path(), L"minimised");
  const HWND window = first.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(::IsIconic(window));

  const ClaimResult second = ClaimInAnotherProcess(temp_.Path(), 0, 3000);
  EXPECT_EQ(second.decision, "running raised");
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_FALSE(::IsIconic(window));
  EXPECT_TRUE(::IsWindowVisible(window));
}

TEST_F(SecondLauncherTest, SameFolderSpelledDifferentlyFindsTheFirstLauncher) {
  HoldingLauncher first(temp_.Path(), L"window");
  for (const std::wstring& spelling :
       {Upper(temp_.Path()), temp_.Path() + L"\\", temp_.Path() + L"\\x\\.."}) {
    SCOPED_TRACE(::testing::PrintToString(spelling));
    EXPECT_EQ(ClaimInAnotherProcess(spelling, 0, 3000).decision, "running raised");
  }
}

TEST_F(SecondLauncherTest, AnotherFolderRunsBeside) {
  HoldingLauncher first(temp_ / L"one", L"window");
  EXPECT_EQ(ClaimInAnotherProcess(temp_ / L"two", 0, 3000).decision, "owner");
  EXPECT_EQ(ClaimInAnotherProcess(temp_ / L"one", 0, 3000).decision, "running raised");
}

TEST_F(SecondLauncherTest, KeepsPollingUntilTheFirstLauncherPublishesItsId) {
  // The first launcher holds the mutex but publishes its id only 600 ms later.
  HoldingLauncher first(temp_.Path(), L"window,publish=600");
  const ClaimResult second = ClaimInAnotherProcess(temp_.Path(), 0, 3000);
  EXPECT_EQ(second.decision, "running raised");
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_GE(second.elapsedMs, 300u);
}

TEST_F(SecondLauncherTest, NothingToRaiseStillEndsWithZeroAfterTheTimeout) {
  HoldingLauncher first(temp_.Path(), L"-");  // owner published, but no window
  const ClaimResult second = ClaimInAnotherProcess(temp_.Path(), 0, 400);
  EXPECT_EQ(second.decision, "running not raised");
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_GE(second.elapsedMs, 400u);
}

TEST_F(SecondLauncherTest, KilledLauncherLeavesAnAbandonedLockTheNextOneTakes) {
  HoldingLauncher first(temp_.Path(), L"window");
  first.Kill();
  EXPECT_EQ(ClaimInAnotherProcess(temp_.Path(), 0, 3000).decision, "owner");
}

TEST_F(SecondLauncherTest, AfterAnUpdateWaitsForThePredecessorToLetGo) {
  HoldingLauncher first(temp_.Path(), L"window,release=700");
  // Without waiting the predecessor is still there; with the after-update wait the
  // lock is taken once it lets go.
  EXPECT_EQ(ClaimInAnotherProcess(temp_.Path(), 0, 100).decision, "running raised");
  const ClaimResult waited = ClaimInAnotherProcess(temp_.Path(), 8000, 3000);
  EXPECT_EQ(waited.decision, "owner");
  EXPECT_LT(waited.elapsedMs, 8000u);
}

}  // namespace
}  // namespace dl::app
