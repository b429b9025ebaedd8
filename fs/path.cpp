#include "fs/path.h"

namespace dl::fs {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAbsolute(std::wstring_view path) {
  return (!path.empty() && IsSeparator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

// Paths this long get the prefix. Lower than MAX_PATH (260) because a caller may
// still append a file name to a folder path, and CreateDirectoryW refuses folder
// paths longer than MAX_PATH - 12 even when the whole path would fit.
constexpr std::size_t kLongPathThreshold = 240;

}  // namespace

std::wstring Join(std::wstring_view base, std::wstring_view rel) {
  if (rel.empty()) return std::wstring(base);
  if (IsAbsolute(rel) || base.empty()) return std::wstring(rel);
  std::wstring joined(base);
  if (!IsSeparator(joined.back())) joined.push_back(L'\\');
  joined.append(rel);
  return joined;
}

std::wstring Parent(std::wstring_view path) {
  const std::size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring_view::npos) return {};
  return std::wstring(path.substr(0, last));
}

std::wstring LongPath(std::wstring_view path) {
  if (path.size() < kLongPathThreshold || path.starts_with(L"\\\\?\\")) {
    return std::wstring(path);
  }
  if (path[1] == L':' && IsSeparator(path[2])) {
    std::wstring result = L"\\\\?\\";
    result.append(path);
    for (std::size_t i = 4; i < result.size(); ++i) {
      if (result[i] == L'/') result[i] = L'\\';
    }
    return result;
  }
  if (path.starts_with(L"\\\\")) {
    std::wstring result = L"\\\\?\\UNC\\";
    result.append(path.substr(2));
    return result;
  }
  return std::wstring(path);
}

}  // namespace dl::fs
