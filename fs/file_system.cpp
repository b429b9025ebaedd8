/*
 * Implements the file-system layer on Win32: each function turns its UTF-16 path into a system
 * path with LongPath, makes the call, and turns a failure into an empty result (queries) or a
 * thrown IoError (operations). Handles live in File or UniqueFindHandle, so they close on the
 * throwing paths too. Reads and writes go through loops that cut large buffers into chunks and
 * carry on after a partial transfer. The larger operations build on the small ones: an atomic
 * replacement is create, write, flush, close and move, in that order. ReadSome, ReadAt and
 * WriteAll depend on the handle's one file position, so threads sharing a handle use ReadSomeAt
 * and WriteAt instead.
 */
#include "fs/file_system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "core/handle.h"
#include "text/encoding.h"

namespace dl::fs {

namespace {

// Largest single ReadFile/WriteFile call: large enough to keep the call overhead
// negligible, small enough that one call never needs a huge pinned buffer.
constexpr std::size_t kMaxIoChunk = 0x1000000;

// The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
// High 1 and low 5 give 4294967301.
std::uint64_t CombineSize(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// A FILETIME counts from 1601, so adding the epoch constant moves it to the year-1 scale of
// FileInfo; a zero FILETIME becomes 504911232000000000.
std::int64_t ToUtcTicks(const FILETIME& time) {
  return static_cast<std::int64_t>(CombineSize(time.dwHighDateTime, time.dwLowDateTime)) +
         kFileTimeEpochTicks;
}

// Matches exactly "." and "..". Each test runs only if the one before it found a dot, so a short
// name is never read past its terminator; "..a" and ".git" are ordinary entries.
bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Opens a listing of the folder; an empty handle when it cannot be listed.
UniqueFindHandle FindFirst(const std::wstring& folder, WIN32_FIND_DATAW& data) {
  // FindExInfoBasic skips the 8.3 short names, which nothing here reads, and the large fetch cuts
  // the number of round trips in big folders. On success data already holds the first entry, hence
  // the do-while loops of the callers.
  return UniqueFindHandle(::FindFirstFileExW(LongPath(Join(folder, L"*")).c_str(), FindExInfoBasic,
                                             &data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH));
}

DWORD AttributesOf(const std::wstring& path) {
  return ::GetFileAttributesW(LongPath(path).c_str());
}

// Reports failure as an empty File instead of throwing, so that OpenLock can tell a held lock from
// a real error. Callers must read GetLastError before making another system call.
File Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return File(
      ::CreateFileW(LongPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// The minimum is taken before the cast: a remainder of exactly 4 GiB cast straight to DWORD would
// become 0. A 40 MiB buffer goes out as 16, 16 and 8 MiB.
DWORD ChunkSize(std::size_t remaining) {
  return static_cast<DWORD>(std::min(remaining, kMaxIoChunk));
}

// Reads at the current position until the buffer is full or the file ends;
// returns the bytes read. Throws IoError(message) on failure.
std::size_t ReadUntilFullOrEnd(HANDLE file, char* buffer, std::size_t size,
                               const std::wstring* path) {
  std::size_t total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer + total, ChunkSize(size - total), &read, nullptr)) {
      // The code is saved first because building the exception text may make calls that overwrite
      // it. The path is null when the caller has only a handle, and the message then goes without
      // it.
      const DWORD error = ::GetLastError();
      if (path) throw PathError("read", *path, error);
      throw IoError("read failed", error);
    }
    if (read == 0) break;
    total += read;
  }
  return total;
}

}  // namespace

// ---- Queries ----

FileInfo GetInfo(const std::wstring& path) {
  // Looks the path up without opening a handle. For a symbolic link or junction it reports the
  // link itself, not the target.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) return {};
  FileInfo info;
  info.exists = true;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = CombineSize(data.nFileSizeHigh, data.nFileSizeLow);
  info.lastWriteUtcTicks = ToUtcTicks(data.ftLastWriteTime);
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
  WIN32_FIND_DATAW data;
  const UniqueFindHandle find = FindFirst(path, data);
  // The root of an empty drive has no dot entries, so the search itself fails there; that also
  // ends up as empty. A caller must not take true as proof that the folder exists.
  if (!find) return true;
  do {
    if (!IsDotEntry(data.cFileName)) return false;
  } while (::FindNextFileW(find.Get(), &data));
  return true;
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW data;
  const UniqueFindHandle find = FindFirst(folder, data);
  if (!find) return files;
  do {
    // Links to folders carry the directory attribute as well, so they are left out along with real
    // folders.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.push_back(Join(folder, data.cFileName));
    }
  } while (::FindNextFileW(find.Get(), &data));
  return files;
}

