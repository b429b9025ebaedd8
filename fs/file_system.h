// The file-system layer: file information, whole-file reads, atomic replacement of
// small documents, directory trees, moves, the install lock and free disk space.
//
// Paths are UTF-16 and reach the system through LongPath, so callers never add the
// "\\?\" prefix themselves. Failures throw IoError unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file.h"
#include "fs/io_error.h"
#include "fs/path.h"

namespace dl::fs {

// What GetInfo reports about one path.
struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  std::uint64_t size = 0;
  // Last write time in 100 ns ticks since 0001-01-01 UTC.
  std::int64_t lastWriteUtcTicks = 0;
};

// 100 ns ticks from 0001-01-01 to 1601-01-01 (the FILETIME epoch).
inline constexpr std::int64_t kFileTimeEpochTicks = 504911232000000000;
// Default limit of ReadFile: 2 GiB.
inline constexpr std::uint64_t kDefaultReadLimit = 0x80000000;

// ---- Queries (never throw) ----

// Returns what the system reports for the path; exists is false on any failure.
FileInfo GetInfo(const std::wstring& path);
// Returns whether the path exists and is a directory.
bool IsDirectory(const std::wstring& path);
// Returns whether the path exists and is not a directory.
bool IsFile(const std::wstring& path);
// Returns true when the folder holds nothing or cannot be listed.
bool IsEmptyDirectory(const std::wstring& path);
// Returns the full paths of the plain files directly in the folder, in the order the
// system lists them; empty when the folder cannot be listed.
std::vector<std::wstring> ListFiles(const std::wstring& folder);
// Returns the bytes free to the caller on the volume of the nearest existing
// directory at or above the path; -1 when there is none or the query fails.
std::int64_t FreeSpace(const std::wstring& path);

// ---- Operations that throw IoError ----

// Opens an existing file for reading; others may read it meanwhile.
File OpenForRead(const std::wstring& path);
// Creates or truncates a file for writing, shared with no one.
File CreateForWrite(const std::wstring& path);
// Creates or truncates a file for reading and writing at given offsets (ReadSomeAt,
// WriteAt). Others may open it only as it allows: readers that share reading alone,
// as OpenForRead does, wait until it is closed.
File CreateForReadWrite(const std::wstring& path);
// Returns the size of an open file.
std::uint64_t SizeOf(const File& file);
// Returns the whole file. A file larger than maxBytes throws "file too large: "
// plus the path (code 223) before anything is read or allocated.
std::string ReadFile(const std::wstring& path, std::uint64_t maxBytes = kDefaultReadLimit);
// Reads once into the buffer (at most 16 MiB); returns the byte count, 0 at the end.
std::size_t ReadSome(const File& file, std::span<char> buffer);
// Fills the buffer from the given offset; a short file throws "unexpected end of file".
void ReadAt(const File& file, std::uint64_t offset, std::span<char> buffer);
// Writes all bytes at the current position.
void WriteAll(const File& file, std::string_view bytes);
// Reads once at the offset (at most 16 MiB) whatever the file's position; returns the
// byte count, 0 at the end. Several threads may read one handle at once.
std::size_t ReadSomeAt(const File& file, std::uint64_t offset, std::span<char> buffer);
// Writes all bytes at the offset whatever the file's position. Several threads may
// write different ranges of one handle at once.
void WriteAt(const File& file, std::uint64_t offset, std::string_view bytes);
// Flushes the file's buffers to the disk.
void Flush(const File& file);
// Creates or truncates the file and writes the bytes (no flush, not atomic).
void WriteFile(const std::wstring& path, std::string_view bytes);
// Replaces the file so readers see either the old or the new complete content:
// writes path + ".tmp", flushes it and moves it over path (write-through).
void WriteFileAtomic(const std::wstring& path, std::string_view bytes);
// Makes the content of files written without a flush (WriteFile) durable, all at
// once: many small files cost one write-back instead of one flush each. The files
// all lie under folder.
void FlushFiles(std::span<const std::wstring> paths, const std::wstring& folder);
// Returns whether FlushFiles costs one write-back whatever the number of files (POSIX
// syncfs); false where it flushes file by file (Windows), and a caller that writes
// from several threads does better flushing each file on its own thread.
bool FlushFilesIsBatched();

// Creates the folder and every missing parent; existing folders are fine.
void CreateDirectories(const std::wstring& path);
// Deletes a file; a missing file or folder on the way counts as success.
void RemoveFile(const std::wstring& path);
// Removes one empty folder.
void RemoveDirectory(const std::wstring& path);
// Moves or renames, across volumes too; replace allows overwriting the target.
void Move(const std::wstring& from, const std::wstring& to, bool replace);
// Opens or creates the lock file with no sharing at all. Returns an empty File when
// another process holds it; the lock lasts as long as the returned File is open.
File OpenLock(const std::wstring& path);

// Removes the folder and everything in it, ignoring every error (so part of the
// tree may survive). Junctions and symbolic links are unlinked, never entered.
void RemoveTree(const std::wstring& path) noexcept;

}  // namespace dl::fs
