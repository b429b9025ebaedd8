/*
 * Checks the dialog's state and the record it would save, with no window involved. SampleState
 * parses the bytes of a settings file and loads them into a SettingsDialogState for a made-up
 * display with a 1920 x 1080 desktop, so the expected lists do not depend on the machine. The
 * tests read that state directly, or first change it through SelectComboEntry and SetSliderPercent
 * and then ask AccessibleName, IsElementEnabled or ChosenSettings. Indexes are positions in the
 * lists, which shift when a file's own value is inserted. The download limit is loaded separately
 * by LoadDownloadLimitModel, on a state without settings.
 */
#include "ui/settings_dialog/settings_dialog_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamesettings/sample_ini_files.h"
#include "ui/settings_dialog/settings_dialog_sample.h"

namespace dl::ui {
namespace {

using dl::testing::kGameUserSettings;
using dl::testing::SampleState;
using gamesettings::GameSettings;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Returns the sample file with one line replaced (the line must be there).
std::string SampleWith(std::string_view line, std::string_view replacement) {
  std::string text(kGameUserSettings);
  // The line is searched together with its line end, so the value must be given in full:
  // "FrameRateLimit=144" would not match "FrameRateLimit=144.000000".
  const std::size_t at = text.find(std::string(line) + "\r\n");
  // An ASSERT cannot be used in a function that returns a value. If the line is missing, the
  // replace below throws std::out_of_range, so no unchanged sample slips through.
  EXPECT_NE(at, std::string::npos) << line;
  // The length replaced leaves out the "\r\n", so the line end stays even when the new text is
  // shorter.
  text.replace(at, line.size(), replacement);
  return text;
}

// ---------------------------------------------------------------------------
// The model built from a readable file

TEST(SettingsModelTest, SampleFileFillsEveryChoice) {
  const SettingsDialogState state = SampleState(kGameUserSettings);
  EXPECT_TRUE(state.canSave);
  EXPECT_EQ(state.errorText, L"");

  EXPECT_THAT(state.windowModes, ElementsAre(0, 1, 2));
  EXPECT_THAT(state.windowModeLabels,
              ElementsAre(L"Fullscreen", L"Borderless window (desktop resolution)", L"Window"));
  EXPECT_EQ(state.windowModeIndex, 1);
  // The file's mode 1 is borderless, which takes the desktop's resolution, so the resolution list
  // is filled but disabled.
  EXPECT_FALSE(state.resolutionEnabled);

  // The display's modes that fit the desktop, and the configured size beyond it.
  EXPECT_THAT(
      state.resolutionLabels,
      ElementsAre(L"1024 x 768", L"1152 x 864", L"1280 x 720", L"1280 x 800", L"1280 x 960",
                  L"1280 x 1024", L"1360 x 768", L"1366 x 768", L"1440 x 900", L"1600 x 900",
                  L"1600 x 1024", L"1680 x 1050", L"1920 x 1080 (desktop)", L"2560 x 1440"));
  // Fourteen entries sorted by width, then height, with 1920 x 1080 once although the display
  // reports it three times. 2560 x 1440 is the last, at 13.
  EXPECT_EQ(state.resolutionIndex, 13);
  // Remembered so that ChosenSettings can tell a newly chosen resolution from the one selected at
  // loading.
  EXPECT_EQ(state.initialResolutionIndex, 13);

  EXPECT_THAT(state.presets, ElementsAre(0, 1, 2, 3, 4, 5));
  EXPECT_THAT(state.presetLabels, ElementsAre(L"Auto (detected at the next start)", L"Low",
                                              L"Medium", L"High", L"Epic", L"Cinematic"));
  EXPECT_EQ(state.presetIndex, 3);

  // 0 stands for unlimited and comes last, although it is the smallest number.
  EXPECT_THAT(state.frameRates, ElementsAre(30, 60, 75, 90, 120, 144, 165, 240, 0));
  EXPECT_THAT(state.frameRateLabels,
              ElementsAre(L"30 FPS", L"60 FPS", L"75 FPS", L"90 FPS", L"120 FPS", L"144 FPS",
                          L"165 FPS", L"240 FPS", L"Unlimited"));
  EXPECT_EQ(state.frameRateIndex, 5);

  EXPECT_FALSE(state.vsync);
  EXPECT_EQ(state.brightnessPercent, 110);
  EXPECT_EQ(state.volumePercent, 80);
  // Focus starts on the window mode (id 2), not on the close button, which has the first id.
  EXPECT_EQ(state.focusId, kSettingsWindowMode);
  EXPECT_EQ(state.openCombo, kSettingsNone);
}

TEST(SettingsModelTest, ValuesOfTheFileSelectTheirEntries) {
  // The combo columns hold labels instead of indexes, because an inserted entry moves those behind
  // it: with 100 FPS in the list, 144 FPS is no longer at 5. Each row changes one line of the
  // sample, so a column that differs from the sample's values is the effect of that line.
  struct Case {
    const char* name;
    std::string file;
    std::int32_t windowModeIndex;
    bool resolutionEnabled;
    std::wstring resolution;
    std::wstring preset;
    std::wstring frameRate;
    std::int32_t brightness;
    std::int32_t volume;
  } cases[] = {
      {"window mode 2 enables the resolution", SampleWith("FullscreenMode=1", "FullscreenMode=2"),
       2, true, L"2560 x 1440", L"High", L"144 FPS", 110, 80},
      {"fullscreen enables the resolution", SampleWith("FullscreenMode=1", "FullscreenMode=0"), 0,
       true, L"2560 x 1440", L"High", L"144 FPS", 110, 80},
      {"a rate between two standard ones is offered in its place",
       SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=100.000000"), 1, false,
       L"2560 x 1440", L"High", L"100 FPS", 110, 80},
      {"a rate below the allowed ones is still shown",
       SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=25"), 1, false, L"2560 x 1440",
       L"High", L"25 FPS", 110, 80},
      {"unlimited", SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=0"), 1, false,
       L"2560 x 1440", L"High", L"Unlimited", 110, 80},
      {"a preset the game set itself", SampleWith("sg.TextureQuality=2", "sg.TextureQuality=4"), 1,
       false, L"2560 x 1440", L"Custom (set in game)", L"144 FPS", 110, 80},
      {"percentages round to the nearest",
       SampleWith("Brightness=1.100000", "Brightness=1.234") + "", 1, false, L"2560 x 1440",
       L"High", L"144 FPS", 123, 80},
      {"no resolution selects the desktop size",
       SampleWith("ResolutionSizeX=2560", "ResolutionSizeX=0"), 1, false, L"1920 x 1080 (desktop)",
       L"High", L"144 FPS", 110, 80},
      {"a configured size the display does not list is added",
       SampleWith("ResolutionSizeY=1440", "ResolutionSizeY=1000"), 1, false, L"2560 x 1000",
       L"High", L"144 FPS", 110, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsDialogState state = SampleState(c.file);
    EXPECT_EQ(state.windowModeIndex, c.windowModeIndex);
    EXPECT_EQ(state.resolutionEnabled, c.resolutionEnabled);
    // Goes through the selected index to its label, so this fails both for a wrong index and for a
    // wrong list.
    EXPECT_EQ(ComboSelectedLabel(state, kSettingsResolution), c.resolution);
    EXPECT_EQ(ComboSelectedLabel(state, kSettingsQuality), c.preset);
    EXPECT_EQ(ComboSelectedLabel(state, kSettingsFrameRate), c.frameRate);
    EXPECT_EQ(state.brightnessPercent, c.brightness);
    EXPECT_EQ(state.volumePercent, c.volume);
  }
}

TEST(SettingsModelTest, CustomPresetIsOfferedOnlyWhenTheFileHasIt) {
  // Changing a single sg line is enough to turn High into Custom. The extra entry 6 goes behind
  // Cinematic, so the indexes of the regular presets stay as they are.
  const SettingsDialogState custom =
      SampleState(SampleWith("sg.TextureQuality=2", "sg.TextureQuality=4"));
  EXPECT_THAT(custom.presets, ElementsAre(0, 1, 2, 3, 4, 5, 6));
  EXPECT_EQ(custom.presetLabels.back(), L"Custom (set in game)");
  EXPECT_EQ(custom.presetIndex, 6);
  EXPECT_EQ(SampleState(kGameUserSettings).presets.size(), 6u);
}

TEST(SettingsModelTest, FrameRateOfHundredLiesBetweenNinetyAndHundredTwenty) {
  const SettingsDialogState state =
      SampleState(SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=100"));
  EXPECT_THAT(state.frameRateLabels,
              ElementsAre(L"30 FPS", L"60 FPS", L"75 FPS", L"90 FPS", L"100 FPS", L"120 FPS",
                          L"144 FPS", L"165 FPS", L"240 FPS", L"Unlimited"));
  // The file's rate is sorted in between 90 (index 3) and 120, which moves from 4 to 5.
  EXPECT_EQ(state.frameRateIndex, 4);
}

TEST(SettingsModelTest, DisplayWithoutUsableModesOffersStandardSizes) {
  // Both modes are too small to offer, so the list falls back to standard sizes, with the desktop
  // as the last. The empty file configures no resolution, hence the desktop entry is selected.
  const SettingsDialogState state = SampleState("", std::nullopt, {{800, 600}, {640, 480}});
  EXPECT_THAT(state.resolutionLabels,
              ElementsAre(L"1280 x 720", L"1366 x 768", L"1600 x 900", L"1920 x 1080 (desktop)"));
  EXPECT_EQ(state.resolutionIndex, 3);
}

// ---------------------------------------------------------------------------
// A file that cannot be read, and one without settings

TEST(SettingsModelTest, UnreadableFileShowsTheDefaultsAndTheErrorAndCannotSave) {
  // The sample's bytes are passed along with the error on purpose: they hold High, 144 FPS and
  // vertical sync off, so seeing the defaults below shows that the error overrides what was
  // parsed.
  const SettingsDialogState state =
      SampleState(kGameUserSettings, L"read 'C:\\x\\GameUserSettings.ini' failed (Win32 32)");
  EXPECT_EQ(state.shown, GameSettings{});
  EXPECT_FALSE(state.canSave);
  EXPECT_EQ(state.errorText,
            L"The current settings could not be read: read 'C:\\x\\GameUserSettings.ini' failed "
            L"(Win32 32)");
  EXPECT_EQ(state.windowModeIndex, 1);
  EXPECT_EQ(ComboSelectedLabel(state, kSettingsResolution), L"1920 x 1080 (desktop)");
  EXPECT_EQ(ComboSelectedLabel(state, kSettingsQuality), L"Auto (detected at the next start)");
  EXPECT_EQ(ComboSelectedLabel(state, kSettingsFrameRate), L"60 FPS");
  EXPECT_TRUE(state.vsync);
  EXPECT_EQ(state.brightnessPercent, 100);
  EXPECT_EQ(state.volumePercent, 100);
  // Without this, Save could write defaults over settings that were never read.
  EXPECT_FALSE(IsElementEnabled(state, kSettingsSave));
}

TEST(SettingsModelTest, MissingFileShowsTheDefaultsWithoutError) {
  // Empty bytes parse to a document without settings, which reads as the defaults. As no read
  // error is given, this counts as a normal start and saving stays possible.
  const SettingsDialogState state = SampleState("");
  EXPECT_EQ(state.shown, GameSettings{});
  EXPECT_TRUE(state.canSave);
  EXPECT_EQ(state.errorText, L"");
}

// ---------------------------------------------------------------------------
// Names the accessibility provider reports

TEST(SettingsModelTest, AccessibleNamesFollowTheSelection) {
  SettingsDialogState state = SampleState(SampleWith("ResolutionSizeX=2560", "ResolutionSizeX=0"));
  // In the order of the element ids, which start at 1, so the name of an id is at expected[id -
  // 1].
  const std::vector<std::wstring> expected = {
      L"Close",
      L"Window mode: Borderless window (desktop resolution)",
      L"Resolution: 1920 x 1080 (desktop)",
      L"Graphics quality: High",
      L"Frame rate limit: 144 FPS",
      L"Vertical sync: off",
      L"Brightness 110 %",
      L"Master volume 80 %",
      L"Cancel",
      L"Save",
  };
  // The ten ids up to Save match the ten names above. The download limit has id 11 and is left
  // out; it has a test of its own.
  for (std::int32_t id = kSettingsFirstId; id <= kSettingsSave; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(AccessibleName(state, id), expected[id - 1]);
    EXPECT_EQ(AutomationId(id), L"Settings" + std::to_wstring(id));
  }

  SelectComboEntry(state, kSettingsWindowMode, 2);
  SelectComboEntry(state, kSettingsResolution, 2);
  SelectComboEntry(state, kSettingsQuality, 0);
  // The index lies far behind the last entry and is clamped to it: entry 8, Unlimited.
  SelectComboEntry(state, kSettingsFrameRate, 99);
  // The toggle is a plain flag of the state, set without a helper.
  state.vsync = true;
  // Sliders clamp to their range too: brightness starts at 50, so 20 becomes 50, and a volume of
  // 101 becomes 100.
  SetSliderPercent(state, kSettingsBrightness, 20);
  SetSliderPercent(state, kSettingsVolume, 101);
  EXPECT_EQ(AccessibleName(state, kSettingsWindowMode), L"Window mode: Window");
  EXPECT_EQ(AccessibleName(state, kSettingsResolution), L"Resolution: 1280 x 720");
  EXPECT_EQ(AccessibleName(state, kSettingsQuality),
            L"Graphics quality: Auto (detected at the next start)");
  EXPECT_EQ(AccessibleName(state, kSettingsFrameRate), L"Frame rate limit: Unlimited");
  EXPECT_EQ(AccessibleName(state, kSettingsVsync), L"Vertical sync: on");
  EXPECT_EQ(AccessibleName(state, kSettingsBrightness), L"Brightness 50 %");
  EXPECT_EQ(AccessibleName(state, kSettingsVolume), L"Master volume 100 %");
}

TEST(SettingsModelTest, ControlTypes) {
  // UI Automation's control types in the order of the ids: 50000 is a button, 50003 a combo box,
  // 50002 a check box and 50015 a slider. The parentheses around the vector keep the macro from
  // splitting its braces at the commas.
  EXPECT_THAT(
      (std::vector<std::int32_t>{ControlType(1), ControlType(2), ControlType(3), ControlType(4),
                                 ControlType(5), ControlType(6), ControlType(7), ControlType(8),
                                 ControlType(9), ControlType(10)}),
      ElementsAreArray({50000, 50003, 50003, 50003, 50003, 50002, 50015, 50015, 50000, 50000}));
}

TEST(SettingsModelTest, ChoosingTheBorderlessModeDisablesTheResolution) {
  SettingsDialogState state = SampleState(SampleWith("FullscreenMode=1", "FullscreenMode=2"));
  EXPECT_TRUE(IsElementEnabled(state, kSettingsResolution));
  // The window modes are 0, 1 and 2 in that order, so here the entry's index is also the mode's
  // value. Whether the resolution is enabled follows from the current selection, not from what the
  // file said.
  SelectComboEntry(state, kSettingsWindowMode, 1);
  EXPECT_FALSE(IsElementEnabled(state, kSettingsResolution));
  SelectComboEntry(state, kSettingsWindowMode, 0);
  EXPECT_TRUE(IsElementEnabled(state, kSettingsResolution));
}

// ---------------------------------------------------------------------------
// The record Save writes

TEST(SettingsModelTest, UntouchedControlsKeepTheExactValuesOfTheFile) {
  SettingsDialogState state = SampleState(SampleWith("Brightness=1.100000", "Brightness=1.234"));
  // The slider shows 1.234 as 123 %. Computing the record from the slider alone would give 1.23
  // and change a file the user did not touch.
  EXPECT_EQ(ChosenSettings(state), state.shown);
  EXPECT_DOUBLE_EQ(ChosenSettings(state).brightness, 1.234);

  SetSliderPercent(state, kSettingsVolume, 35);
  // Starting from the shown record means that the comparison also covers the fields that must not
  // change, such as the brightness of 1.234.
  GameSettings expected = state.shown;
  expected.masterVolume = 0.35;
  EXPECT_EQ(ChosenSettings(state), expected);

  // Moving the brightness away and back to its rounded value keeps the file's value.
  SetSliderPercent(state, kSettingsBrightness, 125);
  // 125 differs from the 123 first shown, so the value now comes from the slider: 125 / 100.
  EXPECT_DOUBLE_EQ(ChosenSettings(state).brightness, 1.25);
  SetSliderPercent(state, kSettingsBrightness, 123);
  EXPECT_DOUBLE_EQ(ChosenSettings(state).brightness, 1.234);
}

TEST(SettingsModelTest, ResolutionIsSavedOnlyWhenAnotherEntryWasChosen) {
  // No resolution configured: the desktop entry is selected but not written.
  SettingsDialogState state = SampleState(SampleWith("ResolutionSizeX=2560", "ResolutionSizeX=0"));
  EXPECT_EQ(ChosenSettings(state).resolutionX, 0);
  // The borderless mode disables this combo, yet SelectComboEntry changes the entry all the same;
  // keeping users away from it is up to the caller.
  SelectComboEntry(state, kSettingsResolution, 2);
  EXPECT_EQ(ChosenSettings(state).resolutionX, 1280);
  EXPECT_EQ(ChosenSettings(state).resolutionY, 720);
  // Going back to the first selection counts as no choice, so the file's 0 returns instead of the
  // desktop's 1920.
  SelectComboEntry(state, kSettingsResolution, state.initialResolutionIndex);
  EXPECT_EQ(ChosenSettings(state).resolutionX, 0);
}

TEST(SettingsModelTest, EveryControlReachesTheRecord) {
  // The new values all differ from those in the sample, so a control that ChosenSettings left out
  // would show its old value below.
  SettingsDialogState state = SampleState(kGameUserSettings);
  SelectComboEntry(state, kSettingsWindowMode, 0);
  // Entry 12 is the desktop size. As the file's own 2560 x 1440 was selected before (13), this is
  // a real choice and its numbers are written.
  SelectComboEntry(state, kSettingsResolution, 12);
  SelectComboEntry(state, kSettingsQuality, 5);
  SelectComboEntry(state, kSettingsFrameRate, 8);
  state.vsync = true;
  SetSliderPercent(state, kSettingsBrightness, 90);
  SetSliderPercent(state, kSettingsVolume, 0);
  const GameSettings chosen = ChosenSettings(state);
  EXPECT_EQ(chosen.windowMode, 0);
  EXPECT_EQ(chosen.resolutionX, 1920);
  EXPECT_EQ(chosen.resolutionY, 1080);
  EXPECT_EQ(chosen.qualityPreset, 5);
  EXPECT_EQ(chosen.frameRateLimit, 0);
  EXPECT_TRUE(chosen.vsync);
  EXPECT_DOUBLE_EQ(chosen.brightness, 0.9);
  EXPECT_DOUBLE_EQ(chosen.masterVolume, 0.0);
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

TEST(SettingsModelTest, DownloadLimitChoices) {
  constexpr std::int64_t kMiB = 1048576;
  // The current limit in bytes per second, the labels expected for it and the selected position.
  // The units are binary: 3.5 MB/s is 3 * 1048576 + 524288 bytes, and 512000 / 1024 gives 500
  // KB/s.
  const struct {
    std::int64_t current;
    std::vector<std::wstring> labels;
    std::int32_t selected;
  } cases[] = {
      {0,
       {L"No limit", L"1 MB/s", L"2 MB/s", L"5 MB/s", L"10 MB/s", L"25 MB/s", L"50 MB/s",
        L"100 MB/s"},
       0},
      {25 * kMiB,
       {L"No limit", L"1 MB/s", L"2 MB/s", L"5 MB/s", L"10 MB/s", L"25 MB/s", L"50 MB/s",
        L"100 MB/s"},
       5},
      // A publisher's default that is none of them stands in its place.
      {3 * kMiB + kMiB / 2,
       {L"No limit", L"1 MB/s", L"2 MB/s", L"3.5 MB/s", L"5 MB/s", L"10 MB/s", L"25 MB/s",
        L"50 MB/s", L"100 MB/s"},
       3},
      {512000,
       {L"No limit", L"500 KB/s", L"1 MB/s", L"2 MB/s", L"5 MB/s", L"10 MB/s", L"25 MB/s",
        L"50 MB/s", L"100 MB/s"},
       1},
      {200 * kMiB,
       {L"No limit", L"1 MB/s", L"2 MB/s", L"5 MB/s", L"10 MB/s", L"25 MB/s", L"50 MB/s",
        L"100 MB/s", L"200 MB/s"},
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    SettingsDialogState state;
    LoadDownloadLimitModel(state, c.current);
    EXPECT_EQ(state.downloadLimitLabels, c.labels);
    EXPECT_EQ(state.downloadLimitIndex, c.selected);
    // The offered limits run parallel to the labels, and the selected one is the exact number
    // passed in, not one rebuilt from its label.
    EXPECT_EQ(state.downloadLimits[state.downloadLimitIndex], c.current);
    EXPECT_EQ(AccessibleName(state, kSettingsDownloadLimit),
              L"Download limit: " + c.labels[c.selected]);
    // The entry selected at loading counts as unchanged, so there is nothing to store.
    EXPECT_FALSE(ChangedDownloadLimit(state));
    // Picks an entry other than the selected one: No limit, or 1 MB/s when No limit was already
    // selected.
    SelectComboEntry(state, kSettingsDownloadLimit, c.selected == 0 ? 1 : 0);
    EXPECT_EQ(ChangedDownloadLimit(state), state.downloadLimits[c.selected == 0 ? 1 : 0]);
  }
  EXPECT_EQ(ControlType(kSettingsDownloadLimit), kControlTypeComboBox);
  EXPECT_EQ(AutomationId(kSettingsDownloadLimit), L"Settings11");
}

TEST(SettingsModelTest, DownloadLimitOnlyWhenOffered) {
  // A fresh state offers no download limit, so its combo is disabled until the model is loaded.
  // Loading 0 enables it as well, since 0 is the choice No limit and not a missing value.
  SettingsDialogState state;
  EXPECT_FALSE(IsElementEnabled(state, kSettingsDownloadLimit));
  LoadDownloadLimitModel(state, 0);
  EXPECT_TRUE(IsElementEnabled(state, kSettingsDownloadLimit));
}

}  // namespace
}  // namespace dl::ui
