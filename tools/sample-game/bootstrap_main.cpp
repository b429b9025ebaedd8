// start_protected_game.exe, the stand-in of Easy Anti-Cheat's bootstrap: starts
// DuskmereLegends-Win64-Shipping.exe from its own folder as its child, with its
// own arguments unchanged, and ends with the child's exit code. So a grant pipe
// given to the bootstrap is opened by its descendant, as with the real bootstrap.
//
// Exit codes: the game's, or 4 when the game cannot be started.
#include <windows.h>

#include <string>

#include "core/handle.h"
#include "fs/path.h"

namespace {

constexpr wchar_t kGameName[] = L"DuskmereLegends-Win64-Shipping.exe";
constexpr int kExitGameNotStarted = 4;

// Returns the command line after the program name (quoted or not) and its blanks.
std::wstring ArgumentsTail(std::wstring_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    const std::size_t close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  return std::wstring(line.substr(i));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring game = dl::fs::ExecutableFolder() + L"\\" + kGameName;
  std::wstring commandLine = L"\"" + game + L"\"";
  const std::wstring tail = ArgumentsTail(::GetCommandLineW());
  if (!tail.empty()) commandLine += L" " + tail;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(game.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return kExitGameNotStarted;
  }
  ::CloseHandle(info.hThread);
  const dl::UniqueKernelHandle process(info.hProcess);
  ::WaitForSingleObject(process.Get(), INFINITE);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.Get(), &exitCode);
  return static_cast<int>(exitCode);
}
