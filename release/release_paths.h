// Release paths: where release documents lie on a release source, and the rule that
// keeps every path of a release inside the install folder.
#pragma once

#include <string>
#include <string_view>

namespace dl::release {

// Returns whether the path is a safe relative release path: 1-240 units, '/'
// separated non-empty segments without "." or "..", no trailing '.' or space, no
// control or <>:"|?*\ characters, no reserved device name, not under ".release".
bool IsSafeRelativePath(std::wstring_view path);

// Throws UpdateError MANIFEST_PATH_INVALID unless IsSafeRelativePath(path).
void RequireSafeRelativePath(std::wstring_view path);

// Returns the absolute path of a safe relative release path inside the install
// folder. Throws UpdateError MANIFEST_PATH_INVALID for an unsafe path, a path that
// cannot be resolved or one that would leave the folder.
std::wstring ResolveReleasePath(const std::wstring& installFolder, std::wstring_view relativePath);

// Relative locations on a release source, always with '/'. The first two throw
// RELEASE_INPUT_INVALID for a product or channel that is not an id; the others
// throw MANIFEST_INVALID for a hash that is not lower-case SHA-256 hex.
std::wstring PointerPath(std::wstring_view product, std::wstring_view channel);
std::wstring NewsPath(std::wstring_view product, std::wstring_view channel);
std::wstring ManifestPath(std::wstring_view sha256);
std::wstring ChunkPath(std::wstring_view sha256);

}  // namespace dl::release
