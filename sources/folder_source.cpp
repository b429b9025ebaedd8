/*
 * Reads a document from a folder, mapping file errors to the source error code so that a caller
 * can treat it like a server. Cancellation is checked once, before the read starts.
 */
#include "sources/folder_source.h"

#include <algorithm>

#include "core/errors.h"
#include "fs/file_system.h"
#include "text/encoding.h"

namespace dl::sources {

std::string FolderSource::Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                                const CancelToken& cancel) {
  cancel.ThrowIfCancelled();
  const std::string shown = text::Utf16ToUtf8(relativePath);
  std::wstring relative = relativePath;
  std::replace(relative.begin(), relative.end(), L'/', L'\\');
  try {
    const std::wstring path = fs::Join(fs::FullPath(root_), relative);
    const fs::FileInfo info = fs::GetInfo(path);
    // Gives an oversized file its own message. ReadFile gets the limit too, as the file may change
    // after this check; a missing file also falls through to it.
    if (info.exists && !info.isDirectory && info.size > maxBytes) {
      throw UpdateError(kSourceUnavailable,
                        "'" + shown + "' is larger than " + std::to_string(maxBytes) + " bytes");
    }
    return fs::ReadFile(path, maxBytes);
  } catch (const fs::IoError&) {
    throw UpdateError(kSourceUnavailable, "cannot read '" + shown + "'");
  }
}

}  // namespace dl::sources
