/*
 * Checks ini files on disk: LoadIni reads a path into an IniDocument, SetIniValue edits it, and
 * SaveIni writes it back by way of a temporary file that takes the place of the old one. The tests
 * compare raw bytes with expectations built by hand, so a mistake shared by loading and saving
 * would still show. The failure tests block one step, by holding a file open or choosing an
 * unusable path, and then check that the old file is intact. Listing the folder afterwards shows
 * whether a temporary file stayed behind.
 */
#include <windows.h>

#include "gamesettings/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "fs/io_error.h"
#include "gamesettings/sample_ini_files.h"
#include "support/temp_folder.h"

namespace dl::gamesettings {
namespace {

using testing::AsciiToUtf16;
using testing::kGameIni;
using testing::kGameUserSettings;
using testing::WriteTestFile;

constexpr std::wstring_view kMain = L"/Script/DuskmereAuth.DuskmereGameUserSettings";

std::string ReadBytes(const std::wstring& path) { return fs::ReadFile(path); }

// Returns the names of the entries of a folder, "." and ".." left out.
std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  // The first find call already delivers an entry, hence the do-while loop. A folder that cannot
  // be listed gives an empty result, the same as one without entries.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return names;
  do {
    // Copied at once, because the next find call overwrites the same buffer.
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find.Get(), &data));
  return names;
}

// Opens the file the way the game holds its files while it runs: others may read,
// nobody may write, rename or delete it.
UniqueFileHandle HoldOpen(const std::wstring& path) {
  // Leaving out FILE_SHARE_WRITE and FILE_SHARE_DELETE makes later opens for those accesses fail
  // until this handle is closed, so the caller has to keep the returned handle alive.
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(file) << ::GetLastError();
  return file;
}

// The tests count on temp_ holding nothing but what they put there, since they compare the
// complete list of its entries.
class IniFileTest : public testing::TempFolderTest {};

// ---------------------------------------------------------------------------
// Loading

TEST_F(IniFileTest, MissingFileIsANewEmptyDocument) {
  // A missing file, a missing parent folder and a path that names a folder all count as "no file
  // yet" and give the defaults instead of an error.
  for (const std::wstring& path :
       {temp_ / L"missing.ini", temp_ / L"no\\such\\folder.ini", temp_.Path()}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    const IniDocument document = LoadIni(path);
    EXPECT_TRUE(document.lines.empty());
    EXPECT_EQ(document.encoding, IniEncoding::Utf8);
    EXPECT_EQ(document.prefix, "");
    EXPECT_EQ(document.lineEnding, L"\r\n");
  }
}

