/*
 * Tests saving the settings and the API address to real ini files in a temporary folder. A typical
 * test writes a sample file, reads it into a record of shown values, changes a copy, saves with
 * both records, and compares the returned key names and the bytes on disk. Handles opened with
 * limited sharing reveal whether a save touched the file, because a write to a held file raises an
 * error. The last test uses this machine's display instead of files.
 */
#include <windows.h>

#include <shlobj.h>

#include "gamesettings/game_settings_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "fs/io_error.h"
#include "gamesettings/display_modes.h"
#include "gamesettings/ini_file.h"
#include "gamesettings/sample_ini_files.h"
#include "support/temp_folder.h"

namespace dl::gamesettings {
namespace {

using ::testing::ElementsAre;
using Names = std::vector<std::wstring>;
using testing::AsciiToUtf16;
using testing::ChangedLines;
using testing::kGameIni;
using testing::kGameUserSettings;
using testing::WriteTestFile;

// Holds the file the way the running game does: readable, but it cannot be
// written, replaced or deleted, so any attempt to save it fails.
UniqueFileHandle HoldOpen(const std::wstring& path) {
  // Sharing only reads makes Windows refuse later opens that ask for write or delete access. That
  // lasts only while the returned handle lives, so callers must keep it in a variable.
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(file) << ::GetLastError();
  return file;
}

class GameSettingsFilesTest : public testing::TempFolderTest {
 protected:
  // Passing the temporary folder as the user data folder keeps these tests away from the real
  // settings under LocalAppData.
  std::wstring UserSettings() const { return GameUserSettingsPath(temp_.Path()); }
};

// ---------------------------------------------------------------------------
// Paths

TEST(GameSettingsPathsTest, UnderTheUserDataFolder) {
  // The folder is given without and then with a final backslash; both must give a single
  // separator.
  EXPECT_EQ(GameUserSettingsPath(L"D:\\Duskmere\\Data"),
            L"D:\\Duskmere\\Data\\Saved\\Config\\Windows\\GameUserSettings.ini");
  EXPECT_EQ(GameIniPath(L"D:\\Duskmere\\Data\\"),
            L"D:\\Duskmere\\Data\\Saved\\Config\\Windows\\Game.ini");
}

TEST(GameSettingsPathsTest, UnderLocalAppDataByDefault) {
  UniqueCoTaskString localAppData;
  ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, localAppData.Put()), S_OK);
  const std::wstring root = std::wstring(localAppData.Get()) + L"\\DuskmereLegends";
  // An empty user data folder selects the default root.
  EXPECT_EQ(GameUserSettingsPath(L""), root + L"\\Saved\\Config\\Windows\\GameUserSettings.ini");
  EXPECT_EQ(GameIniPath(L""), root + L"\\Saved\\Config\\Windows\\Game.ini");
}

// ---------------------------------------------------------------------------
// Saving the settings record

TEST_F(GameSettingsFilesTest, MissingFileIsCreatedWithOnlyTheChangedKeys) {
  EXPECT_EQ(ReadGameSettings(LoadIni(UserSettings())), GameSettings{});
  GameSettings chosen;
  chosen.windowMode = 2;
  // The result lists the keys written, in order. The one changed field sets two window keys, and
  // Version is written along with them.
  EXPECT_EQ(SaveGameSettings(UserSettings(), GameSettings{}, chosen),
            (Names{L"FullscreenMode", L"LastConfirmedFullscreenMode", L"Version"}));
  EXPECT_EQ(fs::ReadFile(UserSettings()),
            "[/Script/DuskmereAuth.DuskmereGameUserSettings]\r\n"
            "FullscreenMode=2\r\n"
            "LastConfirmedFullscreenMode=2\r\n"
            "Version=5\r\n");
}

