// The file-system layer on POSIX, for the native Linux build of the publishing tool.
// Paths are the same UTF-16 texts as on Windows; they reach the system as UTF-8,
// and '\' counts as a separator as it does on Windows (release paths never hold
// one). IoError codes are errno values, except kFileTooLargeCode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fs/file_system.h"
#include "text/encoding.h"

namespace dl::fs {

namespace {

// Bytes one read or write call moves at most, as on Windows.
constexpr std::size_t kMaxTransfer = 16 * 1024 * 1024;
// Seconds from 0001-01-01 to 1970-01-01, in 100 ns ticks.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;

// Works on the UTF-8 bytes, where a backslash byte can only be a real backslash, never part of a
// longer character. Thus a\b reaches the system as a/b.
std::string Native(std::wstring_view path) {
  std::string native = text::Utf16ToUtf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string ErrnoMessage(std::string_view operation, std::wstring_view path, int error) {
  return std::string(operation) + " '" + Native(path) + "' failed (" + std::strerror(error) + ")";
}

// The default argument reads errno at the call, before the message is built and could change it. A
// caller passes a code itself when errno does not describe the failure.
IoError Failure(std::string_view operation, std::wstring_view path, int error = errno) {
  return IoError(ErrnoMessage(operation, path, error), static_cast<std::uint32_t>(error));
}

// The form for calls that know only a descriptor. Failure("write failed", EIO) picks this overload
// because an int cannot become a path.
IoError Failure(const char* what, int error = errno) {
  return IoError(std::string(what) + " (" + std::strerror(error) + ")",
                 static_cast<std::uint32_t>(error));
}

// Unlike its Windows counterpart this throws, so its callers need no check. O_CLOEXEC keeps the
// descriptor out of programs started later, which would otherwise also hold on to a lock from
// OpenLock. The 0644 mode counts only when O_CREAT makes a new file, and the umask reduces it.
File Open(const std::wstring& path, int flags, const char* operation) {
  const int descriptor = ::open(Native(path).c_str(), flags | O_CLOEXEC, 0644);
  if (descriptor < 0) throw Failure(operation, path);
  return File(descriptor);
}

std::size_t ReadUntilFullOrEnd(int descriptor, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t read = ::read(descriptor, buffer + done, std::min(size - done, kMaxTransfer));
    if (read < 0) {
      // A signal can interrupt the call before any byte moved; nothing is lost, so the same range
      // is simply asked for again.
      if (errno == EINTR) continue;
      throw Failure("read failed");
    }
    if (read == 0) break;
    done += static_cast<std::size_t>(read);
  }
  return done;
}

}  // namespace

// ---- Queries ----

FileInfo GetInfo(const std::wstring& path) {
  struct stat status {};
  // stat follows symbolic links, so a link reports its target and a dangling link counts as
  // missing.
  if (::stat(Native(path).c_str(), &status) != 0) return {};
  FileInfo info;
  info.exists = true;
  info.isDirectory = S_ISDIR(status.st_mode);
  // stat gives a folder the size of its own entry table, which says nothing about its content, so
  // 0 is reported instead.
  info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(status.st_size);
  // Seconds become 100 ns ticks, and nanoseconds are divided down with the remainder dropped: 1 s
  // and 250 ns after 1970 gives 621355968010000002.
  info.lastWriteUtcTicks = kUnixEpochTicks +
                           static_cast<std::int64_t>(status.st_mtim.tv_sec) * 10000000 +
                           status.st_mtim.tv_nsec / 100;
  return info;
}

bool IsDirectory(const std::wstring& path) {
  const FileInfo info = GetInfo(path);
  return info.exists && info.isDirectory;
}

bool IsFile(const std::wstring& path) {
  const FileInfo info = GetInfo(path);
  return info.exists && !info.isDirectory;
}

bool IsEmptyDirectory(const std::wstring& path) {
  DIR* directory = ::opendir(Native(path).c_str());
  // A folder that cannot be opened counts as empty, so true does not prove that it exists.
  if (!directory) return true;
  bool empty = true;
  // Stops at the first real entry; the break still reaches closedir, which an early return would
  // skip.
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(directory);
  return empty;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> files;
  DIR* directory = ::opendir(Native(folder).c_str());
  if (!directory) return files;
  while (const dirent* entry = ::readdir(directory)) {
    const text::DecodeResult name = text::Utf8ToUtf16(entry->d_name);
    // A name that is not valid UTF-8 has no UTF-16 form a caller could use, so it is left out of
    // the list.
    if (!name.ok) continue;
    const std::wstring path = Join(folder, name.text);
    // Asks for the type through IsFile, which follows links: a link to a file is listed, a link to
    // a folder or a dangling one is not.
    if (IsFile(path)) files.push_back(path);
  }
  ::closedir(directory);
  return files;
}

std::int64_t FreeSpace(const std::wstring& path) {
  std::wstring folder = path;
  while (!folder.empty() && !IsDirectory(folder)) folder = Parent(folder);
  // Running out of parents falls back to the root, so -1 is left for a failed statvfs.
  if (folder.empty()) folder = L"/";
  struct statvfs status {};
  if (::statvfs(Native(folder).c_str(), &status) != 0) return -1;
  // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000.
  return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

// ---- Reads and writes ----

File OpenForRead(const std::wstring& path) { return Open(path, O_RDONLY, "open"); }

File CreateForWrite(const std::wstring& path) {
  // O_TRUNC empties an existing file at the open, before the first write. WriteFileAtomic
  // therefore uses this only on its temporary name.
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC, "create");
}

File CreateForReadWrite(const std::wstring& path) {
  return Open(path, O_RDWR | O_CREAT | O_TRUNC, "create");
}

// Asks the descriptor, not a path, so the answer stays right even if the file was renamed after it
// was opened.
std::uint64_t SizeOf(const File& file) {
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw Failure("size failed");
  return static_cast<std::uint64_t>(status.st_size);
}

std::string ReadFile(const std::wstring& path, std::uint64_t maxBytes) {
  const File file = OpenForRead(path);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw Failure("size", path);
  // Opening a folder read-only succeeds on POSIX, so it is refused here and reported as a failed
  // open.
  if (S_ISDIR(status.st_mode)) throw Failure("open", path, EISDIR);
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    throw IoError("file too large: " + text::Utf16ToUtf8(path), kFileTooLargeCode);
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  // A file that shrank after fstat gives a shorter string. One that reports size 0, as many under
  // /proc do, gives an empty string.
  bytes.resize(ReadUntilFullOrEnd(file.Get(), bytes.data(), bytes.size()));
  return bytes;
}

// Loops only to repeat an interrupted call; a short read is returned as it is. An empty buffer
// also gives 0, so 0 means the end only for a non-empty one.
std::size_t ReadSome(const File& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t read = ::read(file.Get(), buffer.data(), std::min(buffer.size(), kMaxTransfer));
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) throw Failure("read failed");
  }
}

