#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "core/errors.h"
#include "core/handle.h"
#include "eac/perform.h"

namespace dl::eac {

namespace {

// How often the wait for the setup looks at its cancel token.
constexpr ULONGLONG kCancelPollMs = 20;

// Waits for the setup, at most timeoutMs; returns false on time-out. The token is a
// plain flag, looked at every kCancelPollMs, so that a closing window is not held
// up for the setup's whole time-out (180 s); the setup itself runs on.
bool WaitForSetup(HANDLE process, std::uint32_t timeoutMs, const sources::CancelToken& cancel) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    cancel.ThrowIfCancelled();
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    const DWORD slice = static_cast<DWORD>(std::min(kCancelPollMs, deadline - now));
    if (::WaitForSingleObject(process, slice) != WAIT_TIMEOUT) return true;
  }
}

}  // namespace

RunResult RunElevated(CheckedSetup& checkedFile, const std::wstring& arguments,
                      const std::wstring& workingDirectory, std::uint32_t timeoutMs, HWND window,
                      const sources::CancelToken& cancel) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = window;
  info.lpVerb = L"runas";
  // The path the checked handle resolved to, free of links: the located path could
  // lead to another file by now.
  info.lpFile = checkedFile.finalPath.c_str();
  info.lpParameters = arguments.c_str();
  info.lpDirectory = workingDirectory.c_str();
  info.nShow = SW_HIDE;
  RunResult run;
  if (!::ShellExecuteExW(&info) || !info.hProcess) {
    const DWORD error = ::GetLastError();
    run.startError = error != 0 ? error : ERROR_GEN_FAILURE;
    return run;
  }
  const UniqueKernelHandle process(info.hProcess);
  run.started = true;
  // The elevated process has the file open now; holding it longer only blocks repairs.
  checkedFile.file.Close();
  if (!WaitForSetup(process.Get(), timeoutMs, cancel)) {
    run.timedOut = true;
    return run;
  }
  DWORD exitCode = 0;
  run.exitCode = ::GetExitCodeProcess(process.Get(), &exitCode) ? exitCode : ::GetLastError();
  return run;
}

}  // namespace dl::eac
