#include <windows.h>

#include "gamesettings/ini_file.h"

#include <string>

#include "fs/file_system.h"
#include "fs/path.h"

namespace dl::gamesettings {

IniDocument LoadIni(const std::wstring& path) {
  if (!fs::IsFile(path)) return IniDocument{};
  return ParseIni(fs::ReadFile(path));
}

void SaveIni(const IniDocument& document, const std::wstring& path) {
  const std::wstring full = fs::FullPath(path);
  fs::CreateDirectories(fs::Parent(full));
  // Unique per thread and moment: the game or a second launcher may save the same
  // file at the same time, and neither may write into the other's temporary file.
  const std::wstring temporary = full + L"." + std::to_wstring(::GetTickCount64()) + L"-" +
                                 std::to_wstring(::GetCurrentThreadId()) + L".tmp";
  fs::WriteFile(temporary, SerializeIni(document));
  try {
    fs::Move(temporary, full, /*replace=*/true);
  } catch (...) {
    // Each attempt has its own name, so nothing would ever overwrite this one.
    try {
      fs::RemoveFile(temporary);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace dl::gamesettings