TEST_F(IniFileTest, UnreadableFileThrows) {
  const std::wstring path = temp_ / L"locked.ini";
  WriteTestFile(path, kGameIni);
  // Share mode 0 makes any second open fail while this handle lives. An existing file that cannot
  // be read must throw: taken for a missing one, it would load as empty and the next save would
  // drop its content.
  UniqueFileHandle exclusive(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive);
  EXPECT_THROW(LoadIni(path), fs::IoError);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(IniFileTest, RoundTripsOfRealFilesChangeOnlyTheSetLine) {
  std::string lf(kGameUserSettings);
  std::erase(lf, '\r');
  struct Case {
    const char* name;
    std::string before;
    // Both are in the encoding of the file, because the search and replacement below work on raw
    // bytes.
    std::string line, replacement;
  } cases[] = {
      {"utf-8 crlf", std::string(kGameUserSettings), "MasterVolume=0.800000\r\n",
       "MasterVolume=0.350000\r\n"},
      {"utf-8 with mark", "\xEF\xBB\xBF" + std::string(kGameUserSettings),
       "MasterVolume=0.800000\r\n", "MasterVolume=0.350000\r\n"},
      {"utf-8 lf", lf, "MasterVolume=0.800000\n", "MasterVolume=0.350000\n"},
      {"utf-16 le", "\xFF\xFE" + AsciiToUtf16(kGameUserSettings, false),
       AsciiToUtf16("MasterVolume=0.800000\r\n", false),
       AsciiToUtf16("MasterVolume=0.350000\r\n", false)},
      {"utf-16 be", "\xFE\xFF" + AsciiToUtf16(lf, true),
       AsciiToUtf16("MasterVolume=0.800000\n", true),
       AsciiToUtf16("MasterVolume=0.350000\n", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse one path, so each save has to replace a file that already exists.
    const std::wstring path = temp_ / L"GameUserSettings.ini";
    WriteTestFile(path, c.before);
    IniDocument document = LoadIni(path);
    EXPECT_TRUE(SetIniValue(document, kMain, L"MasterVolume", L"0.350000"));
    SaveIni(document, path);
    // Starting from the original bytes means that a change to the mark, an ending or another line
    // fails the comparison.
    std::string expected = c.before;
    expected.replace(expected.find(c.line), c.line.size(), c.replacement);
    EXPECT_EQ(ReadBytes(path), expected);
    // A temporary file left over by the save would appear here as a second entry.
    EXPECT_THAT(FolderEntries(temp_.Path()), ::testing::ElementsAre(L"GameUserSettings.ini"));
  }
}

TEST_F(IniFileTest, MixedEndingsAreSavedAsCrLf) {
  const std::wstring path = temp_ / L"mixed.ini";
  WriteTestFile(path, "[S]\nA=1\r\nB=2\n");
  // Saving without an edit can still alter the file, as the single CR LF turns the other two
  // endings into CR LF.
  SaveIni(LoadIni(path), path);
  EXPECT_EQ(ReadBytes(path), "[S]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniFileTest, InvalidUtf8IsSavedAsReplacementCharacters) {
  const std::wstring path = temp_ / L"latin1.ini";
  WriteTestFile(path, "[S]\r\nName=Ren\xE9\r\nA=1\r\n");
  IniDocument document = LoadIni(path);
  EXPECT_EQ(GetIniValue(document, L"S", L"Name"), L"Ren\xFFFD");
  SetIniValue(document, L"S", L"A", L"2");
  SaveIni(document, path);
  // The damage is not confined to the line that was set: the byte E9 in Name was already U+FFFD
  // after loading and is saved as EF BF BD.
  EXPECT_EQ(ReadBytes(path), "[S]\r\nName=Ren\xEF\xBF\xBD\r\nA=2\r\n");
}

TEST_F(IniFileTest, GameFileWithDuplicatesAndArrayOperations) {
  const std::wstring path = temp_ / L"Game.ini";
  WriteTestFile(path, kGameIni);
  IniDocument document = LoadIni(path);
  EXPECT_TRUE(SetIniValue(document, L"DuskmerePlatform", L"ApiBaseUrl", L"\"https://new\""));
  SaveIni(document, path);
  std::string expected(kGameIni);
  // The first occurrence loses its indentation and the blanks around its value, since a set line
  // is written in the bare key=value form.
  const std::string first = "  ApiBaseUrl   =   \"https://old.duskmere.example\"  \r\n";
  expected.replace(expected.find(first), first.size(), "ApiBaseUrl=\"https://new\"\r\n");
  // The later occurrence differs only in case, so it counts as the same key and disappears
  // together with its line ending.
  const std::string duplicate = "apibaseurl=\"https://duplicate.duskmere.example\"\r\n";
  expected.erase(expected.find(duplicate), duplicate.size());
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(IniFileTest, CreatesMissingFolders) {
  // Nothing exists below temp_ yet, so loading gives an empty document and the save has to create
  // three nested folders before it can write.
  const std::wstring path = temp_ / L"Saved\\Config\\Windows\\Game.ini";
  IniDocument document = LoadIni(path);
  SetIniValue(document, L"S", L"A", L"1");
  SaveIni(document, path);
  EXPECT_EQ(ReadBytes(path), "[S]\r\nA=1\r\n");
}

TEST_F(IniFileTest, RelativePathsAreSavedWhereTheyPoint) {
  // The current directory belongs to the whole process, so it is remembered here and restored
  // before the result is checked through an absolute path.
  wchar_t previous[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(temp_.Path().c_str()));
  IniDocument document;
  SetIniValue(document, L"S", L"A", L"1");
  SaveIni(document, L"relative.ini");
  ::SetCurrentDirectoryW(previous);
  EXPECT_EQ(ReadBytes(temp_ / L"relative.ini"), "[S]\r\nA=1\r\n");
}

TEST_F(IniFileTest, InterruptedSaveLeavesTheOldFile) {
  const std::wstring path = temp_ / L"GameUserSettings.ini";
  WriteTestFile(path, kGameUserSettings);
  IniDocument document = LoadIni(path);
  SetIniValue(document, kMain, L"MasterVolume", L"0.1");
  {
    // The game holds the file: the replacement cannot take its place.
    const UniqueFileHandle held = HoldOpen(path);
    EXPECT_THROW(SaveIni(document, path), fs::IoError);
  }
  EXPECT_EQ(ReadBytes(path), kGameUserSettings);
  // The failed save must also remove its temporary file.
  EXPECT_THAT(FolderEntries(temp_.Path()), ::testing::ElementsAre(L"GameUserSettings.ini"));
}

TEST_F(IniFileTest, TemporaryFileThatCannotBeWrittenLeavesTheOldFile) {
  // A name of 250 units is valid, its temporary twin is longer than a name may be,
  // so the folder refuses the temporary file.
  const std::wstring path = temp_ / (std::wstring(246, L'a') + L".ini");
  WriteTestFile(path, kGameIni);
  IniDocument document = LoadIni(path);
  SetIniValue(document, L"DuskmerePlatform", L"ApiBaseUrl", L"\"https://new\"");
  EXPECT_THROW(SaveIni(document, path), fs::IoError);
  EXPECT_EQ(ReadBytes(path), kGameIni);
  EXPECT_EQ(FolderEntries(temp_.Path()).size(), 1u);
}

TEST_F(IniFileTest, SaveIntoAFolderThatCannotBeCreatedThrows) {
  // A file takes the name that the path below needs for a folder, so neither "Saved" nor "Config"
  // under it can be created.
  const std::wstring blocker = temp_ / L"Saved";
  WriteTestFile(blocker, "a file where the folder should be");
  IniDocument document;
  SetIniValue(document, L"S", L"A", L"1");
  EXPECT_THROW(SaveIni(document, blocker + L"\\Config\\Game.ini"), fs::IoError);
  EXPECT_EQ(ReadBytes(blocker), "a file where the folder should be");
}

}  // namespace
}  // namespace dl::gamesettings