// Climbs to an existing folder first, because the query needs one and the path may be a target not
// created yet. The figure used is the one available to the calling user, which a disk quota can
// make smaller than the volume's free space.
std::int64_t FreeSpace(const std::wstring& path) {
  std::wstring folder = path;
  while (!folder.empty() && !IsDirectory(folder)) folder = Parent(folder);
  if (folder.empty()) return -1;
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(LongPath(folder).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(available.QuadPart);
}

// ---- Handles, reads and writes ----

File OpenForRead(const std::wstring& path) {
  // Sharing only reads means the open fails while anyone holds the file open for writing, and that
  // no writer can open it until this handle is closed.
  File file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!file) throw PathError("open", path, ::GetLastError());
  return file;
}

File CreateForWrite(const std::wstring& path) {
  File file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!file) throw PathError("create", path, ::GetLastError());
  return file;
}

File CreateForReadWrite(const std::wstring& path) {
  File file = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                   FILE_ATTRIBUTE_NORMAL);
  if (!file) throw PathError("create", path, ::GetLastError());
  return file;
}

std::uint64_t SizeOf(const File& file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) throw IoError("size failed", ::GetLastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::string ReadFile(const std::wstring& path, std::uint64_t maxBytes) {
  const File file =
      Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file) throw PathError("open", path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) throw PathError("size", path, ::GetLastError());
  // A file of exactly maxBytes is accepted. The size is fixed here, so bytes appended later are
  // not part of the result.
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    throw IoError("file too large: " + text::Utf16ToUtf8(path), ERROR_FILE_TOO_LARGE);
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  // A file that shrank meanwhile gives a shorter result, not an error.
  bytes.resize(ReadUntilFullOrEnd(file.Get(), bytes.data(), bytes.size(), &path));
  return bytes;
}

// A result of 0 means the end of the file only if the buffer is not empty, since an empty buffer
// gives 0 too.
std::size_t ReadSome(const File& file, std::span<char> buffer) {
  DWORD read = 0;
  if (!::ReadFile(file.Get(), buffer.data(), ChunkSize(buffer.size()), &read, nullptr)) {
    throw IoError("read failed", ::GetLastError());
  }
  return read;
}

// Moves the handle's shared position and leaves it after the bytes read, so it must not run on a
// handle another thread is using. The end-of-file error has code 0 because no system call failed.
void ReadAt(const File& file, std::uint64_t offset, std::span<char> buffer) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) {
    throw IoError("seek failed", ::GetLastError());
  }
  if (ReadUntilFullOrEnd(file.Get(), buffer.data(), buffer.size(), nullptr) < buffer.size()) {
    throw IoError("unexpected end of file", 0);
  }
}

void WriteAll(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data(), ChunkSize(bytes.size()), &written, nullptr)) {
      throw IoError("write failed", ::GetLastError());
    }
    // A successful call that wrote nothing would make this loop spin forever.
    if (written == 0) throw IoError("write failed", ERROR_WRITE_FAULT);
    // Only the bytes reported as written are dropped, so a partial write continues with the rest.
    bytes.remove_prefix(written);
  }
}

// An offset for ReadFile and WriteFile: on a synchronous handle the call then reads
// or writes there, so threads sharing the handle need no seek of their own.
namespace {
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  // The cast keeps the low 32 bits and the shift supplies the others: offset 0x123456789 gives
  // Offset 0x23456789 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}
}  // namespace

std::size_t ReadSomeAt(const File& file, std::uint64_t offset, std::span<char> buffer) {
  OVERLAPPED at = At(offset);
  DWORD read = 0;
  if (!::ReadFile(file.Get(), buffer.data(), ChunkSize(buffer.size()), &read, &at)) {
    const DWORD error = ::GetLastError();
    // With an explicit offset, a read at or past the end fails with this code instead of
    // succeeding with 0 bytes, so it is turned back into the 0 that ReadSome gives.
    if (error == ERROR_HANDLE_EOF) return 0;
    throw IoError("read failed", error);
  }
  return read;
}

void WriteAt(const File& file, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    // Rebuilt on each pass because the offset advances: 20 MiB written at 0 goes out as 16 MiB at
    // 0, then 4 MiB at 16 MiB.
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data(), ChunkSize(bytes.size()), &written, &at)) {
      throw IoError("write failed", ::GetLastError());
    }
    if (written == 0) throw IoError("write failed", ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
    offset += written;
  }
}

void Flush(const File& file) {
  if (!::FlushFileBuffers(file.Get())) throw IoError("flush failed", ::GetLastError());
}

void WriteFile(const std::wstring& path, std::string_view bytes) {
  const File file = CreateForWrite(path);
  WriteAll(file, bytes);
}

