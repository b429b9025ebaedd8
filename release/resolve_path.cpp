/*
 * Turns a relative release path into an absolute one in three steps: check the text, let the
 * system resolve the joined path, then check that the result is still inside the folder. The
 * resolver class resolves the folder once and keeps it as a prefix; while that prefix is empty,
 * each call falls back to the free function.
 */
#include <utility>

#include "core/errors.h"
#include "fs/io_error.h"
#include "fs/path.h"
#include "release/release_paths.h"
#include "text/encoding.h"

namespace dl::release {

namespace {

// Translates the file layer's error, so an unresolvable path is reported with the same code as an
// unsafe one.
std::wstring ResolveOrThrow(const std::wstring& path) {
  try {
    return fs::FullPath(path);
  } catch (const fs::IoError&) {
    throw UpdateError("MANIFEST_PATH_INVALID", "cannot resolve a path");
  }
}

}  // namespace

std::wstring ResolveReleasePath(const std::wstring& installFolder, std::wstring_view relativePath) {
  RequireSafeRelativePath(relativePath);
  std::wstring relative(relativePath);
  for (wchar_t& c : relative) {
    if (c == L'/') c = L'\\';
  }
  std::wstring root = ResolveOrThrow(installFolder);
  // Keep a drive root such as C:\ whole.
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  std::wstring candidate = ResolveOrThrow(root + L"\\" + relative);
  // A drive root already ends in its backslash; a second one would make the prefix "C:\\", which
  // no resolved path starts with.
  RequireInsideFolder(root.back() == L'\\' ? root : root + L"\\", candidate, relativePath);
  return candidate;
}

namespace {

bool IsPlainDriveFolder(std::wstring_view path) {
  // More than three units are needed, so a bare "C:\" does not count. Network paths fail at the
  // colon test.
  const bool driveLetter = path.size() > 3 && ((path[0] >= L'A' && path[0] <= L'Z') ||
                                               (path[0] >= L'a' && path[0] <= L'z'));
  if (!driveLetter || path[1] != L':' || path[2] != L'\\') return false;
  const wchar_t last = path.back();
  return last != L'\\' && last != L'/' && last != L'.' && last != L' ';
}

}  // namespace

ReleasePathResolver::ReleasePathResolver(std::wstring installFolder)
    : installFolder_(std::move(installFolder)) {
  std::wstring root;
  try {
    root = fs::FullPath(installFolder_);
  } catch (const fs::IoError&) {
    // The empty prefix_ is what sends Resolve the long way.
    return;  // Resolve then reports it for each path, as ResolveReleasePath does.
  }
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  if (IsPlainDriveFolder(root)) prefix_ = root + L"\\";
}

std::wstring ReleasePathResolver::Resolve(std::wstring_view relativePath) const {
  if (prefix_.empty()) return ResolveReleasePath(installFolder_, relativePath);
  RequireSafeRelativePath(relativePath);
  std::wstring path;
  path.reserve(prefix_.size() + relativePath.size());
  path += prefix_;
  // The text check has already refused backslashes, so each separator in the result comes from a
  // '/'.
  for (const wchar_t c : relativePath) path += c == L'/' ? L'\\' : c;
  std::wstring full = ResolveOrThrow(path);
  RequireInsideFolder(prefix_, full, relativePath);
  return full;
}

}  // namespace dl::release
