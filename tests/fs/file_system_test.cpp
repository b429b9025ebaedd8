/*
 * Runs the file functions of dl::fs on real files in a temporary folder and pins down their
 * results as well as the errors they throw. Calls that should fail go through CatchIoError, and
 * the tests then compare the Win32 code and often the exact message, so rewording a message breaks
 * them. FileHolder plays another program that has a file open or holds the lock; a file it holds
 * must be released before its content can be read back.
 */
#include "fs/file_system.h"

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/file_holder.h"
#include "support/temp_folder.h"

namespace dl::fs {
namespace {

using dl::testing::FileHolder;
using dl::testing::HoldMode;
using dl::testing::TempFolderTest;
using dl::testing::WriteTestFile;

// Runs the call and returns the IoError it throws; fails the test when it does not.
template <typename Call>
IoError CatchIoError(Call&& call) {
  // Catches IoError only; another exception type passes through and fails the test by itself. The
  // empty error at the end lets the caller's checks go on after the failure is noted.
  try {
    call();
  } catch (const IoError& error) {
    return error;
  }
  ADD_FAILURE() << "no IoError was thrown";
  return IoError("", 0);
}

std::int64_t NowUtcTicks() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // The high half is widened to 64 bits before the shift, which would otherwise push it out.
  // FILETIME counts steps of 100 ns from 1601, and the constant moves the start to the year 1, as
  // in FileInfo.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                   now.dwLowDateTime) +
         kFileTimeEpochTicks;
}

std::string Utf8(const std::wstring& text) {
  return std::string(text.begin(), text.end());  // test paths are ASCII
}

class FileSystemTest : public TempFolderTest {};

// ---- Queries ----

TEST_F(FileSystemTest, GetInfoOfFileFolderAndMissingPath) {
  const std::wstring file = temp_ / L"a.bin";
  WriteTestFile(file, "0123456789");
  const FileInfo info = GetInfo(file);
  EXPECT_TRUE(info.exists);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.size, 10u);
  // Ticks count from 0001-01-01: the file was written within the last minute.
  EXPECT_LE(info.lastWriteUtcTicks, NowUtcTicks() + 10'000'000);
  // One second is 10,000,000 ticks: the time may lie one second ahead of the clock and up to 60
  // seconds behind it.
  EXPECT_GE(info.lastWriteUtcTicks, NowUtcTicks() - 600'000'000);

  const FileInfo folder = GetInfo(temp_.Path());
  EXPECT_TRUE(folder.exists);
  EXPECT_TRUE(folder.isDirectory);

  // The folder on the way is missing too; this is still reported as "does not exist" and not
  // thrown.
  const FileInfo missing = GetInfo(temp_ / L"missing\\x");
  EXPECT_FALSE(missing.exists);

  EXPECT_TRUE(IsFile(file));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_TRUE(IsDirectory(temp_.Path()));
  EXPECT_FALSE(IsFile(temp_.Path()));
  EXPECT_FALSE(IsFile(temp_ / L"missing"));
  EXPECT_FALSE(IsDirectory(temp_ / L"missing"));
}

// A true result does not prove that the folder exists, because a missing one counts as empty too.
// A subfolder counts as content even when it holds no files.
TEST_F(FileSystemTest, IsEmptyDirectory) {
  EXPECT_TRUE(IsEmptyDirectory(temp_.Path()));
  EXPECT_TRUE(IsEmptyDirectory(temp_ / L"missing"));  // cannot be listed
  CreateDirectories(temp_ / L"sub");
  EXPECT_FALSE(IsEmptyDirectory(temp_.Path()));
  EXPECT_TRUE(IsEmptyDirectory(temp_ / L"sub"));
  WriteTestFile(temp_ / L"sub\\f", "x");
  EXPECT_FALSE(IsEmptyDirectory(temp_ / L"sub"));
}