void ReadAt(const File& file, std::uint64_t offset, std::span<char> buffer) {
  // Moves the position shared by every user of the descriptor, so threads reading one file
  // together need ReadSomeAt.
  if (::lseek(file.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) throw Failure("seek failed");
  if (ReadUntilFullOrEnd(file.Get(), buffer.data(), buffer.size()) < buffer.size()) {
    throw IoError("unexpected end of file", 0);
  }
}

void WriteAll(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.Get(), bytes.data(), std::min(bytes.size(), kMaxTransfer));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Failure("write failed");
    }
    // A zero return sets no errno, so EIO is passed explicitly; going on would loop without
    // progress.
    if (written == 0) throw Failure("write failed", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// pread takes its own offset and leaves the descriptor's position untouched, so calls do not
// disturb each other. The end of the file is a plain 0 here, with no special error code to
// translate.
std::size_t ReadSomeAt(const File& file, std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    const ssize_t read = ::pread(file.Get(), buffer.data(), std::min(buffer.size(), kMaxTransfer),
                                 static_cast<off_t>(offset));
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) throw Failure("read failed");
  }
}

void WriteAt(const File& file, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(file.Get(), bytes.data(), std::min(bytes.size(), kMaxTransfer),
                                     static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Failure("write failed");
    }
    if (written == 0) throw Failure("write failed", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // Offset and view advance together, so after a short write the next pass continues exactly
    // where the last one stopped.
    offset += static_cast<std::uint64_t>(written);
  }
}

void Flush(const File& file) {
  if (::fsync(file.Get()) != 0) throw Failure("flush failed");
}

// Returns while the data may still be only in the system's cache; FlushFiles is the later step
// that makes a batch durable.
void WriteFile(const std::wstring& path, std::string_view bytes) {
  const File file = CreateForWrite(path);
  WriteAll(file, bytes);
}

void WriteFileAtomic(const std::wstring& path, std::string_view bytes) {
  CreateDirectories(Parent(path));
  const std::wstring temporary = path + L".tmp";
  {
    const File file = CreateForWrite(temporary);
    WriteAll(file, bytes);
    // The flush comes before the rename so that the final name never refers to content still
    // missing from the disk. The temporary file lies in the target's folder, which lets rename
    // swap it in as one step.
    Flush(file);
  }
  Move(temporary, path, /*replace=*/true);
}

bool FlushFilesIsBatched() { return true; }

// The list only decides whether there is anything to do; syncfs covers the whole file system
// holding folder, including data of other programs. Files must therefore lie on that same file
// system, not on another one mounted below it.
void FlushFiles(std::span<const std::wstring> paths, const std::wstring& folder) {
  if (paths.empty()) return;
  // One syncfs writes back everything of the file system at once, where an fsync
  // per file costs a journal commit each (0.7 ms on this machine's ext4).
  const File root = Open(folder, O_RDONLY | O_DIRECTORY, "open");
  if (::syncfs(root.Get()) != 0) throw Failure("sync", folder);
}

