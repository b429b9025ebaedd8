/*
 * Starts a helper process that keeps a file open and steers it through two named events. The
 * constructor creates the events, passes their names on the command line and waits for the helper
 * to report or end. Release signals the stop event, waits for the end and collects the exit code.
 */
#include "support/file_holder.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fs/path.h"
#include "support/start_process.h"

namespace dl::testing {

namespace {

// Grows with each name, so several holders in one process never share an event; the process id
// keeps parallel test programs apart. Process 1234 gets "...-1234-0-ready", then
// "...-1234-1-stop".
std::atomic<unsigned> g_holderCounter{0};

// The holder is built into tests/support, beside the folders of the test programs.
std::wstring HolderExecutable() {
  return fs::Join(fs::Parent(fs::ExecutableFolder()), L"support\\dl_file_holder.exe");
}

std::wstring EventName(const wchar_t* role) {
  return L"Local\\dl-file-holder-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(g_holderCounter++) + L"-" + role;
}

}  // namespace

FileHolder::FileHolder(const std::wstring& path, HoldMode mode) {
  const std::wstring readyName = EventName(L"ready");
  const std::wstring stopName = EventName(L"stop");
  // Both events must exist before the process starts, because it opens them by name and gives up
  // when one is missing. They are manual-reset and start unsignalled.
  ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  stop_.Reset(::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
  if (!ready_ || !stop_) {
    ADD_FAILURE() << "cannot create the holder's events";
    return;
  }
  const std::wstring exe = HolderExecutable();
  std::wstring commandLine = L"\"" + exe + L"\" " +
                             (mode == HoldMode::kLock ? L"lock" : L"exclusive") + L" \"" + path +
                             L"\" " + readyName + L" " + stopName;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!StartProcess(exe.c_str(), commandLine, false, 0, startup, info)) {
    ADD_FAILURE() << "cannot start dl_file_holder.exe (Win32 " << ::GetLastError() << ")";
    return;
  }
  process_.Reset(info.hProcess);
  UniqueKernelHandle thread(info.hThread);
  // The ready event comes first because the lowest signalled index is returned when both are
  // signalled.
  const HANDLE waits[] = {ready_.Get(), process_.Get()};
  const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, 30000);
  holding_ = which == WAIT_OBJECT_0;
  // The process ending first means it could not open the file: a valid outcome
  // that the caller checks with Holding(). Neither happening means it hangs.
  if (which != WAIT_OBJECT_0 && which != WAIT_OBJECT_0 + 1) {
    ADD_FAILURE() << "dl_file_holder.exe neither opened the file nor ended";
  }
}

FileHolder::~FileHolder() { Release(); }

DWORD FileHolder::Release() {
  // Covers a process that never started and a second call, such as the destructor's after an
  // explicit Release.
  if (!process_) return 1;
  ::SetEvent(stop_.Get());
  ::WaitForSingleObject(process_.Get(), 30000);
  DWORD code = 1;
  ::GetExitCodeProcess(process_.Get(), &code);
  process_.Reset();
  holding_ = false;
  return code;
}

}  // namespace dl::testing