TEST_F(FileSystemTest, ListFilesGivesFullPathsOfPlainFilesOnly) {
  WriteTestFile(temp_ / L"b.txt", "b");
  WriteTestFile(temp_ / L"a.txt", "a");
  WriteTestFile(temp_ / L"sub\\inner.txt", "i");
  std::vector<std::wstring> files = ListFiles(temp_.Path());
  // Sorted first, so the test does not depend on the order in which the file system lists names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::wstring>{temp_ / L"a.txt", temp_ / L"b.txt"}));
  EXPECT_TRUE(ListFiles(temp_ / L"missing").empty());
  // A trailing separator on the folder does not double it.
  EXPECT_EQ(ListFiles(temp_ / L"sub\\"), (std::vector<std::wstring>{temp_ / L"sub\\inner.txt"}));
}

TEST_F(FileSystemTest, FreeSpaceOfFileInFolderNotYetCreated) {
  const std::int64_t here = FreeSpace(temp_.Path());
  ASSERT_GT(here, 0);
  // None of the four last parts exists, so the function has to climb to the nearest folder that
  // does and ask there.
  const std::int64_t planned = FreeSpace(temp_ / L"not\\yet\\created\\game.pak");
  // Other programs write meanwhile: equal up to a small drift.
  EXPECT_GT(planned, 0);
  // 64ll << 20 is 64 MiB of allowed drift.
  EXPECT_LT(std::abs(planned - here), 64ll << 20);
  EXPECT_FALSE(IsDirectory(temp_ / L"not"));  // nothing was created
}

TEST_F(FileSystemTest, FreeSpaceWithoutAnyExistingFolderIsMinusOne) {
  // The test needs a machine without a drive Q:. The result -1 keeps "unknown" apart from 0, a
  // full disk.
  EXPECT_EQ(FreeSpace(L"Q:\\no\\such\\drive"), -1);
  EXPECT_EQ(FreeSpace(L""), -1);
}

TEST(PathQueriesTest, ExecutableFolderAndFullPath) {
  wchar_t module[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(ExecutableFolder(), Parent(std::wstring(module, length)));

  wchar_t current[MAX_PATH];
  const DWORD currentLength = ::GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(currentLength, 0u);
  // A relative path is resolved against the current folder of the process, and the file need not
  // exist.
  EXPECT_EQ(FullPath(L"a\\b.txt"), Join(std::wstring(current, currentLength), L"a\\b.txt"));
  EXPECT_EQ(FullPath(L"C:\\x\\..\\y"), L"C:\\y");
}

// ---- Reads ----

TEST_F(FileSystemTest, ReadFileReturnsWholeFile) {
  std::string content(17u << 20, '\0');  // more than one 16 MiB read
  // The pattern makes bytes that a second read failed to fill, and so left at zero, stand out.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  WriteTestFile(temp_ / L"big.bin", content);
  EXPECT_EQ(ReadFile(temp_ / L"big.bin"), content);
  WriteTestFile(temp_ / L"empty.bin", "");
  // An empty file gives an empty string and is no error.
  EXPECT_EQ(ReadFile(temp_ / L"empty.bin"), "");
}

TEST_F(FileSystemTest, ReadFileOfMissingFileNamesOpenAndCode2) {
  const std::wstring path = temp_ / L"missing.json";
  const IoError error = CatchIoError([&] { ReadFile(path); });
  EXPECT_EQ(error.Code(), 2u);
  // The message names the step, the path and the Win32 code; 2 means that the file was not found.
  EXPECT_EQ(std::string(error.what()), "open '" + Utf8(path) + "' failed (Win32 2)");
}

TEST_F(FileSystemTest, ReadFileOverLimitThrowsFileTooLarge) {
  const std::wstring path = temp_ / L"ten.bin";
  WriteTestFile(path, "0123456789");
  // The limit is inclusive: ten bytes are refused with a limit of 9 and read with a limit of 10.
  // Code 223 is the Win32 error for a file that is too large.
  const IoError error = CatchIoError([&] { ReadFile(path, 9); });
  EXPECT_EQ(error.Code(), 223u);
  EXPECT_EQ(std::string(error.what()), "file too large: " + Utf8(path));
  EXPECT_EQ(ReadFile(path, 10), "0123456789");
}

TEST_F(FileSystemTest, ReadFileChecksSizeBeforeAllocating) {
  // A sparse 3 GiB file: reading or allocating it would take seconds and 3 GiB of
  // memory; the size check must refuse it at once.
  const std::wstring path = temp_ / L"huge.bin";
  {
    // The inner block closes the write handle before ReadFile opens the same path.
    File file = CreateForWrite(path);
    DWORD ignored = 0;
    ::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size{};
    // 3ll << 30 is 3221225472, too large for a 32-bit int, hence the ll. Moving the pointer there
    // and setting the end gives the file its size without writing data.
    size.QuadPart = 3ll << 30;
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.Get()));
  }
  // No limit is passed, so the default one has to refuse the file.
  const IoError error = CatchIoError([&] { ReadFile(path); });
  EXPECT_EQ(error.Code(), 223u);
}