void WriteFileAtomic(const std::wstring& path, std::string_view bytes) {
  CreateDirectories(Parent(path));
  const std::wstring temporary = path + L".tmp";
  {
    // The inner block closes the handle before the move; CreateForWrite shares the file with no
    // one, so renaming it while open would fail. Flushing first keeps the final name from ever
    // pointing at content that is not on disk yet.
    File file = CreateForWrite(temporary);
    WriteAll(file, bytes);
    Flush(file);
  }
  Move(temporary, path, /*replace=*/true);
}

bool FlushFilesIsBatched() { return false; }

void FlushFiles(std::span<const std::wstring> paths, const std::wstring& /*folder*/) {
  // Windows has no write-back of a whole volume for a plain user, so each file is
  // flushed; on a few threads, because a flush mostly waits for the disk and the
  // waits of several overlap (one journal commit can cover several of them).
  constexpr std::size_t kThreads = 4;
  // The next index to flush. Each increment hands one index to one thread, so no file is flushed
  // twice.
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto flushSome = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      try {
        // Flushing requires write access. The open fails if a writer still holds the file without
        // sharing, so files must be closed before they are passed in.
        const File file =
            Open(paths[i], GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (!file) throw PathError("open", paths[i], ::GetLastError());
        Flush(file);
      } catch (...) {
        // An exception leaving a thread would end the process, so the first one is kept for the
        // caller. Moving next to the end stops the other threads after their current file.
        const std::lock_guard guard(failureLock);
        if (!failure) failure = std::current_exception();
        next = paths.size();
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: 10 paths start three extra threads, 2 paths
  // start one, and 0 or 1 start none.
  for (std::size_t i = 1; i < std::min(kThreads, paths.size()); ++i)
    threads.emplace_back(flushSome);
  flushSome();
  // After the joins no thread can touch failure any more, so it is read without the lock.
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

// ---- Folders, deletes, moves, locks ----

void CreateDirectories(const std::wstring& path) {
  if (path.empty() || IsDirectory(path)) return;
  const std::wstring parent = Parent(path);
  // The recursion stops at a bare drive such as "C:", which cannot be created. The parent != path
  // test ends it for a path that is its own parent.
  const bool bareDrive = parent.size() == 2 && parent[1] == L':';
  if (!parent.empty() && parent != path && !bareDrive) CreateDirectories(parent);
  if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    // Another process may have created it meanwhile.
    if (error != ERROR_ALREADY_EXISTS) throw PathError("create directory", path, error);
  }
}

void RemoveFile(const std::wstring& path) {
  if (::DeleteFileW(LongPath(path).c_str())) return;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw PathError("delete", path, error);
}

void RemoveDirectory(const std::wstring& path) {
  if (!::RemoveDirectoryW(LongPath(path).c_str())) {
    throw PathError("remove directory", path, ::GetLastError());
  }
}

void Move(const std::wstring& from, const std::wstring& to, bool replace) {
  // Write-through makes the call return only once the move is on disk. Between volumes the move
  // becomes a copy and a delete, which is not atomic; WriteFileAtomic avoids that by keeping its
  // temporary file beside the target.
  DWORD flags = MOVEFILE_WRITE_THROUGH | MOVEFILE_COPY_ALLOWED;
  if (replace) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), flags)) {
    throw PathError("move", from, ::GetLastError());
  }
}

File OpenLock(const std::wstring& path) {
  // Share mode 0 is the lock itself: a second open fails with a sharing violation, even from the
  // same process. OPEN_ALWAYS keeps the content of an existing file.
  File file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (file) return file;
  const DWORD error = ::GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return File();
  throw PathError("lock", path, error);
}

// ---- Tree removal ----

namespace {

// Deletes depth first, since a folder can be removed only when empty. Results are ignored, so one
// undeletable file leaves its parent folders standing while the siblings still go. The find handle
// closes on return, before the caller removes the folder.
void RemoveTreeContent(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const UniqueFindHandle find = FindFirst(folder, data);
  if (!find) return;
  do {
    if (IsDotEntry(data.cFileName)) continue;
    const std::wstring child = Join(folder, data.cFileName);
    const std::wstring system = LongPath(child);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or directory link: unlink it, never follow it into its target.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveTreeContent(child);
      ::RemoveDirectoryW(system.c_str());
    } else {
      // DeleteFileW refuses read-only files, so the attribute is cleared first.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_NORMAL);
      }
      ::DeleteFileW(system.c_str());
    }
  } while (::FindNextFileW(find.Get(), &data));
}

}  // namespace

void RemoveTree(const std::wstring& path) noexcept {
  try {
    // A missing path or a plain file is left alone; only a folder or a link to one goes further.
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    // The path itself may be a junction: removing it must not empty its target.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveTreeContent(path);
    ::RemoveDirectoryW(LongPath(path).c_str());
  } catch (...) {
    // Only allocation can throw here; the tree removal is best effort by contract.
  }
}

}  // namespace dl::fs
