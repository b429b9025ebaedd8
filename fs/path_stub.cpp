/*
 * Answers ExecutableFolder with a constant and resolves FullPath through one GetFullPathNameW call
 * into a stack buffer.
 */
#include <windows.h>

#include <stdexcept>

#include "fs/path.h"

namespace dl::fs {
std::wstring ExecutableFolder() { return L"."; }
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  if (!GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr)) throw std::runtime_error("x");
  return buffer;
}
}  // namespace dl::fs
