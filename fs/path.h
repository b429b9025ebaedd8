// Path helpers of the file-system layer. Join, Parent and LongPath are pure string
// work (they build on every platform); ExecutableFolder and FullPath ask Windows.
#pragma once

#include <string>
#include <string_view>

namespace dl::fs {

// Returns rel appended to base with one separator between them: base when rel is
// empty, rel when rel is absolute ("\x", "/x" or "C:...") or base is empty.
std::wstring Join(std::wstring_view base, std::wstring_view rel);

// Returns the part before the last '\' or '/'; empty when there is none
// ("C:\a" gives "C:").
std::wstring Parent(std::wstring_view path);

// Returns the form of the path to hand to the system: drive and UNC paths of 240
// or more units get the "\\?\" (or "\\?\UNC\") prefix so they may exceed MAX_PATH;
// shorter, relative and already prefixed paths are returned unchanged.
std::wstring LongPath(std::wstring_view path);

// Returns the folder of the running program; "." when it cannot be found.
std::wstring ExecutableFolder();

// Returns the absolute form of the path (GetFullPathNameW); throws IoError with the
// operation name "GetFullPathName".
std::wstring FullPath(const std::wstring& path);

}  // namespace dl::fs
