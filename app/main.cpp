// The entry point of QuillfenLauncher.exe: hardens the process, reads the command
// line and runs exactly one mode.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/modes.h"
#include "core/handle.h"
#include "fs/io_error.h"
#include "fs/path.h"
#include "selfupdate/update_failure_note.h"
#include "text/encoding.h"
#include "ui/settings_dialog/settings_screenshot.h"

namespace dl::app {
namespace {

// Restricts DLL loading to System32, ends the process on heap corruption and
// declares per-monitor DPI awareness v2. Results are deliberately not checked:
// each is a best-effort hardening step that older systems may refuse.
void HardenProcess() {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
  ::HeapSetInformation(::GetProcessHeap(), HeapEnableTerminationOnCorruption, nullptr, 0);
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// Undoes CoInitializeEx when start-up returns by any path.
class ComScope {
 public:
  ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  bool Ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

// Returns the process's arguments; only argv[0] when splitting fails, so the
// defaults apply.
std::vector<std::wstring> SplitCommandLine() {
  int count = 0;
  UniqueLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return {L""};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  return std::vector<std::wstring>(args, args + count);
}

// Text modes print to standard output: when it is neither a file nor a pipe, use the
// parent's console if there is one. Redirected output is left alone.
void AttachParentConsoleForOutput() {
  const DWORD type = ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE));
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* ignored = nullptr;
  ::freopen_s(&ignored, "CONOUT$", "w", stdout);
}

std::wstring RunningExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// The same box as a failed window start: no owner, the product's caption.
void ShowStartupError(const std::wstring& text) {
  ::MessageBoxW(nullptr, text.c_str(), L"Quillfen Launcher", MB_ICONERROR);
}

// Returns the absolute install folder, or nothing after telling the player why the
// "--folder" given cannot be used (the single-instance lock is named after it).
std::optional<std::wstring> InstallFolder(const settings::WindowOptions& options) {
  if (options.folder.empty()) return fs::ExecutableFolder();
  try {
    return fs::FullPath(options.folder);
  } catch (const fs::IoError& error) {
    ShowStartupError(L"The install folder cannot be used: " + text::Utf8ToUtf16(error.what()).text);
    return std::nullopt;
  }
}

// What start-up holds until it returns. The members go in reverse order: the
// window is gone when the modes return, then COM is un-initialised, and only then
// is the single-instance lock released, so a second launcher waits for a closing
// one to be gone completely.
struct StartupScope {
  // Holds the single-instance lock once the window mode takes it.
  std::shared_ptr<void> instanceLock;
  ComScope com;
};

int RunModes(HINSTANCE instance, StartupScope& scope) {
  if (!scope.com.Ok()) return 1;

  const StartupRequest request = ParseCommandLine(SplitCommandLine());
  if (request.applyUpdate) return RunSwap(request.arguments);

  const settings::WindowOptions& options = request.options;
  if (request.launcherUpdateFailed)
    selfupdate::SetLauncherUpdateFailureNote(*request.launcherUpdateFailed);
  if (!options.screenshot.empty() || !options.settingsScreenshot.empty() ||
      request.updateLauncherOnly) {
    AttachParentConsoleForOutput();
  }
  if (options.afterUpdatePid != 0) AfterUpdateCleanup(options.afterUpdatePid);
  RepairLauncherFolder(RunningExecutablePath());

  if (request.updateLauncherOnly) {
    return options.afterUpdatePid != 0 ? 0 : RunHeadlessSelfUpdate(options);
  }
  if (!options.settingsScreenshot.empty() && options.screenshot.empty()) {
    return ui::RunSettingsScreenshot(instance, options);
  }
  if (options.offscreen || !options.screenshot.empty() || !options.settingsScreenshot.empty()) {
    return RunLauncherWindow(instance, options);
  }
  const std::optional<std::wstring> folder = InstallFolder(options);
  if (!folder) return 1;
  return RunSingleInstanceWindow(instance, options, *folder, scope.instanceLock);
}

}  // namespace
}  // namespace dl::app

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  dl::app::HardenProcess();
  try {
    dl::app::StartupScope scope;
    return dl::app::RunModes(instance, scope);
  } catch (const std::exception& e) {
    // Start-up failures that nothing below handles end in one line and exit code 1,
    // never a crash.
    std::printf("QuillfenLauncher: %s\n", e.what());
    std::fflush(stdout);
    return 1;
  }
}
