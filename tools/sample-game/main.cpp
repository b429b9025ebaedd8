// DuskmereLegends.exe, the stand-in game: what the launcher starts in tests and in
// the demo. It holds the game mutex, takes the launch grant the way the real game
// does (-LauncherGrant=stdin or -LauncherGrant=pipe:NAME), shows a window and
// writes what it received to a report file.
//
// Its own arguments: -Report=PATH (report file, relative to the working folder),
// -ExitAfter=SECONDS (closes itself; fractions such as 0.5 are allowed), -NoMutex
// (does not create the game mutex), -MainWindow=hidden (the main window is never
// shown), -ToolWindow=owned-small|owned-large|unowned-small|none (the
// small tool window it shows beside the main window; owned-small unless told),
// -GrantDelay=SECONDS (waits that long before it reaches for the grant) and
// -HideProcess (replaces its process's DACL with an empty protected one at start,
// as anti-cheat protection does, so that no other process may inspect it).
// Every other argument is only recorded; the report holds them as
// CommandLineToArgvW split them and as the C runtime split them.
//
// Exit codes: 0 done (grant valid or none asked for), 2 bad own argument, 3 the
// grant was asked for but did not arrive intact.
#include <windows.h>

#include <aclapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "json/writer.h"
#include "text/encoding.h"
#include "tools/sample-game/grant_message.h"

