/*
 * Starts a launcher or attaches to a running one, finds its top-level window by class name and
 * owning process id, and ends it through a window message or by force. The process handle carries
 * the object's state: when it is empty, the launcher counts as not running and waiting for its
 * exit gives -1. The free functions find a launcher that another process started, whose id can
 * then be passed to the second constructor.
 */
#include "support/running_launcher.h"

#include <thread>

#include "support/start_process.h"

namespace dl::testing {
namespace {

constexpr wchar_t kLauncherWindowClass[] = L"DuskmereLegendsLauncher";

DWORD OwnerOf(HWND window) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  return owner;
}

}  // namespace

RunningLauncher::RunningLauncher(const std::wstring& commandLine) {
  // StartProcess takes a non-const string because CreateProcessW may modify the command line
  // buffer, so it gets a copy.
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (StartProcess(nullptr, line, false, 0, startup, info)) {
    process_.Reset(info.hProcess);
    ::CloseHandle(info.hThread);
    processId_ = info.dwProcessId;
  }
}

// Waiting needs SYNCHRONIZE, reading the exit code needs the query right, and the destructor needs
// PROCESS_TERMINATE.
RunningLauncher::RunningLauncher(DWORD processId)
    : process_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             FALSE, processId)),
      processId_(processId) {}

RunningLauncher::~RunningLauncher() {
  // Exit code 99 marks a launcher that was ended here by force.
  if (Running()) ::TerminateProcess(process_.Get(), 99);
}

HWND RunningLauncher::Window() const {
  for (int i = 0; i < 200; ++i) {
    HWND window = nullptr;
    // Passing the previous window makes the search continue after it, so launchers of other
    // processes are stepped over. The 200 rounds of 100 ms make up the 20 s limit.
    while ((window = ::FindWindowExW(nullptr, window, kLauncherWindowClass, nullptr))) {
      if (OwnerOf(window) == processId_) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

bool RunningLauncher::Running() const {
  return process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

long RunningLauncher::WaitForExit(std::chrono::milliseconds time) const {
  if (!process_ ||
      ::WaitForSingleObject(process_.Get(), static_cast<DWORD>(time.count())) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process_.Get(), &code);
  return static_cast<long>(code);
}

// Posting returns without waiting for the window to handle the message. Window() can take 20 s by
// itself, so the whole call may last about 40 s.
long RunningLauncher::CloseAndWait() const {
  ::PostMessageW(Window(), WM_CLOSE, 0, 0);
  return WaitForExit(std::chrono::seconds(20));
}

std::wstring ProgramPath(DWORD processId) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  wchar_t path[1040] = {};
  // On input this is the buffer's capacity in characters; on success it becomes the path length
  // without the terminator.
  DWORD length = 1040;
  if (!process || !::QueryFullProcessImageNameW(process.Get(), 0, path, &length)) return {};
  return std::wstring(path, length);
}

DWORD WaitForLauncherWindowOf(const std::wstring& program, DWORD except,
                              std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  // The windows are scanned at least once, even when the time is zero.
  do {
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, kLauncherWindowClass, nullptr))) {
      const DWORD owner = OwnerOf(window);
      // The paths are compared without regard to case, as Windows file names are. A process whose
      // path cannot be read gives an empty string, which does not match a real program path.
      if (owner != except && ::CompareStringOrdinal(ProgramPath(owner).c_str(), -1, program.c_str(),
                                                    -1, TRUE) == CSTR_EQUAL) {
        return owner;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

}  // namespace dl::testing
