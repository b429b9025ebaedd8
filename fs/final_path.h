// Final paths: where a file or folder really lies once every link and junction on
// its way has been followed, in the plain "X:\..." or "\\server\share\..." form.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dl::fs {

// Returns the plain form of a path that GetFinalPathNameByHandleW returned:
// "\\?\UNC\" becomes "\\" and a leading "\\?\" is dropped.
std::wstring PlainFinalPath(std::wstring_view path);

// Returns the final path of an open file or folder handle; empty on failure.
std::wstring FinalPathOfHandle(HANDLE handle);

// Returns the final path of a folder, opened with backup semantics; empty on failure.
std::wstring FinalPathOfFolder(const std::wstring& folder);

// Returns the folder's full path with trailing '\' and '/' removed while it is
// longer than 3 characters (so "D:\" stays); throws IoError "GetFullPathName".
std::wstring FullFolderPath(const std::wstring& folder);

}  // namespace dl::fs
