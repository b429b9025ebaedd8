// Listing a game folder on POSIX (the native Linux build).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/publisher.h"

namespace dl::publish {

namespace {

struct CloseDirectory {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// Replacing single bytes is sound in UTF-8, where the byte of a backslash never occurs inside a
// longer sequence.
std::string Native(std::wstring_view path) {
  std::string native = text::Utf16ToUtf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace

// Appends to files depth first, in the order readdir gives, which is not sorted. With an empty
// prefix, bin/a.dll under /g is reached through a nested call with folder /g/bin and prefix bin.
// Each level keeps its directory open while it descends.
void WalkFolder(const std::wstring& folder, const std::wstring& prefix,
                std::vector<SourceFile>& files) {
  const std::string native = Native(folder.empty() ? L"/" : folder);
  const std::unique_ptr<DIR, CloseDirectory> directory(::opendir(native.c_str()));
  if (!directory) {
    throw fs::IoError("list '" + native + "' failed (" + std::strerror(errno) + ")",
                      static_cast<std::uint32_t>(errno));
  }
  // Still owned by the directory stream, so it must not be closed separately.
  const int descriptor = ::dirfd(directory.get());
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before each call, after whatever the body did to it.
  for (errno = 0; const dirent* entry = ::readdir(directory.get()); errno = 0) {
    const std::string_view rawName = entry->d_name;
    if (rawName == "." || rawName == "..") continue;
    const text::DecodeResult name = text::Utf8ToUtf16(rawName);
    const std::wstring shownPrefix = prefix.empty() ? L"" : prefix + L"/";
    if (!name.ok) {
      throw PublishError("a name in '" + text::Utf16ToUtf8(shownPrefix) +
                         "' is not UTF-8; release paths are Unicode");
    }
    const std::wstring relative = shownPrefix + name.text;
    // '\' is a separator to the launcher: such a name cannot be installed as it is.
    if (name.text.find(L'\\') != std::wstring::npos) {
      throw PublishError("'" + text::Utf16ToUtf8(relative) + "' holds a backslash");
    }
    struct stat status {};
    // Without AT_SYMLINK_NOFOLLOW the link's target would be described, the link check below would
    // never match, and a link to a parent folder could recurse without end.
    if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      throw fs::IoError("stat '" + native + "/" + std::string(rawName) + "' failed (" +
                            std::strerror(errno) + ")",
                        static_cast<std::uint32_t>(errno));
    }
    const std::wstring absolute = folder + L"/" + name.text;
    if (S_ISLNK(status.st_mode)) {
      throw PublishError("'" + text::Utf16ToUtf8(relative) +
                         "' is a link; a release holds plain files only");
    }
    if (S_ISDIR(status.st_mode)) {
      WalkFolder(absolute, relative, files);
    } else if (S_ISREG(status.st_mode)) {
      files.push_back({relative, absolute, static_cast<std::uint64_t>(status.st_size)});
    } else {
      throw PublishError("'" + text::Utf16ToUtf8(relative) +
                         "' is not a plain file; a release holds plain files only");
    }
  }
  // A listing that broke off must fail here, or a partial folder would pass as the whole one.
  if (errno != 0) {
    throw fs::IoError("list '" + native + "' failed (" + std::strerror(errno) + ")",
                      static_cast<std::uint32_t>(errno));
  }
}

}  // namespace dl::publish
