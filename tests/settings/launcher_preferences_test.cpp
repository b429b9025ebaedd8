// The player's preferences document: what it holds, what a damaged one gives, where
// it lies and that saving replaces it whole.
#include "settings/launcher_preferences.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "fs/file_system.h"
#include "fs/path.h"
#include "support/temp_folder.h"

namespace dl::settings {
namespace {

using LauncherPreferencesTest = dl::testing::TempFolderTest;

TEST_F(LauncherPreferencesTest, DocumentsRoundTrip) {
  // The limits stand for no choice, a choice of zero and an ordinary value. Zero must come back as
  // a set optional holding 0: an empty one would compare unequal and fail the last check.
  for (const std::optional<std::int64_t> limit :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
        std::optional<std::int64_t>(5242880)}) {
    SCOPED_TRACE(limit ? std::to_string(*limit) : "none");
    const std::string document = SerializeLauncherPreferences({limit});
    // The match includes the blank after the colon, so it fixes the writer's spacing as well as
    // the format name.
    EXPECT_NE(document.find("\"format\": \"duskmere-launcher-preferences-v1\""), std::string::npos);
    EXPECT_EQ(ParseLauncherPreferences(document).downloadLimitBytesPerSecond, limit);
  }
}

TEST_F(LauncherPreferencesTest, BadDocumentsAreRefused) {
  // In order: no text, a cut-off object, no format, another format version, then the right format
  // with a negative, a fractional and a quoted limit. The parser throws for them, while loading a
  // damaged file gives empty preferences.
  const char* cases[] = {
      "",
      "{",
      R"({"downloadLimitBytesPerSecond":0})",
      R"({"format":"duskmere-launcher-preferences-v2","downloadLimitBytesPerSecond":0})",
      R"({"format":"duskmere-launcher-preferences-v1","downloadLimitBytesPerSecond":-1})",
      R"({"format":"duskmere-launcher-preferences-v1","downloadLimitBytesPerSecond":1.5})",
      R"({"format":"duskmere-launcher-preferences-v1","downloadLimitBytesPerSecond":"1"})",
  };
  for (const char* document : cases) {
    SCOPED_TRACE(document);
    EXPECT_THROW(ParseLauncherPreferences(document), SettingsError);
  }
}

TEST_F(LauncherPreferencesTest, PlayersChoiceWinsOverThePublishersDefault) {
  LauncherSettings settings;
  settings.downloadLimitBytesPerSecond = 4194304;
  // Empty braces mean no choice, so the default of 4194304 applies. A stored 0 is a choice and
  // must win, so the code has to ask whether the optional is set, not whether its value is
  // nonzero.
  EXPECT_EQ(EffectiveDownloadLimit(settings, {}), 4194304);
  EXPECT_EQ(EffectiveDownloadLimit(settings, {0}), 0);
  EXPECT_EQ(EffectiveDownloadLimit(settings, {1048576}), 1048576);
}

TEST_F(LauncherPreferencesTest, StoredBesideTheSignInPerInstallFolder) {
  const std::wstring install = temp_ / L"install";
  const std::wstring path = LauncherPreferencesPath(install, L"");
  EXPECT_EQ(fs::Parent(path), install + L"\\UserData\\Launcher");
  EXPECT_TRUE(path.ends_with(L".json"));
  EXPECT_EQ(LauncherPreferencesPath(install, L""), path);  // the same each time
  // Two install folders sharing one user data folder keep their own documents.
  const std::wstring shared = temp_ / L"shared";
  // Both files lie in the same folder, as the parent check below shows for one of them, so the
  // file name itself has to depend on the install folder.
  EXPECT_NE(LauncherPreferencesPath(temp_ / L"a", shared),
            LauncherPreferencesPath(temp_ / L"b", shared));
  EXPECT_EQ(fs::Parent(LauncherPreferencesPath(temp_ / L"a", shared)), shared + L"\\Launcher");
}

TEST_F(LauncherPreferencesTest, SavedAndLoaded) {
  const std::wstring path = LauncherPreferencesPath(temp_ / L"install", L"");
  // Nothing has been saved yet, and a missing file reads as no choice instead of throwing. The
  // test creates no folder on this path, so the save below has to.
  EXPECT_FALSE(LoadLauncherPreferences(path).downloadLimitBytesPerSecond);
  SaveLauncherPreferences(path, {2097152});
  EXPECT_EQ(LoadLauncherPreferences(path).downloadLimitBytesPerSecond, 2097152);
  SaveLauncherPreferences(path, {0});
  EXPECT_EQ(LoadLauncherPreferences(path).downloadLimitBytesPerSecond, 0);
  EXPECT_EQ(fs::ListFiles(fs::Parent(path)).size(), 1u) << "no temporary file left";
  // A damaged document counts as no choice; the next save replaces it.
  dl::testing::WriteTestFile(path, "{\"format\":");
  EXPECT_FALSE(LoadLauncherPreferences(path).downloadLimitBytesPerSecond);
  SaveLauncherPreferences(path, {1048576});
  EXPECT_EQ(LoadLauncherPreferences(path).downloadLimitBytesPerSecond, 1048576);
}

}  // namespace
}  // namespace dl::settings
