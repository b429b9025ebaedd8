#include <windows.h>

#include <shellapi.h>

#include "core/handle.h"
#include "eac/perform.h"

namespace dl::eac {

RunResult RunElevated(CheckedSetup& checkedFile, const std::wstring& arguments,
                      const std::wstring& workingDirectory, std::uint32_t timeoutMs, HWND window) {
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
  if (::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_TIMEOUT) {
    run.timedOut = true;
    return run;
  }
  DWORD exitCode = 0;
  run.exitCode = ::GetExitCodeProcess(process.Get(), &exitCode) ? exitCode : ::GetLastError();
  return run;
}

}  // namespace dl::eac
