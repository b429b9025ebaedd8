// Path helpers of the file-system layer.
#pragma once

#include <string>
#include <string_view>

namespace dl::fs {

// Returns the folder of the running program; "." when it cannot be found.
std::wstring ExecutableFolder();
// Returns the absolute form of the path (GetFullPathNameW); throws IoError.
std::wstring FullPath(const std::wstring& path);

}  // namespace dl::fs
