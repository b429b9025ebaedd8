// Release paths: where release documents lie on a release source, and the rule that
// keeps every path of a release inside the install folder.
#pragma once

#include <string>
#include <string_view>

namespace dl::release {

// Returns whether the path is a safe relative release path: 1-240 units, '/'
// separated non-empty segments without "." or "..", no trailing '.' or space, no
// control or <>:"|?*\ characters, no reserved device name or device alias, not
// under ".release".
bool IsSafeRelativePath(std::wstring_view path);

// Throws UpdateError MANIFEST_PATH_INVALID unless IsSafeRelativePath(path).
void RequireSafeRelativePath(std::wstring_view path);

// Throws UpdateError MANIFEST_PATH_INVALID "'<relativePath>' leaves the install
// folder." unless fullPath, the system's full form of the joined path, lies inside
// the folder whose full path plus a backslash is folderPrefix (compared ignoring case).
void RequireInsideFolder(std::wstring_view folderPrefix, std::wstring_view fullPath,
                         std::wstring_view relativePath);

// Returns the absolute path of a safe relative release path inside the install
// folder. Throws UpdateError MANIFEST_PATH_INVALID for an unsafe path, a path that
// cannot be resolved or one that would leave the folder.
std::wstring ResolveReleasePath(const std::wstring& installFolder, std::wstring_view relativePath);

// ResolveReleasePath for many paths inside one install folder, with the same results
// and errors. The folder's full path is found once; each joined path is still put
// through the system's full-path step and checked to stay inside, as a name the
// system reads as a device would leave the folder there. That step computes in the
// process (about 0.5 us a path under Wine 8, measured), no file system call.
class ReleasePathResolver {
 public:
  explicit ReleasePathResolver(std::wstring installFolder);
  std::wstring Resolve(std::wstring_view relativePath) const;

 private:
  std::wstring installFolder_;
  // The full path of the folder and a backslash; empty when the folder's full path
  // is not a plain "X:\..." folder, and every path then goes the long way.
  std::wstring prefix_;
};

// Relative locations on a release source, always with '/'. The first two throw
// RELEASE_INPUT_INVALID for a product or channel that is not an id; the others
// throw MANIFEST_INVALID for a hash that is not lower-case SHA-256 hex.
std::wstring PointerPath(std::wstring_view product, std::wstring_view channel);
std::wstring NewsPath(std::wstring_view product, std::wstring_view channel);
std::wstring ManifestPath(std::wstring_view sha256);
std::wstring ChunkPath(std::wstring_view sha256);

}  // namespace dl::release