namespace dl::sample_game {
namespace {

constexpr wchar_t kMutexName[] = L"Global\\DuskmereLegends.Game";
constexpr wchar_t kWindowClass[] = L"DuskmereLegendsStandIn";
constexpr UINT kGrantDone = WM_APP + 1;
constexpr UINT_PTR kExitTimer = 1;
// How long the game keeps trying to reach a busy or not yet listening grant pipe.
constexpr DWORD kPipeConnectMs = 30000;

constexpr int kExitBadArgument = 2;
constexpr int kExitNoGrant = 3;

enum class GrantMode { kNone, kStdin, kPipe };

enum class MainWindowMode { kNormal, kHidden };
enum class ToolWindowMode { kOwnedSmall, kOwnedLarge, kUnownedSmall, kNone };

struct Options {
  std::vector<std::wstring> arguments;
  bool createMutex = true;
  MainWindowMode mainWindow = MainWindowMode::kNormal;
  ToolWindowMode toolWindow = ToolWindowMode::kOwnedSmall;
  GrantMode grantMode = GrantMode::kNone;
  std::wstring pipeName;
  std::wstring reportPath;
  std::optional<DWORD> exitAfterMs;
  DWORD grantDelayMs = 0;
  bool hideProcess = false;
  std::string argumentError;
};

// Everything the report holds; owned by the window thread.
struct State {
  Options options;
  std::wstring commandLine;
  std::vector<std::wstring> crtArguments;
  std::wstring workingDirectory;
  std::string hidden = "no";  // no, yes, or the Win32 error of SetSecurityInfo
  std::string mutex = "failed";
  std::string grantStatus = "none";  // none, waiting, valid, invalid
  std::string grantError;
  std::wstring grant;
  std::wstring api;
  std::size_t receivedBytes = 0;
  int windowWidth = 0;
  int windowHeight = 0;
  std::string exit = "running";
};

State* g_state = nullptr;

// The grant thread's result, posted to the window thread.
struct GrantResult {
  GrantCheck check;
  std::size_t receivedBytes = 0;
};

std::optional<DWORD> ParseSeconds(std::wstring_view text) {
  DWORD whole = 0, fraction = 0, fractionDigits = 0;
  bool seenPoint = false, seenDigit = false;
  for (const wchar_t c : text) {
    if (c == L'.' && !seenPoint) {
      seenPoint = true;
    } else if (c >= L'0' && c <= L'9') {
      seenDigit = true;
      if (!seenPoint) {
        whole = whole * 10 + (c - L'0');
        if (whole > 86400) return std::nullopt;
      } else if (fractionDigits < 3) {
        fraction = fraction * 10 + (c - L'0');
        ++fractionDigits;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!seenDigit) return std::nullopt;
  while (fractionDigits++ < 3) fraction *= 10;
  return whole * 1000 + fraction;
}

Options ReadOptions(const std::vector<std::wstring>& arguments) {
  Options options;
  options.arguments = arguments;
  for (const std::wstring& argument : arguments) {
    if (argument == L"-LauncherGrant=stdin") {
      options.grantMode = GrantMode::kStdin;
    } else if (argument.starts_with(L"-LauncherGrant=pipe:")) {
      options.grantMode = GrantMode::kPipe;
      options.pipeName = argument.substr(20);
    } else if (argument.starts_with(L"-LauncherGrant=")) {
      options.argumentError = "unknown -LauncherGrant form";
    } else if (argument.starts_with(L"-Report=")) {
      options.reportPath = argument.substr(8);
    } else if (argument == L"-NoMutex") {
      options.createMutex = false;
    } else if (argument == L"-MainWindow=hidden") {
      options.mainWindow = MainWindowMode::kHidden;
    } else if (argument.starts_with(L"-ToolWindow=")) {
      const std::wstring mode = argument.substr(12);
      if (mode == L"owned-small") {
        options.toolWindow = ToolWindowMode::kOwnedSmall;
      } else if (mode == L"owned-large") {
        options.toolWindow = ToolWindowMode::kOwnedLarge;
      } else if (mode == L"unowned-small") {
        options.toolWindow = ToolWindowMode::kUnownedSmall;
      } else if (mode == L"none") {
        options.toolWindow = ToolWindowMode::kNone;
      } else {
        options.argumentError = "unknown -ToolWindow form";
      }
    } else if (argument.starts_with(L"-ExitAfter=")) {
      options.exitAfterMs = ParseSeconds(std::wstring_view(argument).substr(11));
      if (!options.exitAfterMs) options.argumentError = "-ExitAfter needs seconds";
    } else if (argument.starts_with(L"-GrantDelay=")) {
      const std::optional<DWORD> delay = ParseSeconds(std::wstring_view(argument).substr(12));
      if (!delay) options.argumentError = "-GrantDelay needs seconds";
      options.grantDelayMs = delay.value_or(0);
    } else if (argument == L"-HideProcess") {
      options.hideProcess = true;
    }
  }
  return options;
}

void Member(std::string& out, std::string_view name, std::wstring_view value, bool last = false) {
  out += "  \"";
  out += name;
  out += "\": \"";
  json::EscapeUtf8(value, out);
  out += last ? "\"\n" : "\",\n";
}

void Member(std::string& out, std::string_view name, std::string_view value) {
  Member(out, name, text::Utf8ToUtf16(value).text);
}

void NumberMember(std::string& out, std::string_view name, std::int64_t value) {
  out += "  \"" + std::string(name) + "\": " + std::to_string(value) + ",\n";
}

void ListMember(std::string& out, std::string_view name, const std::vector<std::wstring>& values) {
  out += "  \"" + std::string(name) + "\": [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i ? ", \"" : "\"";
    json::EscapeUtf8(values[i], out);
    out += '"';
  }
  out += "],\n";
}

void WriteReport(const State& state) {
  if (state.options.reportPath.empty()) return;
  std::string out = "{\n";
  Member(out, "format", "duskmere-sample-game-report-v1");
  Member(out, "commandLine", state.commandLine);
  ListMember(out, "arguments", state.options.arguments);
  ListMember(out, "crtArguments", state.crtArguments);
  Member(out, "workingDirectory", state.workingDirectory);
  Member(out, "hidden", state.hidden);
  Member(out, "mutex", state.mutex);
  Member(out, "argumentError", state.options.argumentError);
  const char* mode = state.options.grantMode == GrantMode::kStdin  ? "stdin"
                     : state.options.grantMode == GrantMode::kPipe ? "pipe"
                                                                   : "none";
  Member(out, "grantMode", mode);
  Member(out, "pipeName", state.options.pipeName);
  Member(out, "grantStatus", state.grantStatus);
  Member(out, "grantError", state.grantError);
  Member(out, "grant", state.grant);
  Member(out, "api", state.api);
  NumberMember(out, "receivedBytes", static_cast<std::int64_t>(state.receivedBytes));
  NumberMember(out, "windowWidth", state.windowWidth);
  NumberMember(out, "windowHeight", state.windowHeight);
  Member(out, "exit", text::Utf8ToUtf16(state.exit).text, /*last=*/true);
  out += "}\n";
  try {
    fs::WriteFileAtomic(fs::FullPath(state.options.reportPath), out);
  } catch (const std::exception&) {
    // A report that cannot be written shows in the test that waits for it.
  }
}

// Reads until a line feed arrives or the channel ends, at most the message limit
// plus one byte (so an over-long message is seen as such), then whether anything
// follows the line before the channel ends.
std::string ReadGrantChannel(HANDLE channel) {
  std::string received;
  char buffer[512];
  DWORD got = 0;
  while (received.find('\n') == std::string::npos && received.size() <= kMaxGrantMessageBytes) {
    if (!::ReadFile(channel, buffer, sizeof(buffer), &got, nullptr) || got == 0) return received;
    received.append(buffer, got);
  }
  while (received.size() <= kMaxGrantMessageBytes &&
         ::ReadFile(channel, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    received.append(buffer, got);
  }
  return received;
}

GrantResult ReceiveGrant(const Options& options) {
  GrantResult result;
  std::string received;
  if (options.grantDelayMs) ::Sleep(options.grantDelayMs);
  if (options.grantMode == GrantMode::kStdin) {
    received = ReadGrantChannel(::GetStdHandle(STD_INPUT_HANDLE));
  } else {
    if (!IsGrantPipeName(options.pipeName)) {
      result.check.error = "not a grant pipe name";
      return result;
    }
    const std::wstring path = L"\\\\.\\pipe\\" + options.pipeName;
    const ULONGLONG deadline = ::GetTickCount64() + kPipeConnectMs;
    UniqueFileHandle pipe;
    for (;;) {
      pipe.Reset(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (pipe) break;
      const DWORD error = ::GetLastError();
      if (::GetTickCount64() >= deadline) {
        result.check.error = "cannot open the grant pipe (Win32 " + std::to_string(error) + ")";
        return result;
      }
      if (error == ERROR_PIPE_BUSY) {
        ::WaitNamedPipeW(path.c_str(), 1000);
      } else {
        ::Sleep(50);
      }
    }
    received = ReadGrantChannel(pipe.Get());
  }
  result.receivedBytes = received.size();
  result.check = CheckGrantMessage(received);
  std::fill(received.begin(), received.end(), '\0');
  return result;
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  RECT area;
  ::GetClientRect(window, &area);
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::SetTextColor(dc, RGB(230, 200, 140));
  ::SetBkMode(dc, TRANSPARENT);
  std::wstring text = L"Duskmere Legends (stand-in game)\n\nLaunch grant: ";
  text += text::Utf8ToUtf16(g_state->grantStatus).text;
  if (!g_state->grantError.empty()) text += L" - " + text::Utf8ToUtf16(g_state->grantError).text;
  if (!g_state->api.empty()) text += L"\nAPI: " + g_state->api;
  ::InflateRect(&area, -24, -24);
  ::DrawTextW(dc, text.c_str(), -1, &area, DT_LEFT | DT_TOP | DT_WORDBREAK);
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  try {
    switch (message) {
      case WM_PAINT:
        Paint(window);
        return 0;
      case kGrantDone: {
        std::unique_ptr<GrantResult> result(reinterpret_cast<GrantResult*>(lParam));
        g_state->grantStatus = result->check.valid ? "valid" : "invalid";
        g_state->grantError = result->check.error;
        g_state->grant = result->check.grant;
        g_state->api = result->check.api;
        g_state->receivedBytes = result->receivedBytes;
        WriteReport(*g_state);
        ::InvalidateRect(window, nullptr, TRUE);
        return 0;
      }
      case WM_TIMER:
        if (wParam == kExitTimer) {
          g_state->exit = "timer";
          ::DestroyWindow(window);
        }
        return 0;
      case WM_CLOSE:
        g_state->exit = "closed";
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        // Only the main window ends the game; the tool window may come and go.
        if (!(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) ::PostQuitMessage(0);
        return 0;
    }
  } catch (...) {
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// A small palette-like window beside the main one, as real games show during start;
// the launcher must not take it for the game window.
void ShowToolWindow(HINSTANCE instance, HWND mainWindow, ToolWindowMode mode) {
  if (mode == ToolWindowMode::kNone) return;
  const bool large = mode == ToolWindowMode::kOwnedLarge;
  const HWND owner = mode == ToolWindowMode::kUnownedSmall ? nullptr : mainWindow;
  const HWND tool = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Duskmere Legends tools",
                                      WS_POPUP | WS_CAPTION, 40, 40, large ? 320 : 160,
                                      large ? 240 : 100, owner, nullptr, instance, nullptr);
  if (tool) ::ShowWindow(tool, SW_SHOWNOACTIVATE);
}

// An empty protected DACL grants nobody anything: other processes of the same user
// can no longer open this one to read its image path.
std::string HideThisProcess() {
  ACL empty{};
  if (!::InitializeAcl(&empty, sizeof(empty), ACL_REVISION))
    return std::to_string(::GetLastError());
  const DWORD error =
      ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, &empty, nullptr);
  return error == ERROR_SUCCESS ? "yes" : std::to_string(error);
}

// The arguments as the C runtime split them for wmain (its own rules, which differ
// from CommandLineToArgvW's in a few corners).
std::vector<std::wstring> CrtArguments() {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__wargv[i]);
  return arguments;
}

std::vector<std::wstring> SplitCommandLine() {
  int count = 0;
  UniqueLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return {};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  return std::vector<std::wstring>(args + 1, args + count);
}

int Run(HINSTANCE instance) {
  State state;
  g_state = &state;
  state.commandLine = ::GetCommandLineW();
  state.crtArguments = CrtArguments();
  state.options = ReadOptions(SplitCommandLine());
  if (state.options.hideProcess) state.hidden = HideThisProcess();
  wchar_t folder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, folder);
  state.workingDirectory = folder;
  if (!state.options.argumentError.empty()) {
    state.exit = "bad-argument";
    WriteReport(state);
    return kExitBadArgument;
  }

  UniqueKernelHandle mutex;
  if (state.options.createMutex) {
    mutex.Reset(::CreateMutexW(nullptr, FALSE, kMutexName));
    if (mutex)
      state.mutex = ::GetLastError() == ERROR_ALREADY_EXISTS ? "already-existed" : "created";
  } else {
    state.mutex = "not-created";
  }

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  HWND window = ::CreateWindowExW(0, kWindowClass, L"Duskmere Legends", WS_OVERLAPPEDWINDOW, 80, 80,
                                  800, 600, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  if (state.options.mainWindow == MainWindowMode::kNormal) {
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
  }
  ShowToolWindow(instance, window, state.options.toolWindow);
  RECT bounds{};
  ::GetWindowRect(window, &bounds);
  state.windowWidth = bounds.right - bounds.left;
  state.windowHeight = bounds.bottom - bounds.top;
  if (state.options.exitAfterMs)
    ::SetTimer(window, kExitTimer, *state.options.exitAfterMs, nullptr);

  // The grant arrives on its own thread so the window answers meanwhile; a
  // channel that never ends blocks only that thread, which the process exit ends.
  if (state.options.grantMode != GrantMode::kNone) {
    state.grantStatus = "waiting";
    std::thread([window, options = state.options] {
      auto result = std::make_unique<GrantResult>(ReceiveGrant(options));
      if (::PostMessageW(window, kGrantDone, 0, reinterpret_cast<LPARAM>(result.get()))) {
        result.release();
      }
    }).detach();
  }
  WriteReport(state);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  WriteReport(state);
  const bool grantMissing =
      state.options.grantMode != GrantMode::kNone && state.grantStatus != "valid";
  return grantMissing ? kExitNoGrant : 0;
}

}  // namespace
}  // namespace dl::sample_game

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return dl::sample_game::Run(instance);
}
