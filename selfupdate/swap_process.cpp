#include <windows.h>

#include "core/handle.h"
#include "fs/file_system.h"
#include "selfupdate/process.h"
#include "selfupdate/swap.h"
#include "text/encoding.h"

namespace dl::selfupdate {

namespace {

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// Appends one line; each line opens and closes the file so that a swap killed at
// any moment leaves every line written before it. Failures are ignored: the log
// must never stop a swap.
class SwapLog {
 public:
  explicit SwapLog(std::wstring path) : path_(std::move(path)) {}

  // Building the line or the path can throw, and an exception leaving a noexcept method would
  // terminate the run before a launcher is started again.
  void Write(const std::string& text) const noexcept {
    try {
      SYSTEMTIME now{};
      ::GetLocalTime(&now);
      const std::string line = FormatSwapLogLine(
          {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond}, text);
      const UniqueFileHandle file(::CreateFileW(fs::LongPath(path_).c_str(), FILE_APPEND_DATA,
                                                FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) return;
      DWORD written = 0;
      ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
    }
  }

 private:
  std::wstring path_;
};

std::string ResultLine(const SwapOutcome& outcome) {
  if (outcome.failed) {
    return "update not applied: " + outcome.code + " (" + outcome.result.message + ")";
  }
  return std::string(outcome.result.alreadyCurrent ? "target already current" : "swap done") +
         " after " + std::to_string(outcome.result.tries) + " try(ies); removed " +
         std::to_string(outcome.removed) + " old file(s)";
}

}  // namespace

int RunSwapProcess(const std::vector<std::wstring>& arguments) {
  const SwapLog log(fs::Join(fs::Parent(RunningProgramPath()), L"last-update.log"));
  SwapRequest request;
  std::wstring error = ParseSwapRequest(arguments, request);
  if (error.empty()) error = CheckSwapPaths(request, RunningProgramPath());
  if (!error.empty()) {
    log.Write("LAUNCHER_UPDATE_REQUEST_INVALID: " + Utf8(error));
    return 2;
  }
  log.Write("updater started for " + Utf8(request.target) + " (waiting for process " +
            std::to_string(request.waitPid) + ")");

  const SwapOutcome outcome = ApplySwap(request, SwapOptions{});
  log.Write(ResultLine(outcome));
  const std::int32_t repaired = RepairLauncherFolder(request.target);
  if (repaired > 0)
    log.Write("launcher folder repaired (" + std::to_string(repaired) + " step(s))");

  std::wstring program = request.target;
  if (!fs::IsFile(program) && !outcome.result.backupPath.empty()) {
    program = outcome.result.backupPath;
  }
  const std::wstring relaunch =
      RestartArgumentText(request.relaunchArguments, ::GetCurrentProcessId(),
                          outcome.failed ? text::Utf8ToUtf16OrThrow(outcome.code) : L"");
  if (!StartProcess(program, relaunch, fs::Parent(program))) {
    log.Write("the launcher could not be started: " + Utf8(program));
    return 3;
  }
  log.Write(std::string("started ") + (outcome.failed ? "the previous" : "the new") + " launcher");
  return outcome.failed ? 1 : 0;
}

}  // namespace dl::selfupdate
