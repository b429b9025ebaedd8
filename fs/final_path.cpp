/*
 * Opens a folder with its links followed, asks Windows where the handle ended up and strips the
 * prefix from the answer, with failures becoming an empty string. FullFolderPath stands apart: it
 * resolves no links and lets FullPath's exception through.
 */
#include "fs/final_path.h"

#include <vector>

#include "core/handle.h"
#include "fs/path.h"

namespace dl::fs {

std::wstring PlainFinalPath(std::wstring_view path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  // Tested first because it also starts with kLocal, which would leave "UNC\server\share".
  if (path.starts_with(kUnc)) return L"\\\\" + std::wstring(path.substr(kUnc.size()));
  if (path.starts_with(kLocal)) return std::wstring(path.substr(kLocal.size()));
  return std::wstring(path);
}

std::wstring FinalPathOfHandle(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    // A result that does not fit reports the size it needs, terminator included.
    if (length < buffer.size()) return PlainFinalPath(std::wstring_view(buffer.data(), length));
    buffer.resize(length + 1);
  }
  return {};
}

std::wstring FinalPathOfFolder(const std::wstring& folder) {
  // Access 0 with full sharing avoids conflicts with other users of the folder; CreateFileW opens
  // folders only with backup semantics.
  const UniqueFileHandle handle(::CreateFileW(
      LongPath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return {};
  return FinalPathOfHandle(handle.Get());
}

std::wstring FullFolderPath(const std::wstring& folder) {
  std::wstring full = FullPath(folder);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

}  // namespace dl::fs