TEST_F(FileSystemTest, ReadSomeAndReadAt) {
  const std::wstring path = temp_ / L"data.bin";
  WriteTestFile(path, "abcdefghij");
  const File file = OpenForRead(path);
  char buffer[4];
  // ReadSome goes on from the position of the handle and returns how many bytes it got.
  EXPECT_EQ(ReadSome(file, buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");

  char middle[3];
  ReadAt(file, 5, middle);
  EXPECT_EQ(std::string(middle, 3), "fgh");

  char tail[4];
  // ReadAt fills the whole buffer or throws: at offset 8 of 10 only two of the four bytes are
  // left.
  const IoError error = CatchIoError([&] { ReadAt(file, 8, tail); });
  EXPECT_STREQ(error.what(), "unexpected end of file");

  ReadAt(file, 10, std::span<char>());    // an empty read at the end is fine
  // The first ReadSome stopped at 4, yet the position is now at the end: ReadAt moves it as well,
  // so the two should not be mixed on one handle without care.
  EXPECT_EQ(ReadSome(file, buffer), 0u);  // at the end
}

TEST_F(FileSystemTest, PositionalReadsAndWritesLeaveEachOtherAlone) {
  const std::wstring path = temp_ / L"positional.bin";
  {
    const File file = CreateForReadWrite(path);
    // Writes the second half first, so the result is right only if both writes go by their own
    // offset and not by the position of the handle.
    WriteAt(file, 4, "efgh");
    WriteAt(file, 0, "abcd");
    EXPECT_EQ(SizeOf(file), 8u);
    char buffer[6];
    EXPECT_EQ(ReadSomeAt(file, 2, buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "cdefgh");
    // Unlike ReadAt, ReadSomeAt reports the end of the file with 0 and does not throw.
    EXPECT_EQ(ReadSomeAt(file, 8, buffer), 0u);  // at the end
  }
  EXPECT_EQ(ReadFile(path), "abcdefgh");
}

TEST_F(FileSystemTest, ReadSomeOnWriteOnlyHandleThrowsReadFailed) {
  const File file = CreateForWrite(temp_ / L"w.bin");
  char buffer[4];
  const IoError error = CatchIoError([&] { ReadSome(file, buffer); });
  // The function gets only a handle, so the message has no path in it. The code is just tested for
  // not being 0.
  EXPECT_STREQ(error.what(), "read failed");
  EXPECT_NE(error.Code(), 0u);
}

TEST_F(FileSystemTest, OpenForReadOfMissingFileThrowsOpen) {
  const std::wstring path = temp_ / L"none";
  const IoError error = CatchIoError([&] { OpenForRead(path); });
  EXPECT_EQ(std::string(error.what()), "open '" + Utf8(path) + "' failed (Win32 2)");
}

// ---- Writes ----

TEST_F(FileSystemTest, WriteFileCreatesAndTruncates) {
  const std::wstring path = temp_ / L"out.txt";
  WriteFile(path, "first content");
  // The second text is shorter than the first, so a tail of the old one would show if the file
  // were not cut.
  WriteFile(path, "second");
  EXPECT_EQ(ReadFile(path), "second");
}

TEST_F(FileSystemTest, WriteAllOnReadOnlyHandleThrowsWriteFailed) {
  WriteTestFile(temp_ / L"r.txt", "x");
  const File file = OpenForRead(temp_ / L"r.txt");
  const IoError error = CatchIoError([&] { WriteAll(file, "y"); });
  EXPECT_STREQ(error.what(), "write failed");
  EXPECT_NE(error.Code(), 0u);
}

TEST_F(FileSystemTest, CreateForWriteInMissingFolderThrowsCreate) {
  const std::wstring path = temp_ / L"missing\\out.txt";
  // CreateForWrite does not make missing folders, unlike WriteFileAtomic; code 3 means that the
  // path was not found.
  const IoError error = CatchIoError([&] { CreateForWrite(path); });
  EXPECT_EQ(error.Code(), 3u);
  EXPECT_EQ(std::string(error.what()), "create '" + Utf8(path) + "' failed (Win32 3)");
}

TEST_F(FileSystemTest, WriteFileAtomicCreatesFoldersAndReplaces) {
  const std::wstring path = temp_ / L"state\\deep\\state.json";
  // The new content goes into a .tmp file next to the target and is then moved over it, so a
  // reader of the path finds the old document or the new one.
  WriteFileAtomic(path, "{\"v\":1}");
  EXPECT_EQ(ReadFile(path), "{\"v\":1}");
  WriteFileAtomic(path, "{\"v\":2}");
  EXPECT_EQ(ReadFile(path), "{\"v\":2}");
  EXPECT_FALSE(GetInfo(path + L".tmp").exists);
}

TEST_F(FileSystemTest, WriteFileAtomicOverwritesLeftoverTemporaryFile) {
  const std::wstring path = temp_ / L"journal.json";
  // The leftover is longer than the new text; if it were not cut on reuse, its tail would end up
  // in the target.
  WriteTestFile(path + L".tmp", "half-written garbage from a crash, longer than the new one");
  WriteFileAtomic(path, "new");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_FALSE(GetInfo(path + L".tmp").exists);
}

TEST_F(FileSystemTest, WriteFileAtomicKeepsOldDocumentWhenTargetIsHeld) {
  const std::wstring path = temp_ / L"state.json";
  WriteTestFile(path, "old");
  FileHolder holder(path, HoldMode::kExclusive);
  ASSERT_TRUE(holder.Holding());
  const IoError error = CatchIoError([&] { WriteFileAtomic(path, "new"); });
  // Replacing a file held without delete sharing: access denied (5) or sharing
  // violation (32), depending on the system.
  EXPECT_TRUE(error.Code() == 5u || error.Code() == 32u) << error.Code();
  // The error comes from the move, so writing the .tmp file had already worked and the target was
  // not touched. rfind with position 0 tests for a prefix.
  EXPECT_EQ(std::string(error.what()).rfind("move '", 0), 0u);
  // While the file is held exclusively it cannot be read back.
  holder.Release();
  EXPECT_EQ(ReadFile(path), "old");
}

// ---- Folders, deletes and moves ----

TEST_F(FileSystemTest, CreateDirectoriesCreatesChainAndAcceptsExisting) {
  const std::wstring deep = temp_ / L"a\\b\\c";
  CreateDirectories(deep);
  EXPECT_TRUE(IsDirectory(deep));
  CreateDirectories(deep);  // already there
  CreateDirectories(L"");   // nothing to do
  // Forward slashes and a trailing separator are accepted as well.
  CreateDirectories(temp_ / L"x/y/");
  EXPECT_TRUE(IsDirectory(temp_ / L"x\\y"));
}

TEST_F(FileSystemTest, CreateDirectoriesUnderAFileThrows) {
  WriteTestFile(temp_ / L"file", "x");
  const std::wstring path = temp_ / L"file\\sub";
  const IoError error = CatchIoError([&] { CreateDirectories(path); });
  // The message names the full path that was asked for.
  EXPECT_EQ(std::string(error.what()).rfind("create directory '" + Utf8(path) + "'", 0), 0u);
}

TEST_F(FileSystemTest, RemoveFileForgivesMissingFileAndFolder) {
  const std::wstring path = temp_ / L"f.txt";
  WriteTestFile(path, "x");
  RemoveFile(path);
  EXPECT_FALSE(GetInfo(path).exists);
  // Deleting what is already gone counts as done, so a cleanup can be run twice.
  RemoveFile(path);                        // missing file
  RemoveFile(temp_ / L"no\\such\\f.txt");  // missing folder on the way
}

TEST_F(FileSystemTest, RemoveFileOfHeldFileThrowsDelete) {
  const std::wstring path = temp_ / L"held.bin";
  WriteTestFile(path, "x");
  FileHolder holder(path, HoldMode::kExclusive);
  ASSERT_TRUE(holder.Holding());
  const IoError error = CatchIoError([&] { RemoveFile(path); });
  EXPECT_EQ(error.Code(), 32u);
  EXPECT_EQ(std::string(error.what()), "delete '" + Utf8(path) + "' failed (Win32 32)");
}

TEST_F(FileSystemTest, RemoveDirectoryRemovesOnlyEmptyFolders) {
  CreateDirectories(temp_ / L"empty");
  RemoveDirectory(temp_ / L"empty");
  EXPECT_FALSE(GetInfo(temp_ / L"empty").exists);

  WriteTestFile(temp_ / L"full\\f", "x");
  const std::wstring full = temp_ / L"full";
  const IoError error = CatchIoError([&] { RemoveDirectory(full); });
  // The Win32 constant is signed, so it is cast to the unsigned type of Code().
  EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(std::string(error.what()).rfind("remove directory '" + Utf8(full) + "'", 0), 0u);
}

TEST_F(FileSystemTest, MoveWithAndWithoutReplace) {
  const std::wstring from = temp_ / L"from.txt";
  const std::wstring to = temp_ / L"to.txt";
  WriteTestFile(from, "new");
  WriteTestFile(to, "old");

  // Without replace an existing target makes the move fail, and both files keep their content.
  const IoError error = CatchIoError([&] { Move(from, to, /*replace=*/false); });
  EXPECT_EQ(std::string(error.what()).rfind("move '" + Utf8(from) + "' failed", 0), 0u);
  EXPECT_EQ(ReadFile(to), "old");
  EXPECT_EQ(ReadFile(from), "new");

  Move(from, to, /*replace=*/true);
  EXPECT_EQ(ReadFile(to), "new");
  EXPECT_FALSE(GetInfo(from).exists);

  // With a free target name the move works without replace.
  Move(to, temp_ / L"renamed.txt", /*replace=*/false);
  EXPECT_EQ(ReadFile(temp_ / L"renamed.txt"), "new");
}

// ---- Install lock ----

TEST_F(FileSystemTest, OpenLockFromAnotherProcess) {
  const std::wstring path = temp_ / L".release\\install.lock";
  CreateDirectories(Parent(path));
  {
    FileHolder other(path, HoldMode::kLock);
    ASSERT_TRUE(other.Holding());
    // A lock held elsewhere is an expected case: OpenLock returns an empty File and does not
    // throw.
    const File second = OpenLock(path);
    EXPECT_FALSE(second) << "the lock is held by another process";
    EXPECT_EQ(other.Release(), 0u);
  }
  // Stays open to the end of the test, so the holder in the next block meets a lock that is taken.
  const File mine = OpenLock(path);
  EXPECT_TRUE(mine);
  // While this process holds it, another process cannot take it either.
  {
    FileHolder other(path, HoldMode::kLock);
    EXPECT_FALSE(other.Holding());
  }
}

TEST_F(FileSystemTest, OpenLockKeepsTheFileAndFailsOnMissingFolder) {
  const std::wstring path = temp_ / L"install.lock";
  { const File lock = OpenLock(path); }
  // Closing the handle gives the lock back while the file stays, so the mere existence of the file
  // does not mean that an update is running.
  EXPECT_TRUE(IsFile(path));  // never deleted
  const std::wstring missing = temp_ / L"missing\\install.lock";
  // A missing folder is a real error and throws, so callers can tell it from a lock that is taken.
  const IoError error = CatchIoError([&] { OpenLock(missing); });
  EXPECT_EQ(std::string(error.what()), "lock '" + Utf8(missing) + "' failed (Win32 3)");
}

TEST(FileTest, NullAndInvalidHandlesMeanNone) {
  EXPECT_FALSE(File());
  EXPECT_FALSE(File(nullptr));
  EXPECT_FALSE(File(INVALID_HANDLE_VALUE));
  // Win32 calls report failure with null or with INVALID_HANDLE_VALUE, depending on the function.
  // File turns both into one value, so a single test is enough.
  EXPECT_EQ(File(nullptr).Get(), INVALID_HANDLE_VALUE);
}

// ---- Long paths ----

TEST_F(FileSystemTest, LongPathsWorkEverywhere) {
  // Each round adds 41 characters, giving a folder of at least 300. The single names stay short,
  // as it is the whole path that passes the classic limit of 260.
  std::wstring folder = temp_.Path();
  while (folder.size() < 300) folder += L"\\" + std::wstring(40, L'd');
  const std::wstring file = folder + L"\\" + std::wstring(30, L'f') + L".json";
  ASSERT_GT(file.size(), 300u);

  WriteFileAtomic(file, "long");
  EXPECT_EQ(ReadFile(file), "long");
  EXPECT_TRUE(IsFile(file));
  EXPECT_EQ(GetInfo(file).size, 4u);
  EXPECT_EQ(ListFiles(folder), (std::vector<std::wstring>{file}));
  // The climb to an existing folder also has to get past a plain file, here the JSON file itself.
  EXPECT_GT(FreeSpace(file + L"\\not\\there"), 0);

  const std::wstring moved = folder + L"\\" + std::wstring(30, L'm') + L".json";
  Move(file, moved, false);
  EXPECT_EQ(ReadFile(moved), "long");
  {
    const File lock = OpenLock(folder + L"\\" + std::wstring(30, L'l') + L".lock");
    EXPECT_TRUE(lock);
  }
  RemoveFile(moved);
  EXPECT_FALSE(GetInfo(moved).exists);

  WriteTestFile(moved, "again");
  // The top folder has a short path itself; the long paths come up only while the tree below it is
  // removed.
  const std::wstring top = temp_ / std::wstring(40, L'd');
  RemoveTree(top);
  EXPECT_FALSE(GetInfo(top).exists);
}

// ---- Tree removal ----

TEST_F(FileSystemTest, RemoveTreeRemovesReadOnlyFilesAndNestedFolders) {
  const std::wstring root = temp_ / L"tree";
  WriteTestFile(root + L"\\a.txt", "a");
  WriteTestFile(root + L"\\sub\\b.txt", "b");
  WriteTestFile(root + L"\\sub\\deeper\\c.txt", "c");
  CreateDirectories(root + L"\\emptyfolder");
  // Windows refuses to delete a read-only file, so RemoveTree has to clear the attribute first.
  ASSERT_TRUE(::SetFileAttributesW((root + L"\\sub\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  RemoveTree(root);
  EXPECT_FALSE(GetInfo(root).exists);
}

TEST_F(FileSystemTest, RemoveTreeIgnoresMissingPathsAndFiles) {
  RemoveTree(temp_ / L"missing");
  WriteTestFile(temp_ / L"file.txt", "x");
  RemoveTree(temp_ / L"file.txt");  // not a directory: left alone
  EXPECT_TRUE(IsFile(temp_ / L"file.txt"));
}

TEST_F(FileSystemTest, RemoveTreeKeepsGoingPastAHeldFile) {
  const std::wstring root = temp_ / L"tree";
  WriteTestFile(root + L"\\held.bin", "h");
  WriteTestFile(root + L"\\free.bin", "f");
  FileHolder holder(root + L"\\held.bin", HoldMode::kExclusive);
  ASSERT_TRUE(holder.Holding());
  // Removal goes as far as it can and keeps quiet about the rest, so a caller that needs the
  // folder gone has to look for itself afterwards.
  RemoveTree(root);  // must not throw
  EXPECT_FALSE(GetInfo(root + L"\\free.bin").exists);
  EXPECT_TRUE(GetInfo(root + L"\\held.bin").exists);
}

}  // namespace
}  // namespace dl::fs
