/*
 * Starts child processes for tests and collects their output and exit code. StartProcess is the
 * shared launcher with a retry; RunProcess adds a pipe and a time limit, alternating short waits
 * on the child with emptying the pipe.
 */
#include "support/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/handle.h"
#include "selfupdate/swap_request.h"
#include "support/start_process.h"

namespace dl::testing {

// Tries up to five times, 200 ms apart, but only after ERROR_INTERNAL_ERROR; other errors return
// at once. On failure GetLastError still holds the reason for the caller. The command line is a
// mutable string because CreateProcessW may write into its buffer.
bool StartProcess(const wchar_t* application, std::wstring& commandLine, bool inheritHandles,
                  DWORD flags, STARTUPINFOW& startup, PROCESS_INFORMATION& info) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    if (::CreateProcessW(application, commandLine.data(), nullptr, nullptr, inheritHandles, flags,
                         nullptr, nullptr, &startup, &info)) {
      return true;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR) return false;
  }
  return false;
}

ProcessResult RunProcess(const std::wstring& commandLine, std::uint32_t timeoutMs) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  UniqueKernelHandle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
    return result;
  }
  ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd.Get();
  // Both streams share one pipe, so the output holds them mixed as they were written.
  startup.hStdError = writeEnd.Get();
  PROCESS_INFORMATION info{};
  std::wstring mutableLine = commandLine;
  if (!StartProcess(nullptr, mutableLine, true, CREATE_NO_WINDOW, startup, info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return result;
  }
  UniqueKernelHandle process(info.hProcess);
  UniqueKernelHandle thread(info.hThread);
  writeEnd.Reset();  // the child holds the only write end now

  // The pipe is polled, and the wait ends with the child rather than with the pipe: a
  // process the child starts may keep the write end open long after the child has
  // ended (a screenshot run once waited here past the test's time limit).
  const auto drain = [&] {
    DWORD available = 0;
    while (::PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
      char buffer[4096];
      DWORD got = 0;
      // Asking for no more than PeekNamedPipe reported keeps ReadFile from blocking.
      if (!::ReadFile(readEnd.Get(), buffer, std::min<DWORD>(available, sizeof(buffer)), &got,
                      nullptr) ||
          got == 0) {
        return;
      }
      result.output.append(buffer, got);
    }
  };
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (::WaitForSingleObject(process.Get(), 5) == WAIT_TIMEOUT) {
    // Emptied while the child runs, since a full pipe would block its writes and it would never
    // end.
    drain();
    if (::GetTickCount64() >= deadline) {
      result.timedOut = true;
      ::TerminateProcess(process.Get(), 0xDEAD);
      ::WaitForSingleObject(process.Get(), 10'000);
      break;
    }
  }
  // Picks up what the child wrote between the last round and its end.
  drain();
  DWORD code = 0;
  ::GetExitCodeProcess(process.Get(), &code);
  result.exitCode = code;
  return result;
}

// A path such as "/src/a.png" becomes "Z:\src\a.png", as Wine maps Z: to the host's root by
// default; "C:/src" only gets its slashes turned. Characters are widened one by one, which is
// right for ASCII only.
std::wstring BuildPath(std::string_view hostPath) {
  std::wstring path(hostPath.begin(), hostPath.end());
  if (!path.empty() && path.front() == L'/') path.insert(0, L"Z:");
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  return selfupdate::QuoteArgument(argument);
}

}  // namespace dl::testing
