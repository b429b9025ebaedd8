// The path helpers that ask Windows.
#include <windows.h>

#include "fs/io_error.h"
#include "fs/path.h"

namespace dl::fs {

std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    // A result that fills the buffer may have been cut: try again with more room.
    if (length < path.size()) return Parent(std::wstring_view(path).substr(0, length));
    if (path.size() >= 0x8000) return L".";
    path.resize(path.size() * 2);
  }
}

// GetFullPathNameW is pure string work and handles long paths by itself, so the
// path goes in unprefixed; a prefix would come back in the result.
std::wstring FullPath(const std::wstring& path) {
  std::wstring result;
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) throw PathError("GetFullPathName", path, ::GetLastError());
    result.resize(size);
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, result.data(), nullptr);
    if (length == 0) throw PathError("GetFullPathName", path, ::GetLastError());
    if (length < size) {
      result.resize(length);
      return result;
    }
    size = length;  // the working folder changed meanwhile and the result grew
  }
}

}  // namespace dl::fs
