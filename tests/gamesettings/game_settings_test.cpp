/*
 * Tests the settings logic in memory: ini text is parsed into a document, read into a GameSettings
 * record, changed through ApplyGameSettings and serialized again. ApplyGameSettings gets an old
 * and a new record and writes the fields that differ, so these tests compare two results: the key
 * names it returns and the lines whose text really changed. Documents come either from the sample
 * file, to check that other lines survive, or from a few lines, so that the defaults show.
 */
#include "gamesettings/game_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamesettings/ini_values.h"
#include "gamesettings/sample_ini_files.h"

namespace dl::gamesettings {
namespace {

using ::testing::ElementsAre;
using Names = std::vector<std::wstring>;
using testing::ChangedLines;
using testing::kGameUserSettings;

// Returns the sample user settings file with one line replaced.
std::string SampleWith(std::string_view line, std::string_view replacement) {
  std::string text(kGameUserSettings);
  // The line break is part of the search, so a longer value such as `Version=50` does not match.
  // It is not part of what gets replaced.
  const std::size_t at = text.find(std::string(line) + "\r\n");
  EXPECT_NE(at, std::string::npos) << line;
  text.replace(at, line.size(), replacement);
  return text;
}

// Returns a user settings file of version 5 holding only the given main lines.
IniDocument MainFile(std::initializer_list<std::wstring> lines) {
  // The reader takes main-section values only from a version 5 file; without that line each row
  // under test would read as the defaults.
  IniDocument document;
  document.lines.emplace_back(L"[" + std::wstring(kMainSection) + L"]");
  document.lines.emplace_back(L"Version=5");
  document.lines.insert(document.lines.end(), lines);
  return document;
}

// Builds a file whose quality values match kScalabilityKeys by position; an empty value leaves
// that key out. The section header is written even with no values. `version5` false drops the
// version line, and an empty `firstLaunchDone` drops the detection line.
IniDocument ScalabilityFile(const std::vector<std::wstring>& values, bool version5 = true,
                            std::wstring_view firstLaunchDone = L"") {
  IniDocument document;
  document.lines.emplace_back(L"[" + std::wstring(kMainSection) + L"]");
  if (version5) document.lines.emplace_back(L"Version=5");
  if (!firstLaunchDone.empty()) {
    document.lines.push_back(L"bFirstLaunchDetectionDone=" + std::wstring(firstLaunchDone));
  }
  document.lines.emplace_back(L"[ScalabilityGroups]");
  for (std::size_t i = 0; i < values.size() && i < kScalabilityKeys.size(); ++i) {
    if (!values[i].empty())
      document.lines.push_back(std::wstring(kScalabilityKeys[i]) + L"=" + values[i]);
  }
  return document;
}

// Gives each key `value`, except positions 3 and 4, the shadow and global illumination keys, which
// get `lighting`. The lowest preset needs this: it has 1 there and 0 elsewhere.
std::vector<std::wstring> Uniform(std::wstring_view value, std::wstring_view lighting) {
  std::vector<std::wstring> values(kScalabilityKeys.size(), std::wstring(value));
  values[3] = values[4] = std::wstring(lighting);
  return values;
}

// ---------------------------------------------------------------------------
// Typed readers

TEST(IniValuesTest, Bool) {
  // Words match in any letter case, digits only as exactly `0` or `1`. Missing, empty and unknown
  // text give no value instead of false, so that a reader can fall back to its default:
  // `bUseVSync=maybe` reads as true.
  struct Case {
    std::optional<std::wstring> text;
    std::optional<bool> value;
  } cases[] = {
      {L"True", true},
      {L"true", true},
      {L"TRUE", true},
      {L"1", true},
      {L"False", false},
      {L"fAlSe", false},
      {L"0", false},
      {std::nullopt, std::nullopt},
      {L"", std::nullopt},
      {L"yes", std::nullopt},
      {L"01", std::nullopt},
      {L"2", std::nullopt},
      {L"Truee", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ReadIniBool(c.text), c.value);
  }
}

TEST(IniValuesTest, IntegerAndNumber) {
  // The lowest 32-bit value still fits; 2147483648 is one above the highest and gives no value
  // rather than wrapping round. A decimal point rules out an integer even when the fraction is
  // zero, and a comma is no decimal sign.
  EXPECT_EQ(ReadIniInteger(L"-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ReadIniInteger(L"2147483648"), std::nullopt);
  EXPECT_EQ(ReadIniInteger(L"5.0"), std::nullopt);
  EXPECT_EQ(ReadIniInteger(std::nullopt), std::nullopt);
  EXPECT_EQ(ReadIniNumber(L"144.000000"), 144.0);
  EXPECT_EQ(ReadIniNumber(L"1,5"), std::nullopt);
  EXPECT_EQ(ReadIniNumber(std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------------------
// Reading

TEST(ReadGameSettingsTest, ReadsTheGamesFile) {
  const GameSettings settings = ReadGameSettings(ParseIni(kGameUserSettings));
  EXPECT_EQ(settings.windowMode, 1);
  EXPECT_EQ(settings.resolutionX, 2560);
  EXPECT_EQ(settings.resolutionY, 1440);
  EXPECT_FALSE(settings.vsync);
  EXPECT_EQ(settings.frameRateLimit, 144);
  EXPECT_EQ(settings.qualityPreset, 3);
  EXPECT_DOUBLE_EQ(settings.brightness, 1.1);
  EXPECT_DOUBLE_EQ(settings.masterVolume, 0.8);
}

TEST(ReadGameSettingsTest, OtherVersionsShowTheDefaultsAndTheDetectedPreset) {
  // The preset is found from the scalability section even when the version is not 5, so it is the
  // one field here that differs from the defaults.
  GameSettings expected;
  expected.qualityPreset = 3;
  for (const char* version : {"Version=4", "Version=6", "Version=five", "; Version=5"}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(ReadGameSettings(ParseIni(SampleWith("Version=5", version))), expected);
  }
}

TEST(ReadGameSettingsTest, MissingFileGivesTheDefaults) {
  EXPECT_EQ(ReadGameSettings(IniDocument{}), GameSettings{});
  EXPECT_EQ(GameSettings{}.qualityPreset, 0);
}

TEST(ReadGameSettingsTest, OneValueAtATime) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The rest of each record is left at its defaults, so a row also shows that one line changes one
  // field. Unusable text falls back to the default, such as 60 for the limit. For the frame rate
  // limit, brightness and volume, a finite number out of range moves to the nearest limit instead.
  struct Case {
    std::wstring line;
    // Halves in the frame rate go to the even neighbour: 59.5 and 60.5 both give 60, while 61.5
    // gives 62. `1e12` stops at the largest 32-bit value instead of overflowing. Infinity is not
    // clamped like a large number: brightness `-Infinity` gives 1.0, not the lower limit 0.5.
    GameSettings expected;
  } cases[] = {
      {L"FullscreenMode=0", {.windowMode = 0}},
      {L"FullscreenMode=2", {.windowMode = 2}},
      {L"FullscreenMode=7", {.windowMode = 1}},
      {L"FullscreenMode=-1", {.windowMode = 1}},
      {L"FullscreenMode=window", {.windowMode = 1}},
      {L"ResolutionSizeX=1920", {.resolutionX = 1920}},
      {L"ResolutionSizeY=1080", {.resolutionY = 1080}},
      {L"ResolutionSizeX=-1920", {.resolutionX = 0}},
      {L"ResolutionSizeX=1920.5", {.resolutionX = 0}},
      {L"FrameRateLimit=59.5", {.frameRateLimit = 60}},
      {L"FrameRateLimit=60.5", {.frameRateLimit = 60}},
      {L"FrameRateLimit=61.5", {.frameRateLimit = 62}},
      {L"FrameRateLimit=0.5", {.frameRateLimit = 0}},
      {L"FrameRateLimit=1.5", {.frameRateLimit = 2}},
      {L"FrameRateLimit=143.7", {.frameRateLimit = 144}},
      {L"FrameRateLimit=0.000000", {.frameRateLimit = 0}},
      {L"FrameRateLimit=-30", {.frameRateLimit = 0}},
      {L"FrameRateLimit=1e12", {.frameRateLimit = kMax}},
      {L"FrameRateLimit=NaN", {.frameRateLimit = 60}},
      {L"FrameRateLimit=Infinity", {.frameRateLimit = 60}},
      {L"FrameRateLimit=fast", {.frameRateLimit = 60}},
      {L"bUseVSync=False", {.vsync = false}},
      {L"bUseVSync=0", {.vsync = false}},
      {L"bUseVSync=maybe", {.vsync = true}},
      {L"Brightness=3", {.brightness = 1.5}},
      {L"Brightness=0.1", {.brightness = 0.5}},
      {L"Brightness=0.75", {.brightness = 0.75}},
      {L"Brightness=-Infinity", {.brightness = 1.0}},
      {L"MasterVolume=-1", {.masterVolume = 0.0}},
      {L"MasterVolume=2", {.masterVolume = 1.0}},
      {L"MasterVolume=0.35", {.masterVolume = 0.35}},
      {L"MasterVolume=NaN", {.masterVolume = 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(ReadGameSettings(MainFile({c.line})), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Quality presets

TEST(PresetValuesTest, Table) {
  // A preset sets each value to its own number less one, so 3 gives 2 throughout. Preset 1 is the
  // exception: its fourth and fifth values are 1, not 0.
  EXPECT_THAT(PresetValues(1), ElementsAre(0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(PresetValues(2), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_THAT(PresetValues(3), ElementsAre(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2));
  EXPECT_THAT(PresetValues(5), ElementsAre(4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4));
  // 0 and 6 are legal in a settings record but stand for no fixed set of values, so asking for
  // their table throws as well.
  for (std::int32_t preset : {0, 6, -1, 7}) {
    SCOPED_TRACE(preset);
    EXPECT_THROW(PresetValues(preset), std::out_of_range);
  }
}

TEST(DetectQualityPresetTest, Cases) {
  std::vector<std::wstring> oneMissing = Uniform(L"2", L"2");
  oneMissing[7].clear();
  std::vector<std::wstring> oneOff = Uniform(L"2", L"2");
  oneOff[10] = L"3";
  // Detection gives 1 to 5 when all values match, 0 when no key is present and 6 for other
  // mixtures. A detection flag of False gives 0 even over a full set of matching values, but only
  // in a version 5 file; an unreadable flag such as `no` is ignored.
  struct Case {
    const char* name;
    IniDocument document;
    std::int32_t preset;
  } cases[] = {
      {"no scalability keys", ScalabilityFile({}), 0},
      {"low", ScalabilityFile(Uniform(L"0", L"1")), 1},
      {"medium", ScalabilityFile(Uniform(L"1", L"1")), 2},
      {"high", ScalabilityFile(Uniform(L"2", L"2")), 3},
      {"epic", ScalabilityFile(Uniform(L"3", L"3")), 4},
      {"cinematic", ScalabilityFile(Uniform(L"4", L"4")), 5},
      {"all zero is no preset", ScalabilityFile(Uniform(L"0", L"0")), 6},
      {"one key missing", ScalabilityFile(oneMissing), 6},
      {"one key off", ScalabilityFile(oneOff), 6},
      {"not an integer", ScalabilityFile(Uniform(L"2.0", L"2")), 6},
      {"first launch detection pending", ScalabilityFile(Uniform(L"2", L"2"), true, L"False"), 0},
      {"detection pending needs version 5", ScalabilityFile(Uniform(L"2", L"2"), false, L"False"),
       3},
      {"detection done", ScalabilityFile(Uniform(L"2", L"2"), true, L"True"), 3},
      {"detection unreadable", ScalabilityFile(Uniform(L"2", L"2"), true, L"no"), 3},
      {"the game's file", ParseIni(kGameUserSettings), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectQualityPreset(c.document), c.preset);
  }
}

TEST(DetectQualityPresetTest, KeysOutsideTheirSectionDoNotCount) {
  std::vector<std::wstring> values = Uniform(L"2", L"2");
  values[3].clear();
  IniDocument document = ScalabilityFile(values);
  // The missing key is supplied under another section with the right value, so only a lookup that
  // ignores sections would find preset 3.
  document.lines.insert(document.lines.end(), {L"[Other]", L"sg.ShadowQuality=2"});
  EXPECT_EQ(DetectQualityPreset(document), 6);

  document = ScalabilityFile(Uniform(L"2", L"2"));
  // Index 2 is the section header, after the main header and the version line. Section names are
  // matched by exact case, so the changed header hides all the keys and the result is 0, not 6.
  document.lines[2] = L"[scalabilitygroups]";
  EXPECT_EQ(DetectQualityPreset(document), 0);
}

// ---------------------------------------------------------------------------
// Validation

TEST(ApplyGameSettingsTest, RefusesBadValuesBeforeWritingAnything) {
  // Ordered comparisons with NaN are false, so a check written as two out-of-range tests would let
  // it through; hence its own rows for brightness and volume.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The message names the first bad field: window mode is checked before resolution, and volume
  // before preset. Once a resolution is given, both sizes must be from 1 to 16384. A frame rate
  // limit is 0 or 30 to 480, so 1 and 29 are refused.
  struct Case {
    GameSettings chosen;
    const char* message;
  } cases[] = {
      {{.windowMode = 3}, "window mode"},
      {{.windowMode = -1}, "window mode"},
      {{.windowMode = 3, .resolutionX = 1920}, "window mode"},
      {{.resolutionX = 1920, .resolutionY = 0}, "resolution"},
      {{.resolutionX = 0, .resolutionY = 1080}, "resolution"},
      {{.resolutionX = 16385, .resolutionY = 1080}, "resolution"},
      {{.resolutionX = 1920, .resolutionY = 16385}, "resolution"},
      {{.resolutionX = -1920, .resolutionY = 1080}, "resolution"},
      {{.frameRateLimit = 25}, "frame rate limit"},
      {{.frameRateLimit = 1}, "frame rate limit"},
      {{.frameRateLimit = 29}, "frame rate limit"},
      {{.frameRateLimit = 481}, "frame rate limit"},
      {{.frameRateLimit = -60}, "frame rate limit"},
      {{.brightness = 0.49}, "brightness"},
      {{.brightness = 1.51}, "brightness"},
      {{.brightness = kNaN}, "brightness"},
      {{.masterVolume = -0.01}, "master volume"},
      {{.masterVolume = 1.01}, "master volume"},
      {{.masterVolume = kNaN}, "master volume"},
      {{.qualityPreset = 9, .masterVolume = kNaN}, "master volume"},
      // Caught before the volume above is written.
      {{.qualityPreset = 7, .masterVolume = 0.5}, "preset"},
      {{.qualityPreset = -1}, "preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    IniDocument document = ParseIni(kGameUserSettings);
    try {
      ApplyGameSettings(document, GameSettings{}, c.chosen);
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(SerializeIni(document), kGameUserSettings);
  }
}

TEST(ApplyGameSettingsTest, AcceptsTheLimits) {
  // The ends of each range belong to it. Both sizes 0 is allowed, unlike a single zero, and so is
  // preset 6, which has no values of its own.
  const GameSettings accepted[] = {
      {.windowMode = 0},
      {.windowMode = 2},
      {.resolutionX = 0, .resolutionY = 0},
      {.resolutionX = 16384, .resolutionY = 16384},
      {.resolutionX = 1, .resolutionY = 1},
      {.frameRateLimit = 0},
      {.frameRateLimit = 30},
      {.frameRateLimit = 480},
      {.brightness = 0.5},
      {.brightness = 1.5},
      {.masterVolume = 0.0},
      {.masterVolume = 1.0},
      {.qualityPreset = 6},
  };
  for (const GameSettings& chosen : accepted) {
    IniDocument document;
    EXPECT_NO_THROW(ApplyGameSettings(document, GameSettings{}, chosen));
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(ApplyGameSettingsTest, OnlyTheVolumeChanged) {
  IniDocument document = ParseIni(kGameUserSettings);
  const GameSettings old = ReadGameSettings(document);
  GameSettings chosen = old;
  chosen.masterVolume = 0.35;
  // The names tell which keys were set, not which lines changed: Version is in the list although
  // the sample already holds 5, and the line comparison does not show it.
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), (Names{L"MasterVolume", L"Version"}));
  EXPECT_THAT(ChangedLines(kGameUserSettings, SerializeIni(document)),
              ElementsAre("28: MasterVolume=0.350000"));

  // With version 4 the same save also raises the version line to 5; otherwise the reader would
  // show the default volume instead of the saved one.
  const std::string version4 = SampleWith("Version=5", "Version=4");
  document = ParseIni(version4);
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), (Names{L"MasterVolume", L"Version"}));
  EXPECT_THAT(ChangedLines(version4, SerializeIni(document)),
              ElementsAre("12: Version=5", "28: MasterVolume=0.350000"));
}

TEST(ApplyGameSettingsTest, NothingChangedWritesNothing) {
  IniDocument document = ParseIni(kGameUserSettings);
  const GameSettings old = ReadGameSettings(document);
  GameSettings chosen = old;
  // Brightness becomes 1.1000005 and volume 0.7999995, half a unit of the sixth decimal away, and
  // such a small difference counts as no change.
  chosen.brightness += 5e-7;
  chosen.masterVolume -= 5e-7;
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), Names{});
  EXPECT_EQ(SerializeIni(document), kGameUserSettings);
}

TEST(ApplyGameSettingsTest, EveryFieldInOrder) {
  IniDocument document = ParseIni(kGameUserSettings);
  const GameSettings old = ReadGameSettings(document);
  const GameSettings chosen = {.windowMode = 0,
                               .resolutionX = 1920,
                               .resolutionY = 1080,
                               .vsync = true,
                               .frameRateLimit = 0,
                               .qualityPreset = 1,
                               .brightness = 0.9,
                               .masterVolume = 0.25};
  // Names come in the order of writing, not the order in the file: `sg.PostProcessQuality` is
  // third of its group here but sixth there.
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), (Names{L"FullscreenMode",
                                                             L"LastConfirmedFullscreenMode",
                                                             L"ResolutionSizeX",
                                                             L"ResolutionSizeY",
                                                             L"LastUserConfirmedResolutionSizeX",
                                                             L"LastUserConfirmedResolutionSizeY",
                                                             L"bUseVSync",
                                                             L"FrameRateLimit",
                                                             L"Brightness",
                                                             L"MasterVolume",
                                                             L"sg.ViewDistanceQuality",
                                                             L"sg.AntiAliasingQuality",
                                                             L"sg.PostProcessQuality",
                                                             L"sg.ShadowQuality",
                                                             L"sg.GlobalIlluminationQuality",
                                                             L"sg.ReflectionQuality",
                                                             L"sg.TextureQuality",
                                                             L"sg.EffectsQuality",
                                                             L"sg.FoliageQuality",
                                                             L"sg.ShadingQuality",
                                                             L"sg.LandscapeQuality",
                                                             L"bFirstLaunchDetectionDone",
                                                             L"Version"}));
  EXPECT_THAT(
      ChangedLines(kGameUserSettings, SerializeIni(document)),
      ElementsAre(
          "1: bUseVSync=True", "3: ResolutionSizeX=1920", "4: ResolutionSizeY=1080",
          "5: LastUserConfirmedResolutionSizeX=1920", "6: LastUserConfirmedResolutionSizeY=1080",
          "9: FullscreenMode=0", "10: LastConfirmedFullscreenMode=0", "15: FrameRateLimit=0.000000",
          "27: Brightness=0.900000", "28: MasterVolume=0.250000", "32: sg.ViewDistanceQuality=0",
          "33: sg.AntiAliasingQuality=0", "34: sg.ShadowQuality=1",
          "35: sg.GlobalIlluminationQuality=1", "36: sg.ReflectionQuality=0",
          "37: sg.PostProcessQuality=0", "38: sg.TextureQuality=0", "39: sg.EffectsQuality=0",
          "40: sg.FoliageQuality=0", "41: sg.ShadingQuality=0", "42: sg.LandscapeQuality=0"));
  EXPECT_EQ(ReadGameSettings(document), chosen);
}

TEST(ApplyGameSettingsTest, ResolutionOfZeroWritesNoResolutionKeys) {
  IniDocument document = ParseIni(kGameUserSettings);
  const GameSettings old = ReadGameSettings(document);
  GameSettings chosen = old;
  // 0 by 0 means that no resolution is chosen, so it writes nothing although it differs from 2560
  // x 1440.
  chosen.resolutionX = chosen.resolutionY = 0;
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), Names{});
  // Only the height changes, yet all four keys are written: width and height, with their confirmed
  // copies, are handled as a pair.
  chosen.resolutionX = 2560;
  chosen.resolutionY = 1080;
  EXPECT_EQ(ApplyGameSettings(document, old, chosen),
            (Names{L"ResolutionSizeX", L"ResolutionSizeY", L"LastUserConfirmedResolutionSizeX",
                   L"LastUserConfirmedResolutionSizeY", L"Version"}));
}

TEST(ApplyGameSettingsTest, Presets) {
  // Going to 6 writes nothing, as it has no values to set. Going to 0 sets the detection flag to
  // False and leaves the quality lines alone. Going from 0 to 3 sets all the quality keys, but the
  // sample already holds those values, so no line changes.
  struct Case {
    std::int32_t from, to;
    Names written;
    std::vector<std::string> changed;
  } cases[] = {
      {3, 6, {}, {}},
      {3, 3, {}, {}},
      {6, 0, {L"bFirstLaunchDetectionDone", L"Version"}, {"26: bFirstLaunchDetectionDone=False"}},
      {0,
       3,
       {L"sg.ViewDistanceQuality", L"sg.AntiAliasingQuality", L"sg.PostProcessQuality",
        L"sg.ShadowQuality", L"sg.GlobalIlluminationQuality", L"sg.ReflectionQuality",
        L"sg.TextureQuality", L"sg.EffectsQuality", L"sg.FoliageQuality", L"sg.ShadingQuality",
        L"sg.LandscapeQuality", L"bFirstLaunchDetectionDone", L"Version"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    IniDocument document = ParseIni(kGameUserSettings);
    GameSettings old = ReadGameSettings(document), chosen = old;
    // Overrides the preset that was read, 3, so that a row can start from a state the sample does
    // not have.
    old.qualityPreset = c.from;
    chosen.qualityPreset = c.to;
    EXPECT_EQ(ApplyGameSettings(document, old, chosen), c.written);
    EXPECT_EQ(ChangedLines(kGameUserSettings, SerializeIni(document)), c.changed);
  }
}

TEST(ApplyGameSettingsTest, KeepsWhatTheGameChangedMeanwhile) {
  const GameSettings old = ReadGameSettings(ParseIni(kGameUserSettings));
  GameSettings chosen = old;
  chosen.vsync = true;
  // The game switched to fullscreen after the dialog read the file.
  const std::string now = SampleWith("FullscreenMode=1", "FullscreenMode=0");
  IniDocument document = ParseIni(now);
  // The window mode in the document is 0 while both records say 1; since the records agree, it is
  // not written.
  EXPECT_EQ(ApplyGameSettings(document, old, chosen), (Names{L"bUseVSync", L"Version"}));
  EXPECT_THAT(ChangedLines(now, SerializeIni(document)), ElementsAre("1: bUseVSync=True"));
  EXPECT_EQ(ReadGameSettings(document).windowMode, 0);
}

TEST(ApplyGameSettingsTest, NewFileHoldsOnlyTheChangedKeysUnderTheirSections) {
  IniDocument document;
  GameSettings chosen;
  chosen.masterVolume = 0.35;
  chosen.qualityPreset = 2;
  ApplyGameSettings(document, GameSettings{}, chosen);
  // Both sections are created in a document that had none, with a blank line between them. The
  // detection flag and the version go into the main section although they are written after the
  // quality keys.
  EXPECT_EQ(SerializeIni(document),
            "[/Script/DuskmereAuth.DuskmereGameUserSettings]\r\n"
            "MasterVolume=0.350000\r\n"
            "bFirstLaunchDetectionDone=True\r\n"
            "Version=5\r\n"
            "\r\n"
            "[ScalabilityGroups]\r\n"
            "sg.ViewDistanceQuality=1\r\n"
            "sg.AntiAliasingQuality=1\r\n"
            "sg.PostProcessQuality=1\r\n"
            "sg.ShadowQuality=1\r\n"
            "sg.GlobalIlluminationQuality=1\r\n"
            "sg.ReflectionQuality=1\r\n"
            "sg.TextureQuality=1\r\n"
            "sg.EffectsQuality=1\r\n"
            "sg.FoliageQuality=1\r\n"
            "sg.ShadingQuality=1\r\n"
            "sg.LandscapeQuality=1\r\n");
  EXPECT_EQ(ReadGameSettings(document), chosen);
}

TEST(ApplyGameSettingsTest, FixedDecimalsForNumbers) {
  IniDocument document;
  const GameSettings chosen = {.frameRateLimit = 144, .brightness = 1.2345678};
  ApplyGameSettings(document, GameSettings{}, chosen);
  EXPECT_EQ(GetIniValue(document, kMainSection, L"FrameRateLimit"), L"144.000000");
  EXPECT_EQ(GetIniValue(document, kMainSection, L"Brightness"), L"1.234568");
}

// ---------------------------------------------------------------------------
// API address

TEST(ValidateGameApiAddressTest, Cases) {
  // A quote would end the quoted value in the file early, and a line break would start a new line
  // there. Blank text includes the wide space U+3000, not just ASCII spaces.
  for (const wchar_t* address : {L"", L"   ", L"\x3000", L"https://a\"b", L"https://a\r", L"\nx"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(address)));
    try {
      ValidateGameApiAddress(address);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "invalid API address");
    }
  }
  EXPECT_NO_THROW(ValidateGameApiAddress(L"https://api.duskmere.example"));
  EXPECT_NO_THROW(ValidateGameApiAddress(L" https://api.duskmere.example/v1?a=b "));
}

// ---------------------------------------------------------------------------
// Value tables

TEST(FrameRateChoicesTest, Cases) {
  const std::vector<std::int32_t> standard = {30, 60, 75, 90, 120, 144, 165, 240, 0};
  // A current value missing from the standard list is put in at its sorted place: 29 goes first,
  // 100 between 90 and 120. The 0 stays last although it is the smallest, so even the largest
  // 32-bit value goes before it. A value already listed is not repeated.
  struct Case {
    std::int32_t current;
    std::vector<std::int32_t> choices;
  } cases[] = {
      {60, standard},
      {0, standard},
      {240, standard},
      {100, {30, 60, 75, 90, 100, 120, 144, 165, 240, 0}},
      {480, {30, 60, 75, 90, 120, 144, 165, 240, 480, 0}},
      {29, {29, 30, 60, 75, 90, 120, 144, 165, 240, 0}},
      {std::numeric_limits<std::int32_t>::max(),
       {30, 60, 75, 90, 120, 144, 165, 240, std::numeric_limits<std::int32_t>::max(), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(FrameRateChoices(c.current), c.choices);
  }
}

TEST(ResolutionChoicesTest, Cases) {
  using R = Resolution;
  using List = std::vector<R>;
  // Modes are kept from 1024 wide and 720 high up to the desktop size, so 1024 x 719, 1023 x 768
  // and 2560 x 1440 drop out of the first row. Sorting is by width, then height, and the repeated
  // 1920 x 1080 appears once.
  struct Case {
    const char* name;
    List modes;
    // The configured size is added even when it is larger than the desktop, so that the current
    // setting stays among the choices.
    R desktop, configured;
    // If no mode is left, the standard sizes that fit are used together with the desktop itself.
    // On 1024 x 600 none fits, so the desktop is the sole fallback, though it is below the minimum
    // height; the configured size is still added.
    List choices;
  } cases[] = {
      {"modes that fit, sorted and merged",
       {{1920, 1080},
        {800, 600},
        {1024, 768},
        {1280, 1024},
        {1280, 720},
        {1920, 1080},
        {2560, 1440},
        {1024, 719},
        {1023, 768}},
       {1920, 1080},
       {},
       {{1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}}},
      {"configured size beyond the desktop is kept",
       {{1280, 720}},
       {1920, 1080},
       {3840, 2160},
       {{1280, 720}, {3840, 2160}}},
      {"configured size with a zero is left out",
       {{1280, 720}},
       {1920, 1080},
       {2560, 0},
       {{1280, 720}}},
      {"no mode fits: standard sizes and the desktop",
       {{800, 600}},
       {1920, 1200},
       {},
       {{1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {1920, 1200}}},
      {"no modes at all on an ultra-wide desktop",
       {},
       {3440, 1440},
       {},
       {{1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3440, 1440}}},
      {"small desktop gives only itself",
       {},
       {1024, 600},
       {1920, 1080},
       {{1024, 600}, {1920, 1080}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolutionChoices(c.modes, c.desktop, c.configured), c.choices);
  }
}

}  // namespace
}  // namespace dl::gamesettings