// ---- Folders, deletes, moves, locks ----

void CreateDirectories(const std::wstring& path) {
  if (path.empty() || IsDirectory(path)) return;
  const std::wstring parent = Parent(path);
  // Recurses until a parent exists, then creates the folders from the top down on the way back.
  // The parent != path test stops a path that is its own parent from recursing forever.
  if (!parent.empty() && parent != path) CreateDirectories(parent);
  // EEXIST is accepted because another process can create the folder between the check above and
  // this call.
  if (::mkdir(Native(path).c_str(), 0755) != 0 && errno != EEXIST) {
    throw Failure("create directory", path);
  }
}

void RemoveFile(const std::wstring& path) {
  if (::unlink(Native(path).c_str()) == 0) return;
  // ENOTDIR means that a part of the path is itself a file, so nothing can exist below it.
  if (errno == ENOENT || errno == ENOTDIR) return;
  throw Failure("delete", path);
}

void RemoveDirectory(const std::wstring& path) {
  if (::rmdir(Native(path).c_str()) != 0) throw Failure("remove directory", path);
}

void Move(const std::wstring& from, const std::wstring& to, bool replace) {
  // rename replaces an existing target without asking, so the no-replace case has to be checked
  // beforehand.
  if (!replace && GetInfo(to).exists) throw Failure("move", from, EEXIST);
  if (::rename(Native(from).c_str(), Native(to).c_str()) != 0) throw Failure("move", from);
}

File OpenLock(const std::wstring& path) {
  File file = Open(path, O_RDWR | O_CREAT, "lock");
  // LOCK_NB returns at once instead of waiting for the holder. The lock belongs to this open file
  // and ends when it is closed; it binds only programs that also call flock, and the lock file
  // itself stays behind.
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return File();
    throw Failure("lock", path);
  }
  return file;
}

namespace {

void RemoveTreeContent(const std::string& folder) {
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return;
  // The entries are collected before anything is deleted, because removing entries during readdir
  // may upset the listing. It also closes the directory before recursing, so a deep tree does not
  // use one descriptor per level.
  std::vector<std::pair<std::string, bool>> children;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string child = folder + "/" + entry->d_name;
    struct stat status {};
    // lstat: a symbolic link is unlinked, never followed.
    const bool isFolder = ::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    children.emplace_back(child, isFolder);
  }
  ::closedir(directory);
  for (const auto& [child, isFolder] : children) {
    if (isFolder) {
      RemoveTreeContent(child);
      ::rmdir(child.c_str());
    } else {
      ::unlink(child.c_str());
    }
  }
}

}  // namespace

void RemoveTree(const std::wstring& path) noexcept {
  try {
    const std::string native = Native(path);
    struct stat status {};
    // lstat looks at the path itself, so a symbolic link given as the path ends the call here and
    // its target keeps its content.
    if (::lstat(native.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    RemoveTreeContent(native);
    ::rmdir(native.c_str());
  } catch (...) {
    // Only allocation can throw here; the tree removal is best effort by contract.
  }
}

// ---- Paths that ask the system ----

std::wstring ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long result silently, so a length equal to the buffer
  // size may be truncated and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return L".";
  path.resize(static_cast<std::size_t>(length));
  const text::DecodeResult decoded = text::Utf8ToUtf16(path);
  return decoded.ok ? Parent(decoded.text) : L".";
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring absolute = path;
  if (absolute.empty() || (absolute[0] != L'/' && absolute[0] != L'\\')) {
    std::string working(4096, '\0');
    if (!::getcwd(working.data(), working.size())) throw Failure("getcwd", path);
    // getcwd ends its text with a null inside the 4096-byte buffer; the rest is cut off so that no
    // null bytes end up in the joined path.
    working.resize(std::strlen(working.c_str()));
    absolute = Join(text::Utf8ToUtf16OrThrow(working), path);
  }
  // Drop "." and empty segments and resolve ".." by the text, as GetFullPathNameW
  // does (links are not followed).
  std::vector<std::wstring> segments;
  std::size_t start = 0;
  // With the working folder /work, a/../b/./c gives the segments work, b and c, hence /work/b/c.
  // The last segment ends at size(), which sets start to size() + 1 and ends the loop.
  while (start <= absolute.size()) {
    std::size_t end = absolute.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = absolute.size();
    const std::wstring segment = absolute.substr(start, end - start);
    if (segment == L"..") {
      // A ".." with nothing left to drop is ignored, so the result cannot climb above the root.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != L".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::wstring result;
  for (const std::wstring& segment : segments) result += L"/" + segment;
  return result.empty() ? L"/" : result;
}

}  // namespace dl::fs
