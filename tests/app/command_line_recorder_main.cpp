// dl_command_line_recorder.exe: a stand-in for the launcher that a swap starts again.
// It writes its whole command line (UTF-16) into "command-line.txt" beside itself and
// ends, so that a test can read exactly what the swap passed on.
#include <windows.h>

#include <string>

#include "core/handle.h"

int wmain() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  path.resize(length);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"command-line.txt";
  const std::wstring line = ::GetCommandLineW();
  const dl::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 1;
  DWORD written = 0;
  ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written,
              nullptr);
  return 0;
}
