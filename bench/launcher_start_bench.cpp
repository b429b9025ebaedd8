// Start time and footprint of the launcher window beside a bare Direct2D window
// (launcher_start_bare.exe) that draws only the background picture. Runs ROUNDS
// rounds; each round starts both programs one after the other (which goes first
// alternates), and for each one measures:
//
//   visible  from just before CreateProcessW until the probe, polling every
//            millisecond, finds a visible top-level window of the program's class
//            owned by the new process.
//   painted  from the same moment until the first WM_PAINT of that window has been
//            handled: the probe waits for the window's update region to be empty
//            (GetUpdateRect; showing the window invalidates all of it and BeginPaint
//            empties it), then sends WM_NULL with SendMessageTimeout. A sent message
//            is handled only when the window thread asks for messages again, so the
//            answer comes after that WM_PAINT handler (drawing, EndDraw, EndPaint)
//            has returned; the region is then read again (see WaitUntilPainted).
//            No pixel is read.
//   private  PROCESS_MEMORY_COUNTERS_EX.PrivateUsage SETTLE_MS after painted (for
//            the launcher: news, server status and its start-up check have
//            arrived by then; bench/launcher_start.sh checks that bound). Also
//            printed at the painted moment. Under Wine 8 this is the Linux
//            process's resident anonymous memory (RssAnon plus swap, see PrivateMiB).
//
// Then it posts WM_CLOSE and waits for the process to end. Prints one line per
// program and round, then medians and the ratios launcher / bare.
//
//   launcher_start_bench.exe ROUNDS SETTLE_MS LAUNCHER INSTALL_FOLDER BARE
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  bool ok = false;
  double visibleMs = 0;
  double paintedMs = 0;
  double privateAtPaintMiB = 0;
  double privateMiB = 0;
};

struct Program {
  const char* label;
  std::wstring commandLine;
  const wchar_t* windowClass;
  std::vector<Sample> samples;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HWND FindVisibleWindow(const wchar_t* windowClass, DWORD processId) {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, windowClass, nullptr))) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == processId && ::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// PrivateUsage when the system fills it; otherwise PagefileUsage, which the
// documentation gives as the same value (the commit charge): Wine 8 fills only the
// PROCESS_MEMORY_COUNTERS part and sets cb to its size; its PagefileUsage of another
// process is that process's RssAnon in /proc (checked against /proc/PID/status).
double PrivateMiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
    return -1;
  const SIZE_T bytes =
      counters.cb >= sizeof(counters) ? counters.PrivateUsage : counters.PagefileUsage;
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void Close(HWND window, HANDLE process) {
  if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) {
    std::printf("  (did not close; terminated)\n");
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 5000);
  }
}

// True once a WM_PAINT handler has run and returned with nothing left to paint. The
// region is read again after the answer: had the probe looked before showing the
// window invalidated it, the answer came before any paint and the loop goes on.
bool WaitUntilPainted(HWND window, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (::GetUpdateRect(window, nullptr, FALSE)) {
      ::Sleep(1);
      continue;
    }
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored)) return false;
    if (!::GetUpdateRect(window, nullptr, FALSE)) return true;
  }
  return false;
}

Sample Measure(const Program& program, int settleMs) {
  Sample sample;
  std::wstring commandLine = program.commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto started = Clock::now();
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::printf("  %s: could not start (%lu)\n", program.label, ::GetLastError());
    return sample;
  }
  ::CloseHandle(info.hThread);
  const auto limit = std::chrono::seconds(60);
  HWND window = nullptr;
  while (!(window = FindVisibleWindow(program.windowClass, info.dwProcessId)) &&
         Clock::now() - started < limit &&
         ::WaitForSingleObject(info.hProcess, 1) == WAIT_TIMEOUT) {
  }
  if (window) {
    sample.visibleMs = MsSince(started);
    if (WaitUntilPainted(window, started + limit)) {
      sample.paintedMs = MsSince(started);
      sample.privateAtPaintMiB = PrivateMiB(info.hProcess);
      std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
      sample.privateMiB = PrivateMiB(info.hProcess);
      sample.ok = sample.privateMiB > 0;
    }
  }
  if (!sample.ok) {
    const char* stage = !window                 ? "no visible window"
                        : sample.paintedMs == 0 ? "update region never emptied"
                                                : "no memory counters";
    std::printf("  %s: %s after %.0f ms\n", program.label, stage, MsSince(started));
  }
  Close(window, info.hProcess);
  ::CloseHandle(info.hProcess);
  return sample;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double MedianOf(const Program& program, Field field) {
  std::vector<double> values;
  for (const Sample& s : program.samples)
    if (s.ok) values.push_back(s.*field);
  return Median(values);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    std::printf("usage: launcher_start_bench ROUNDS SETTLE_MS LAUNCHER INSTALL_FOLDER BARE\n");
    return 2;
  }
  const int rounds = std::max(1, _wtoi(argv[1]));
  const int settleMs = std::max(0, _wtoi(argv[2]));
  Program launcher{"launcher",
                   L"\"" + std::wstring(argv[3]) + L"\" --folder \"" + argv[4] + L"\"",
                   L"DuskmereLegendsLauncher",
                   {}};
  Program bare{"bare", L"\"" + std::wstring(argv[5]) + L"\"", L"DuskmereBareBackground", {}};

  std::printf("%d rounds, private bytes read %d ms after the paint\n", rounds, settleMs);
  std::printf("round program   visible ms  painted ms  private MiB at paint  private MiB\n");
  // Round 0 warms the file cache and Wine's server for both programs and is not counted.
  for (int round = 0; round <= rounds; ++round) {
    Program* order[2] = {&launcher, &bare};  // the first one alternates
    if (round % 2 == 0) std::swap(order[0], order[1]);
    for (Program* program : order) {
      const Sample s = Measure(*program, settleMs);
      if (round > 0) program->samples.push_back(s);
      if (s.ok)
        std::printf("%5d %-8s %11.0f %11.0f %21.1f %12.1f\n", round, program->label, s.visibleMs,
                    s.paintedMs, s.privateAtPaintMiB, s.privateMiB);
      std::fflush(stdout);
    }
  }
  const double launcherPainted = MedianOf(launcher, &Sample::paintedMs);
  const double barePainted = MedianOf(bare, &Sample::paintedMs);
  const double launcherPrivate = MedianOf(launcher, &Sample::privateMiB);
  const double barePrivate = MedianOf(bare, &Sample::privateMiB);
  std::printf("median launcher: painted %.0f ms, private %.1f MiB\n", launcherPainted,
              launcherPrivate);
  std::printf("median bare:     painted %.0f ms, private %.1f MiB\n", barePainted, barePrivate);
  if (barePainted > 0 && barePrivate > 0)
    std::printf("ratio launcher / bare: start %.2f, private bytes %.2f (goal: at most 1.5 each)\n",
                launcherPainted / barePainted, launcherPrivate / barePrivate);
  return 0;
}
