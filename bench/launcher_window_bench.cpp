// Responsiveness and idle cost of the launcher window: starts QuillfenLauncher.exe
// as a player does, on screen (under Wine an off-screen window gets empty paint
// rectangles and so would be timed drawing nothing), on an install folder whose
// launcher.json names a release, and while the
// window installs the game and then verifies every file, sends it WM_NULL with
// SendMessageTimeout every 10 ms. In between it measures the CPU time the launcher
// uses with nothing to do. Prints one line per phase.
//
// Probing starts once the window is visible and its first WM_PAINT has been handled
// (as launcher_start_bench tells it: empty update region, then an answered WM_NULL).
// Before that the window thread creates the window's Direct2D target and draws the
// first frame, which under Wine takes most of a second in any Direct2D window (the
// bare window of bench/launcher_start.sh too); that time is printed as "first frame"
// and is what the start benchmark compares. The install is already running then.
//
//   launcher_window_bench.exe LAUNCHER INSTALL_FOLDER [IDLE_SECONDS] [VERIFY_SECONDS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
  std::vector<double> ms;
  int unanswered = 0;
  double slowestAtSeconds = 0;  // when the slowest answer came, from the phase start
};

HWND FindLauncherWindow(DWORD processId) {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"DuskmereLegendsLauncher", nullptr))) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == processId) return window;
  }
  return nullptr;
}

// Probes every 10 ms until done() holds or limit passes.
template <typename Done>
Probe ProbeWhile(HWND window, Done done, std::chrono::seconds limit) {
  Probe probe;
  const auto phaseStart = Clock::now();
  const auto end = phaseStart + limit;
  while (!done() && Clock::now() < end) {
    const auto start = Clock::now();
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) {
      ++probe.unanswered;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (probe.ms.empty() || ms > *std::max_element(probe.ms.begin(), probe.ms.end())) {
      probe.slowestAtSeconds = std::chrono::duration<double>(start - phaseStart).count();
    }
    probe.ms.push_back(ms);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
  }
  return probe;
}

void Report(const char* phase, Probe probe) {
  if (probe.ms.empty()) {
    std::printf("%s: no probes\n", phase);
    return;
  }
  std::sort(probe.ms.begin(), probe.ms.end());
  const double median = probe.ms[probe.ms.size() / 2];
  const double p99 = probe.ms[probe.ms.size() * 99 / 100];
  std::printf(
      "%s: %zu probes, median %.3f ms, p99 %.3f ms, slowest %.3f ms at %.1f s, unanswered %d\n",
      phase, probe.ms.size(), median, p99, probe.ms.back(), probe.slowestAtSeconds,
      probe.unanswered);
}

double CpuSeconds(HANDLE process) {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return static_cast<double>((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// True once the window is visible and a WM_PAINT handler has run with nothing left
// to paint; see launcher_start_bench's WaitUntilPainted.
bool WaitUntilPainted(HWND window, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (!::IsWindowVisible(window) || ::GetUpdateRect(window, nullptr, FALSE)) {
      ::Sleep(1);
      continue;
    }
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored)) return false;
    if (!::GetUpdateRect(window, nullptr, FALSE)) return true;
  }
  return false;
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: launcher_window_bench LAUNCHER INSTALL_FOLDER [IDLE_S] [VERIFY_S]\n");
    return 2;
  }
  const std::wstring launcher = argv[1];
  const std::wstring folder = argv[2];
  const int idleSeconds = argc > 3 ? _wtoi(argv[3]) : 30;
  const int verifySeconds = argc > 4 ? _wtoi(argv[4]) : 60;
  std::wstring commandLine = L"\"" + launcher + L"\" --folder \"" + folder + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto started = Clock::now();
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::printf("could not start the launcher (%lu)\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(info.hThread);
  HWND window = nullptr;
  while (!(window = FindLauncherWindow(info.dwProcessId)) &&
         Clock::now() - started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!window) {
    std::printf("no launcher window\n");
    ::TerminateProcess(info.hProcess, 1);
    return 1;
  }
  std::printf("window after %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  if (!WaitUntilPainted(window, started + std::chrono::seconds(60))) {
    std::printf("the window did not paint\n");
    ::TerminateProcess(info.hProcess, 1);
    return 1;
  }
  std::printf("first frame painted after %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - started).count());

  const std::wstring state = folder + L"\\Game\\.release\\state.json";
  const auto installStart = Clock::now();
  Report("install", ProbeWhile(
                        window, [&] { return FileExists(state); }, std::chrono::seconds(1800)));
  std::printf("install took %.1f s\n",
              std::chrono::duration<double>(Clock::now() - installStart).count());

  std::this_thread::sleep_for(std::chrono::seconds(3));  // the result event and repaint
  const double cpuBefore = CpuSeconds(info.hProcess);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const double cpu = CpuSeconds(info.hProcess) - cpuBefore;
  std::printf("idle: %.3f s CPU over %d s = %.2f %% of one core\n", cpu, idleSeconds,
              100.0 * cpu / idleSeconds);

  // "Verify and repair" through the window's activate-command message.
  ::PostMessageW(window, WM_APP + 5, 7, 0);
  Report("verify", ProbeWhile(
                       window, [] { return false; }, std::chrono::seconds(verifySeconds)));

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    std::printf("the launcher did not close\n");
    ::TerminateProcess(info.hProcess, 1);
  }
  ::CloseHandle(info.hProcess);
  return 0;
}
