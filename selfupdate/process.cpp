#include "selfupdate/process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <thread>

#include "core/handle.h"
#include "selfupdate/swap_request.h"

namespace dl::selfupdate {

namespace {

constexpr DWORD kBreakawayFlags = CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP;

bool CreateWithFlags(const std::wstring& program, std::wstring commandLine,
                     const std::wstring& workingFolder, DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Empty standard handles: Wine otherwise hands the caller's standard handles to the
  // child even without inheritance, so a script reading the headless mode's output
  // through a pipe would wait until the restarted launcher ends. On Windows the
  // child gets none either way.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                        &info)) {
    return false;
  }
  UniqueKernelHandle process(info.hProcess);
  UniqueKernelHandle thread(info.hThread);
  return true;
}

// Returns whether a snapshot of the system's processes lists the id; true when no
// snapshot can be taken, so that a failing query never reads as "gone".
bool SnapshotListsProcess(DWORD pid) {
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return true;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == pid) return true;
  }
  return false;
}

int PollSnapshots(DWORD pid, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (!SnapshotListsProcess(pid)) return 0;
    if (::GetTickCount64() >= deadline) return 1;
    ::Sleep(100);
  }
}

}  // namespace

bool StartProcess(const std::wstring& program, const std::wstring& argumentText,
                  const std::wstring& workingFolder) {
  std::wstring commandLine = QuoteArgument(program);
  if (!argumentText.empty()) commandLine += L" " + argumentText;
  // A launcher started from a job (a game client's, a CI runner's) would end with it;
  // where breaking away is not allowed the plain start still works.
  return CreateWithFlags(program, commandLine, workingFolder, kBreakawayFlags) ||
         CreateWithFlags(program, commandLine, workingFolder, CREATE_NEW_PROCESS_GROUP);
}

int WaitForProcessExit(std::uint32_t pid, std::int64_t timeoutMs) {
  if (pid == 0) return 0;
  const auto timeout = static_cast<DWORD>(std::clamp<std::int64_t>(timeoutMs, 0, 2147483647));
  const UniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (process) return ::WaitForSingleObject(process.Get(), timeout) == WAIT_OBJECT_0 ? 0 : 1;
  const DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_PARAMETER) return 0;
  return PollSnapshots(pid, timeout);
}

std::wstring RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace dl::selfupdate
