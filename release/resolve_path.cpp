#include "core/errors.h"
#include "fs/io_error.h"
#include "fs/path.h"
#include "release/release_paths.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::release {

namespace {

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
  const std::wstring candidate = ResolveOrThrow(root + L"\\" + relative);
  const std::wstring prefix = root.back() == L'\\' ? root : root + L"\\";
  if (candidate.size() < prefix.size() ||
      !text::EqualsIgnoreCase(std::wstring_view(candidate).substr(0, prefix.size()), prefix)) {
    throw UpdateError("MANIFEST_PATH_INVALID",
                      "'" + text::Utf16ToUtf8(relativePath) + "' leaves the install folder.");
  }
  return candidate;
}

}  // namespace dl::release
