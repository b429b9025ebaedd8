// dl_instance_probe.exe: a stand-in launcher for the single-instance tests, so that
// two real processes meet at the lock.
//
//   dl_instance_probe.exe hold <folder> <ready-event> <stop-event> <options>
//       Takes the lock of the folder (no wait) and holds it until the stop event is
//       set. Options, comma-separated or "-": "window" creates a plain window of the
//       launcher's class, "minimised" shows it minimised, "publish=<ms>" publishes the
//       owner only after that delay (the ready event is set before), "release=<ms>"
//       lets the lock go after that time. Exit code 0, or 3 when the lock was not
//       taken.
//   dl_instance_probe.exe claim <folder> <wait-ms> <activate-timeout-ms>
//       Runs start-up's single-instance step and prints what it decided on one line:
//       "owner", "running raised", "running not raised" or "unprotected". Exit code 0
//       in every case, as start-up ends when another launcher runs.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/instance_name.h"
#include "app/single_instance.h"
#include "core/handle.h"

namespace {

using dl::app::InstanceLock;

struct HoldOptions {
  bool window = false;
  bool minimised = false;
  DWORD publishDelayMs = 0;
  DWORD releaseAfterMs = INFINITE;
};

HoldOptions ReadHoldOptions(const std::wstring& text) {
  HoldOptions options;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(L',', start), text.size());
    const std::wstring item = text.substr(start, end - start);
    if (item == L"window") options.window = true;
    if (item == L"minimised") options.window = options.minimised = true;
    if (item.starts_with(L"publish=")) options.publishDelayMs = std::stoul(item.substr(8));
    if (item.starts_with(L"release=")) options.releaseAfterMs = std::stoul(item.substr(8));
    start = end + 1;
  }
  return options;
}

HWND CreateLauncherLikeWindow(bool minimised) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = dl::app::kLauncherWindowClass;
  ::RegisterClassExW(&windowClass);
  const HWND window =
      ::CreateWindowExW(0, dl::app::kLauncherWindowClass, L"probe", WS_OVERLAPPEDWINDOW, 40, 40,
                        320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  ::ShowWindow(window, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
  return window;
}

// Pumps the window's messages until the event is set or the time is up; returns
// whether the event was set.
bool PumpUntil(HANDLE event, DWORD timeoutMs) {
  const ULONGLONG deadline =
      timeoutMs == INFINITE ? ~0ull : ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    const DWORD wait = deadline == ~0ull ? INFINITE : static_cast<DWORD>(deadline - now);
    if (::MsgWaitForMultipleObjects(1, &event, FALSE, wait, QS_ALLINPUT) == WAIT_OBJECT_0) {
      return true;
    }
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
}

int Hold(const std::wstring& folder, const wchar_t* readyName, const wchar_t* stopName,
         const std::wstring& optionText) {
  dl::UniqueKernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
  dl::UniqueKernelHandle stop(::OpenEventW(SYNCHRONIZE, FALSE, stopName));
  if (!ready || !stop) return 1;
  const HoldOptions options = ReadHoldOptions(optionText);
  InstanceLock lock = dl::app::AcquireInstanceLock(dl::app::MakeInstanceName(folder), 0);
  if (!lock.Held()) return 3;
  const HWND window = options.window ? CreateLauncherLikeWindow(options.minimised) : nullptr;
  if (options.publishDelayMs == 0) lock.PublishOwner(::GetCurrentProcessId());
  ::SetEvent(ready.Get());
  if (options.publishDelayMs != 0) {
    if (PumpUntil(stop.Get(), options.publishDelayMs)) return 0;
    lock.PublishOwner(::GetCurrentProcessId());
  }
  if (options.releaseAfterMs != INFINITE) {
    if (PumpUntil(stop.Get(), options.releaseAfterMs)) return 0;
    lock.Release();
  }
  PumpUntil(stop.Get(), 120000);
  if (window) ::DestroyWindow(window);
  return 0;
}

int Claim(const std::wstring& folder, DWORD waitMs, DWORD activateTimeoutMs) {
  const dl::app::InstanceClaim claim =
      dl::app::ClaimSingleInstance(folder, waitMs, activateTimeoutMs);
  const char* decision = claim.anotherRunning
                             ? (claim.raised ? "running raised" : "running not raised")
                         : claim.lock.Held() ? "owner"
                                             : "unprotected";
  std::printf("%s\n", decision);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"hold" && argc == 6) return Hold(argv[2], argv[3], argv[4], argv[5]);
  if (command == L"claim" && argc == 5) {
    return Claim(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  }
  std::fprintf(stderr, "usage: dl_instance_probe.exe hold|claim ...\n");
  return 2;
}
