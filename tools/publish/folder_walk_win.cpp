// Listing a game folder on Windows.
#include <windows.h>

#include "core/handle.h"
#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/publisher.h"

namespace dl::publish {

// Walks one folder level; sub-folders are walked depth first.
void WalkFolder(const std::wstring& folder, const std::wstring& prefix,
                std::vector<SourceFile>& files) {
  WIN32_FIND_DATAW found{};
  // The search already returns its first entry in found, hence the do-while below. The basic info
  // level leaves out the short 8.3 names, which nothing here reads.
  const UniqueFindHandle search(::FindFirstFileExW(fs::LongPath(folder + L"\\*").c_str(),
                                                   FindExInfoBasic, &found, FindExSearchNameMatch,
                                                   nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!search) {
    const DWORD error = ::GetLastError();
    // A folder with nothing in it, not even the dot entries (an empty drive root), ends up here
    // and adds no files.
    if (error == ERROR_FILE_NOT_FOUND) return;
    throw fs::PathError("list", folder, error);
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring relative = prefix.empty() ? name : prefix + L"/" + name;
    const std::wstring absolute = folder + L"\\" + name;
    // Tested before the directory bit, because a junction or folder link carries both and the
    // recursion would follow it out of the folder or round in a circle.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      throw PublishError("'" + text::Utf16ToUtf8(relative) +
                         "' is a link; a release holds plain files only");
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      WalkFolder(absolute, relative, files);
    } else {
      // The size arrives as two 32-bit halves: high 1 and low 5 give 4294967301.
      const std::uint64_t size =
          (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      files.push_back({relative, absolute, size});
    }
  } while (::FindNextFileW(search.Get(), &found));
  // A false result means either the end or a failure, and only this code tells them apart.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw fs::PathError("list", folder, error);
}

}  // namespace dl::publish