TEST_F(GameSettingsFilesTest, NothingChangedDoesNotTouchTheFile) {
  EXPECT_EQ(SaveGameSettings(UserSettings(), GameSettings{}, GameSettings{}), Names{});
  EXPECT_FALSE(fs::IsFile(UserSettings()));

  WriteTestFile(UserSettings(), kGameUserSettings);
  const GameSettings shown = ReadGameSettings(LoadIni(UserSettings()));
  // A write to the held file would throw, so the empty result shows that an unchanged record leads
  // to no save.
  const UniqueFileHandle held = HoldOpen(UserSettings());
  EXPECT_EQ(SaveGameSettings(UserSettings(), shown, shown), Names{});
}

TEST_F(GameSettingsFilesTest, OnlyTheChangedKeysChangeByteForByte) {
  struct Case {
    const char* name;
    std::string before;
  } cases[] = {
      {"utf-8 crlf", std::string(kGameUserSettings)},
      {"utf-16 le with mark", "\xFF\xFE" + AsciiToUtf16(kGameUserSettings, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTestFile(UserSettings(), c.before);
    const GameSettings shown = ReadGameSettings(LoadIni(UserSettings()));
    GameSettings chosen = shown;
    chosen.masterVolume = 0.35;
    chosen.frameRateLimit = 0;
    // Version is reported although the sample already says 5, so it needs no replacement in the
    // expected bytes below.
    EXPECT_EQ(SaveGameSettings(UserSettings(), shown, chosen),
              (Names{L"FrameRateLimit", L"MasterVolume", L"Version"}));
    std::string expected = c.before;
    const bool wide = c.before[0] == '\xFF';
    // Search text and replacement must be in the file's own encoding: in UTF-16 each ASCII
    // character takes two bytes, so plain text would not be found.
    const auto encode = [&](std::string_view text) {
      return wide ? AsciiToUtf16(text, false) : std::string(text);
    };
    for (const auto& [from, to] :
         {std::pair{"FrameRateLimit=144.000000", "FrameRateLimit=0.000000"},
          std::pair{"MasterVolume=0.800000", "MasterVolume=0.350000"}}) {
      const std::string encodedFrom = encode(from);
      expected.replace(expected.find(encodedFrom), encodedFrom.size(), encode(to));
    }
    EXPECT_EQ(fs::ReadFile(UserSettings()), expected);
  }
}

TEST_F(GameSettingsFilesTest, KeysTheGameChangedMeanwhileSurvive) {
  WriteTestFile(UserSettings(), kGameUserSettings);
  const GameSettings shown = ReadGameSettings(LoadIni(UserSettings()));
  // While the dialog is open the game switches to fullscreen and 4K.
  std::string byGame(kGameUserSettings);
  // 16 and 20 are the lengths of the searched texts. The search takes the first match, so
  // `LastConfirmedFullscreenMode`, which comes later in the sample, keeps its value.
  byGame.replace(byGame.find("FullscreenMode=1"), 16, "FullscreenMode=0");
  byGame.replace(byGame.find("ResolutionSizeX=2560"), 20, "ResolutionSizeX=3840");
  WriteTestFile(UserSettings(), byGame);

  GameSettings chosen = shown;
  chosen.brightness = 1.3;
  // Fields are compared with the record that was shown, not with the file, so the game's new
  // window mode and width do not count as changes and are not put back.
  EXPECT_EQ(SaveGameSettings(UserSettings(), shown, chosen), (Names{L"Brightness", L"Version"}));
  EXPECT_THAT(ChangedLines(byGame, fs::ReadFile(UserSettings())),
              ElementsAre("27: Brightness=1.300000"));
}

TEST_F(GameSettingsFilesTest, BadValuesAndWriteErrorsLeaveTheFile) {
  WriteTestFile(UserSettings(), kGameUserSettings);
  const GameSettings shown = ReadGameSettings(LoadIni(UserSettings()));
  GameSettings chosen = shown;
  // The width stays 2560, and a resolution with only one zero is refused.
  chosen.resolutionY = 0;
  EXPECT_THROW(SaveGameSettings(UserSettings(), shown, chosen), std::out_of_range);
  EXPECT_EQ(fs::ReadFile(UserSettings()), kGameUserSettings);

  // Starts again from the shown values, else the bad height would throw first and the write would
  // not be tried.
  chosen = shown;
  chosen.vsync = !shown.vsync;
  {
    const UniqueFileHandle held = HoldOpen(UserSettings());
    EXPECT_THROW(SaveGameSettings(UserSettings(), shown, chosen), fs::IoError);
  }
  EXPECT_EQ(fs::ReadFile(UserSettings()), kGameUserSettings);
}

// ---------------------------------------------------------------------------
// The API address in Game.ini

TEST_F(GameSettingsFilesTest, ApiAddressIsWrittenInQuotesOnce) {
  const std::wstring path = GameIniPath(temp_.Path());
  EXPECT_TRUE(SetGameApiAddress(path, L"https://api.duskmere.example"));
  EXPECT_EQ(fs::ReadFile(path),
            "[DuskmerePlatform]\r\nApiBaseUrl=\"https://api.duskmere.example\"\r\n");
  // The second time nothing is saved: the held file would refuse it.
  const UniqueFileHandle held = HoldOpen(path);
  EXPECT_FALSE(SetGameApiAddress(path, L"https://api.duskmere.example"));
}

TEST_F(GameSettingsFilesTest, ApiAddressReplacesTheGamesLinesAndKeepsTheRest) {
  const std::wstring path = GameIniPath(temp_.Path());
  WriteTestFile(path, kGameIni);
  EXPECT_TRUE(SetGameApiAddress(path, L"https://eu.duskmere.example/"));
  std::string expected(kGameIni);
  // The spaced line is the one rewritten in the plain form. The line with the key in lower case
  // counts as the same key and is removed, so one address remains.
  const std::string first = "  ApiBaseUrl   =   \"https://old.duskmere.example\"  \r\n";
  expected.replace(expected.find(first), first.size(),
                   "ApiBaseUrl=\"https://eu.duskmere.example/\"\r\n");
  const std::string duplicate = "apibaseurl=\"https://duplicate.duskmere.example\"\r\n";
  expected.erase(expected.find(duplicate), duplicate.size());
  EXPECT_EQ(fs::ReadFile(path), expected);
}

TEST_F(GameSettingsFilesTest, UnusableApiAddressIsRefusedBeforeTheFileIsRead) {
  const std::wstring path = GameIniPath(temp_.Path());
  WriteTestFile(path, kGameIni);
  // Not even readable: the address must be refused before any file access.
  UniqueFileHandle exclusive(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive);
  for (const wchar_t* address : {L"", L" \t", L"https://a\"b", L"https://a\r\n[X]"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(address)));
    try {
      // An attempt to read the held file would fail with another error type, which the handler
      // below does not catch.
      SetGameApiAddress(path, address);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "invalid API address");
    }
  }
  // With no sharing at all, the handle would also block the read below.
  exclusive.Reset();
  EXPECT_EQ(fs::ReadFile(path), kGameIni);
}

// ---------------------------------------------------------------------------
// The display's resolutions

TEST(ResolutionChoicesOfThisDisplayTest, FitTheDesktop) {
  const Resolution desktop = DesktopResolution();
  // The empty third argument means no configured size; such a size may exceed the desktop and
  // would break the checks below.
  const std::vector<Resolution> choices = ResolutionChoices(DisplayModes(), desktop, {});
  ASSERT_FALSE(choices.empty());
  EXPECT_TRUE(std::is_sorted(choices.begin(), choices.end()));
  // In a sorted list equal entries are neighbours, so this finds duplicates.
  EXPECT_EQ(std::adjacent_find(choices.begin(), choices.end()), choices.end());
  for (const Resolution& choice : choices) {
    EXPECT_LE(choice.width, desktop.width);
    EXPECT_LE(choice.height, desktop.height);
  }
}

}  // namespace
}  // namespace dl::gamesettings
