#include "launch/game_folder.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "fs/file_system.h"
#include "json/reader.h"
#include "support/process.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::launch::test_game {

void CopyGame(const std::wstring& folder, const std::wstring& name) {
  fs::CreateDirectories(folder);
  // A failed ASSERT returns from this function only, so the caller carries on. FALSE lets the copy
  // replace an existing file.
  ASSERT_TRUE(::CopyFileW(dl::testing::BuildPath(DL_SAMPLE_GAME_EXE).c_str(),
                          (folder + L"\\" + name).c_str(), FALSE))
      << ::GetLastError();
}

void CopyBootstrap(const std::wstring& folder) {
  fs::CreateDirectories(folder);
  ASSERT_TRUE(::CopyFileW(dl::testing::BuildPath(DL_BOOTSTRAP_EXE).c_str(),
                          (folder + L"\\" + kBootstrapExe).c_str(), FALSE))
      << ::GetLastError();
}

engine::InstalledRelease ReleaseLaunching(const std::wstring& executable,
                                          std::vector<std::wstring> arguments) {
  engine::InstalledRelease release;
  release.manifest.launch.executable = executable;
  release.manifest.launch.arguments = std::move(arguments);
  return release;
}

json::Document WaitForGrantReport(const std::wstring& folder, DWORD timeoutMs) {
  const std::wstring path = folder + L"\\report.json";
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (::GetTickCount64() < deadline) {
    try {
      json::Document report = json::Parse(fs::ReadFile(path), {.maxDepth = 4});
      // A report that is missing or does not parse throws and is retried, as is one still
      // "waiting". A report without grantStatus reads as "<absent>" and is returned at once.
      if (ReportText(report, L"grantStatus") != "waiting") return report;
    } catch (const std::exception&) {
      // Not written yet, or being replaced.
    }
    ::Sleep(50);
  }
  return {};
}

std::string ReportText(const json::Document& report, const wchar_t* name) {
  const json::Value* value = json::Find(report.root(), name);
  return value ? text::Utf16ToUtf8(value->text().ToUtf16()) : "<absent>";
}

std::vector<std::wstring> ReportList(const json::Document& report, const wchar_t* name) {
  std::vector<std::wstring> list;
  const json::Value* value = json::Find(report.root(), name);
  if (!value || value->type() != json::ValueType::Array) return list;
  for (const json::Value& item : value->items()) list.push_back(item.text().ToUtf16());
  return list;
}

ProcessReaper::~ProcessReaper() {
  // Termination is asynchronous, so each process is also awaited, for up to five seconds.
  for (const UniqueKernelHandle& process : processes_) {
    ::TerminateProcess(process.Get(), 99);
    ::WaitForSingleObject(process.Get(), 5000);
  }
  if (folders_.empty()) return;
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand, and the sweep would then find nothing.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    const UniqueKernelHandle process(
        ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                      entry.th32ProcessID));
    // Processes that have ended or may not be opened are passed over.
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    if (!::QueryFullProcessImageNameW(process.Get(), 0, image, &length)) continue;
    const std::wstring_view path(image, length);
    for (const std::wstring& folder : folders_) {
      if (path.size() > folder.size() &&
          text::EqualsIgnoreCase(path.substr(0, folder.size()), folder)) {
        ::TerminateProcess(process.Get(), 99);
        ::WaitForSingleObject(process.Get(), 5000);
      }
    }
  }
}

void ProcessReaper::Watch(HANDLE process) {
  HANDLE copy = nullptr;
  // The duplicate keeps the process reachable after the caller closes its own handle, and holding
  // it stops Windows from reusing the process id.
  if (::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
    processes_.emplace_back(copy);
  }
}

UniqueKernelHandle StartIn(const std::wstring& folder, const std::wstring& exe,
                           const std::wstring& arguments, ProcessReaper& reaper, DWORD* processId) {
  const std::wstring path = folder + L"\\" + exe;
  // CreateProcessW may write to the command line, hence a mutable string. The quotes keep a path
  // with spaces as one first argument.
  std::wstring line = L"\"" + path + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
    // After a failed start *processId is left untouched, so a caller's initial 0 remains.
    ADD_FAILURE() << "cannot start " << text::Utf16ToUtf8(path) << ": " << ::GetLastError();
    return {};
  }
  ::CloseHandle(info.hThread);
  UniqueKernelHandle process(info.hProcess);
  reaper.Watch(process.Get());
  if (processId) *processId = info.dwProcessId;
  return process;
}

std::shared_ptr<const GameProcessTree> TreeOf(HANDLE process) {
  return std::make_shared<const GameProcessTree>(process, ::GetProcessId(process));
}

DWORD WaitForExit(HANDLE process, DWORD timeoutMs) {
  // A time-out of 0 asks whether the process is running without waiting.
  if (::WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace dl::launch::test_game
