/*
 * Drives the settings dialog's logic without a window: tests feed it key presses, pointer events
 * and accessibility invocations, then read back its state and returned effects. A fixture's Open
 * builds the dialog over a sample file and hands it save callbacks, so it has to run before
 * anything else. In the first fixture the callback applies the changes to an in-memory copy of the
 * file, and tests compare that copy with the original line by line. The second fixture adds the
 * download limit and only counts or records what its callbacks receive.
 */
#include "ui/settings_dialog/settings_dialog_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamesettings/ini_document.h"
#include "gamesettings/sample_ini_files.h"
#include "ui/settings_dialog/settings_dialog_sample.h"

namespace dl::ui {
namespace {

using dl::testing::ChangedLines;
using dl::testing::kGameUserSettings;
using dl::testing::SampleState;
using gamesettings::GameSettings;
using ::testing::ElementsAre;
using Names = std::vector<std::wstring>;
using Lines = std::vector<std::string>;
using K = DialogKey;

// Replaces real text measurement with fixed heights, so layout results do not depend on fonts. The
// subtitle takes two lines of 19 and other text one, which is why an error message later adds
// exactly 19 plus a gap.
float TwoLineSubtitle(std::wstring_view text) { return text == kSettingsSubtitle ? 38.0f : 19.0f; }

// Returns the sample file with one line swapped. The search includes the line break, so a value
// cannot match as the prefix of a longer one, but only the text before the break is replaced. The
// start of the line is not anchored: the first line ending in the given text is the one changed. A
// missing line records a test failure, and the replace then throws std::out_of_range.
std::string SampleWith(std::string_view line, std::string_view replacement) {
  std::string text(kGameUserSettings);
  const std::size_t at = text.find(std::string(line) + "\r\n");
  EXPECT_NE(at, std::string::npos) << line;
  text.replace(at, line.size(), replacement);
  return text;
}

// A dialog over a settings file held in memory. Save does what SaveGameSettings
// does with a file: parse the bytes as they are now, apply, and store them only
// when a key was written.
class SettingsLogicTest : public ::testing::Test {
 public:
  // May be called repeatedly within a test: emplace destroys the previous dialog and both file
  // copies start afresh. The counter saves_ and the list written_ are not reset. The callback
  // captures this, so it works on the fixture's current file_.
  void Open(std::string_view file, const std::optional<std::wstring>& readError = std::nullopt) {
    original_ = file_ = std::string(file);
    dialog_.emplace(SampleState(file, readError), TwoLineSubtitle,
                    [this](const GameSettings& shown, const GameSettings& chosen) {
                      // Counted before anything is applied, so a save that finds nothing to write
                      // still shows up as one call.
                      ++saves_;
                      gamesettings::IniDocument document = gamesettings::ParseIni(file_);
                      written_ = gamesettings::ApplyGameSettings(document, shown, chosen);
                      if (!written_.empty()) file_ = gamesettings::SerializeIni(document);
                    });
  }

  SettingsDialogLogic& Dialog() { return *dialog_; }
  const SettingsDialogState& State() { return dialog_->State(); }

  // Sends the keys in order with the same modifiers for each; tests that need Alt on a single key
  // call KeyDown directly. The returned effects are dropped.
  void Press(std::initializer_list<K> keys, bool shift = false, bool alt = false) {
    for (K key : keys) dialog_->KeyDown(key, shift, alt);
  }
  // Moves first, so hover and list highlight are up to date before the press, as with a real
  // pointer. The result is the effects of the press, with releaseMouse and resized taken from the
  // release, because buttons act only when the pointer is let go.
  DialogEffects ClickAt(float x, float y) {
    dialog_->MouseMove(x, y);
    DialogEffects down = dialog_->MouseDown(x, y);
    DialogEffects up = dialog_->MouseUp(x, y);
    down.releaseMouse = up.releaseMouse;
    down.resized = up.resized;
    return down;
  }
  // Aims at the element's centre. On a slider this also sets the value to the middle of its range,
  // so clicking the volume gives 50.
  DialogEffects Click(std::int32_t id) {
    const DipRect& r = dialog_->Layout()[id];
    return ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Clicks the middle of a row of the open list.
  void ClickRow(std::int32_t row) {
    // The row index counts from the start of the list, not from the first visible row, so the
    // scroll offset is subtracted. With 5 of padding and rows 31 high, row 9 at scroll 3 is hit at
    // 5 + 6 * 31 + 15 = 206 below the list's top. The row has to be scrolled into view beforehand.
    const DipRect& list = State().listRect;
    ClickAt(list.left + 40, list.top + 5 + (row - State().scroll) * 31 + 15);
  }

  // Empty until Open has run; Dialog() and State() dereference it without a check.
  std::optional<SettingsDialogLogic> dialog_;
  // The file as opened, kept unchanged so that a test can tell which lines a save altered.
  std::string original_;
  std::string file_;
  // Key names reported by the latest save that applied its changes, in the order they were
  // applied, which is not the order of the file.
  Names written_;
  int saves_ = 0;
};

// ---------------------------------------------------------------------------
// Keyboard navigation and the focus ring

TEST_F(SettingsLogicTest, TabSkipsWhatCannotBeUsedAndWraps) {
  // Focus starts on the window mode, id 2, so the first Tab gives the next usable id. Id 3, the
  // resolution, is missing while the mode is borderless, and id 10, Save, is missing when the file
  // could not be read. The close glyph is not a stop in either direction.
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::wstring> readError;
    bool shift;
    std::vector<std::int32_t> order;
  } cases[] = {
      {"borderless: no resolution",
       std::string(kGameUserSettings),
       std::nullopt,
       false,
       {4, 5, 6, 7, 8, 9, 10, 2, 4}},
      {"window mode 2",
       SampleWith("FullscreenMode=1", "FullscreenMode=2"),
       std::nullopt,
       false,
       {3, 4, 5, 6, 7, 8, 9, 10, 2, 3}},
      {"backwards",
       SampleWith("FullscreenMode=1", "FullscreenMode=2"),
       std::nullopt,
       true,
       {10, 9, 8, 7, 6, 5, 4, 3, 2, 10}},
      {"unreadable file: no Save",
       std::string(kGameUserSettings),
       L"read failed",
       false,
       {4, 5, 6, 7, 8, 9, 2, 4}},
      {"unreadable file backwards",
       std::string(kGameUserSettings),
       L"read failed",
       true,
       {9, 8, 7, 6, 5, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.file, c.readError);
    std::vector<std::int32_t> order;
    // The number of Tab presses comes from the expected list. For a ring of eight stops the list
    // has nine entries, so the last one repeats the first and proves the wrap.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_TRUE(Dialog().KeyDown(K::kTab, c.shift, false).focusMoved);
      order.push_back(State().focusId);
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(SettingsLogicTest, FocusRingAppearsOnAnyKeyAndDisappearsOnAClick) {
  Open(kGameUserSettings);
  EXPECT_FALSE(State().focusVisible);
  // A key that has no function of its own is enough to show the ring.
  Press({K::kOther});
  EXPECT_TRUE(State().focusVisible);
  Click(kSettingsVsync);
  EXPECT_FALSE(State().focusVisible);
  EXPECT_EQ(State().focusId, kSettingsVsync);
  Dialog().KeyDown(K::kOther, false, true);  // Alt alone
  EXPECT_TRUE(State().focusVisible);
  // A click on the close glyph or on nothing keeps the focused element.
  ClickAt(100, 520);
  // Only the ring goes away; the focus stays where the earlier click put it, so the next key still
  // acts on the toggle.
  EXPECT_EQ(State().focusId, kSettingsVsync);
  EXPECT_FALSE(State().focusVisible);
}

// ---------------------------------------------------------------------------
// Combos by keyboard

TEST_F(SettingsLogicTest, UpAndDownStepAFocusedComboWithoutWrapping) {
  Open(kGameUserSettings);
  // The sample starts at index 1, borderless. Two Ups give 0 and stay there, then four Downs give
  // 1, 2, 2, 2: both ends clamp.
  std::vector<std::int32_t> seen;
  for (K key : {K::kUp, K::kUp, K::kDown, K::kDown, K::kDown, K::kDown}) {
    Press({key});
    seen.push_back(State().windowModeIndex);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 0, 1, 2, 2, 2}));
  // Index 2 is the window mode, which makes the resolution available; stepping back to borderless
  // at index 1 disables it again. The list never opens, so the closed combo commits each step at
  // once.
  EXPECT_TRUE(State().resolutionEnabled);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  Press({K::kUp});
  EXPECT_FALSE(State().resolutionEnabled);
}

TEST_F(SettingsLogicTest, OpenListByKeyboard) {
  Open(kGameUserSettings);
  Press({K::kEnter});
  EXPECT_EQ(State().openCombo, kSettingsWindowMode);
  // The highlight starts on the current selection rather than on the first row.
  EXPECT_EQ(State().highlight, 1);
  Press({K::kEscape});  // closes the list, not the dialog
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_FALSE(State().done);
  Dialog().KeyDown(K::kDown, false, true);  // Alt+Down
  EXPECT_EQ(State().openCombo, kSettingsWindowMode);
  Press({K::kDown, K::kDown, K::kDown});  // no wrap at the end
  EXPECT_EQ(State().highlight, 2);
  EXPECT_EQ(State().windowModeIndex, 1);  // the selection waits for the commit
  Press({K::kEscape});
  EXPECT_EQ(State().windowModeIndex, 1);
  // Space opens the list at row 1, three Ups stop at row 0, and the second Space commits that row.
  Press({K::kSpace, K::kUp, K::kUp, K::kUp, K::kSpace});
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_EQ(State().windowModeIndex, 0);
  // Tab leaves the combo and closes its list without committing.
  Press({K::kSpace, K::kDown, K::kTab});
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_EQ(State().windowModeIndex, 0);
  // The resolution is the next stop only because the committed mode, index 0, enabled it. In
  // borderless mode Tab would have gone on to the quality.
  EXPECT_EQ(State().focusId, kSettingsResolution);
}

TEST_F(SettingsLogicTest, LongListScrollsToKeepTheHighlightVisible) {
  Open(SampleWith("FullscreenMode=1", "FullscreenMode=2"));
  // The window mode from the changed file enables the resolution, so a single Tab reaches it.
  Press({K::kTab, K::kEnter});
  ASSERT_EQ(State().openCombo, kSettingsResolution);
  ASSERT_EQ(ComboCount(State(), kSettingsResolution), 14);
  EXPECT_EQ(State().highlight, 13);
  // With 14 entries and nine visible rows the largest scroll is 14 - 9 = 5.
  EXPECT_EQ(State().scroll, 5);  // nine rows visible, the last one selected
  // Each step continues from the state the previous one left. Eight Downs from the top reach row
  // 8, the last visible one, without scrolling; the ninth moves the window by one. From the end,
  // five Ups stay inside rows 5 to 13, and the next four pull the scroll along to 4. The last nine
  // Ups need only four and are held at 0.
  struct Step {
    K key;
    int times;
    std::int32_t highlight, scroll;
  } steps[] = {
      {K::kHome, 1, 0, 0}, {K::kDown, 8, 8, 0}, {K::kDown, 1, 9, 1}, {K::kEnd, 1, 13, 5},
      {K::kUp, 5, 8, 5},   {K::kUp, 4, 4, 4},   {K::kUp, 9, 0, 0},
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i) Press({s.key});
    SCOPED_TRACE(static_cast<int>(s.key));
    EXPECT_EQ(State().highlight, s.highlight);
    EXPECT_EQ(State().scroll, s.scroll);
    // Checks the rule behind the table independently of its numbers: the highlight lies within the
    // visible rows.
    EXPECT_GE(State().highlight, State().scroll);
    EXPECT_LT(State().highlight, State().scroll + VisibleListRows(State().listRect));
  }
  // The table ends at row 0, so two Downs select the third resolution.
  Press({K::kDown, K::kDown, K::kEnter});
  EXPECT_EQ(ComboSelectedLabel(State(), kSettingsResolution), L"1280 x 720");
}

TEST_F(SettingsLogicTest, WheelScrollsTheOpenList) {
  Open(SampleWith("FullscreenMode=1", "FullscreenMode=2"));
  // Must be harmless without an open list; the scroll of 5 found after opening shows that no
  // offset was carried over.
  Dialog().Wheel(-120);  // no list: nothing
  Click(kSettingsResolution);
  ASSERT_EQ(State().scroll, 5);
  // A delta of 120 scrolls two rows, and positive values go towards the top. From 5 this gives 3;
  // 360 asks for six rows and stops at 0; -240 gives 4; -600 asks for ten and stops at the maximum
  // of 5.
  Dialog().Wheel(120);
  EXPECT_EQ(State().scroll, 3);
  Dialog().Wheel(360);
  EXPECT_EQ(State().scroll, 0);
  Dialog().Wheel(-240);
  EXPECT_EQ(State().scroll, 4);
  Dialog().Wheel(-600);
  EXPECT_EQ(State().scroll, 5);
}

// ---------------------------------------------------------------------------
// Sliders by keyboard

TEST_F(SettingsLogicTest, BrightnessKeys) {
  // Tabbing until the brightness has the focus keeps the test independent of how many stops come
  // before it, but the loop ends only if Tab can reach the slider.
  Open(kGameUserSettings);
  while (State().focusId != kSettingsBrightness) Press({K::kTab});
  // Starts from the sample's 110. Arrow keys change the value by 5 and the page keys by 10, while
  // Home and End go to the limits 50 and 150. The steps build on each other, and those at a limit
  // check that the value is clamped.
  struct Step {
    K key;
    std::int32_t brightness;
  } steps[] = {{K::kLeft, 105},    {K::kDown, 100},   {K::kPageDown, 90}, {K::kRight, 95},
               {K::kUp, 100},      {K::kPageUp, 110}, {K::kHome, 50},     {K::kLeft, 50},
               {K::kPageDown, 50}, {K::kEnd, 150},    {K::kRight, 150},   {K::kPageUp, 150}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.key));
    Press({s.key});
    EXPECT_EQ(State().brightnessPercent, s.brightness);
  }
  // Keys must affect the focused slider only, so the volume keeps the sample's value.
  EXPECT_EQ(State().volumePercent, 80);
}

TEST_F(SettingsLogicTest, VolumeKeys) {
  Open(kGameUserSettings);
  while (State().focusId != kSettingsVolume) Press({K::kTab});
  // Same step sizes as the brightness, starting from 80, but with the range 0 to 100. The third
  // PageUp lands exactly on the limit, and the Right after it has to stay there.
  struct Step {
    K key;
    std::int32_t volume;
  } steps[] = {{K::kLeft, 75},   {K::kDown, 70},   {K::kPageDown, 60}, {K::kRight, 65},
               {K::kUp, 70},     {K::kPageUp, 80}, {K::kPageUp, 90},   {K::kPageUp, 100},
               {K::kRight, 100}, {K::kHome, 0},    {K::kDown, 0},      {K::kEnd, 100}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.key));
    Press({s.key});
    EXPECT_EQ(State().volumePercent, s.volume);
  }
  EXPECT_EQ(State().brightnessPercent, 110);
}

// ---------------------------------------------------------------------------
// The mouse

TEST_F(SettingsLogicTest, HoverFollowsThePointerAndLeaves) {
  Open(kGameUserSettings);
  // The returned effect asks the caller to watch for the pointer leaving, since a pointer that has
  // left sends no further moves to clear the hover.
  EXPECT_TRUE(Dialog().MouseMove(300, 215).trackMouseLeave);
  EXPECT_EQ(State().hoverId, kSettingsWindowMode);
  Dialog().MouseMove(100, 100);
  EXPECT_EQ(State().hoverId, kSettingsNone);
  Dialog().MouseMove(530, 20);
  EXPECT_EQ(State().hoverId, kSettingsClose);
  Dialog().MouseLeave();
  EXPECT_EQ(State().hoverId, kSettingsNone);
}

TEST_F(SettingsLogicTest, PointerOverTheOpenListHighlightsItsRow) {
  Open(kGameUserSettings);
  Click(kSettingsQuality);
  ASSERT_EQ(State().openCombo, kSettingsQuality);
  const DipRect list = State().listRect;
  // Rows start 5 below the list's top and are 31 high, so row 4 begins at 5 + 124 = 129. One more
  // lies just inside it, which would expose an error of a single row.
  Dialog().MouseMove(300, list.top + 5 + 31 * 4 + 1);
  EXPECT_EQ(State().highlight, 4);
  Dialog().MouseMove(300, list.top + 2);  // padding: the highlight stays
  EXPECT_EQ(State().highlight, 4);
  // The height matches a row, but the horizontal position is left of the list. Both coordinates
  // have to be inside for the highlight to move.
  Dialog().MouseMove(100, list.top + 40);  // beside the list
  EXPECT_EQ(State().highlight, 4);
}

TEST_F(SettingsLogicTest, ClickingARowCommitsItAndNothingUnderneath) {
  Open(kGameUserSettings);
  Click(kSettingsQuality);
  // The quality list opens below, over the frame-rate combo and the toggle.
  const DipRect list = State().listRect;
  // Makes sure the list really covers the controls below it; otherwise the click would not test
  // what happens to elements underneath.
  ASSERT_GT(list.bottom, Dialog().Layout()[kSettingsVsync].bottom);
  const DipRect& rate = Dialog().Layout()[kSettingsFrameRate];
  // The point lies on both the frame-rate combo and a list row. The list has to win, so the press
  // starts no capture and the release must not open the combo below.
  const DialogEffects down = Dialog().MouseDown(300, rate.top + 10);
  EXPECT_FALSE(down.captureMouse);
  Dialog().MouseUp(300, rate.top + 10);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_EQ(State().pressedId, kSettingsNone);
  // Derives the expected row from the click position: distance below the padding divided by the
  // row height, rounded down. The scroll is left out, so this holds only while the list is not
  // scrolled.
  EXPECT_EQ(State().presetIndex, static_cast<std::int32_t>((rate.top + 10 - list.top - 5) / 31));
  EXPECT_FALSE(State().vsync);
}

TEST_F(SettingsLogicTest, ClickOutsideTheListClosesItAndGoesOn) {
  Open(kGameUserSettings);
  Click(kSettingsWindowMode);
  ASSERT_EQ(State().openCombo, kSettingsWindowMode);
  // Moves the highlight away from the selected row, so that a commit on closing would be visible
  // as index 0.
  Dialog().MouseMove(300, State().listRect.top + 10);  // highlight row 0
  Click(kSettingsVolume);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_EQ(State().windowModeIndex, 1);  // not committed
  EXPECT_EQ(State().volumePercent, 50);   // the click reached the slider
  // A click on the open combo itself only closes its list.
  Click(kSettingsWindowMode);
  ASSERT_EQ(State().openCombo, kSettingsWindowMode);
  // The click that closes the list must not open it again on release, although it lands on the
  // combo.
  Click(kSettingsWindowMode);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  // A click on another combo opens that one at once.
  Click(kSettingsWindowMode);
  Click(kSettingsFrameRate);
  EXPECT_EQ(State().openCombo, kSettingsFrameRate);
}

TEST_F(SettingsLogicTest, DisabledResolutionAndSaveIgnoreClicks) {
  Open(kGameUserSettings, L"read failed");
  ASSERT_FALSE(State().resolutionEnabled);
  // The two are disabled for different reasons: the resolution by the borderless mode, Save by the
  // read error. A press on either must leave no pressed element and must not take the focus from
  // the window mode.
  for (std::int32_t id : {kSettingsResolution, kSettingsSave}) {
    SCOPED_TRACE(id);
    const DipRect& r = Dialog().Layout()[id];
    EXPECT_FALSE(Dialog().MouseDown(r.left + 5, r.top + 5).captureMouse);
    EXPECT_EQ(State().pressedId, kSettingsNone);
    Dialog().MouseUp(r.left + 5, r.top + 5);
    EXPECT_EQ(State().openCombo, kSettingsNone);
    EXPECT_EQ(State().focusId, kSettingsWindowMode);
    EXPECT_FALSE(State().done);
  }
  EXPECT_EQ(saves_, 0);
}

TEST_F(SettingsLogicTest, ReleasingElsewhereActivatesNothing) {
  Open(kGameUserSettings);
  const DipRect& toggle = Dialog().Layout()[kSettingsVsync];
  EXPECT_TRUE(Dialog().MouseDown(toggle.left + 5, toggle.top + 5).captureMouse);
  EXPECT_EQ(State().pressedId, kSettingsVsync);
  // The capture is given up wherever the release happens, but the toggle changes only if the
  // release is over the element that was pressed.
  EXPECT_TRUE(Dialog().MouseUp(100, 100).releaseMouse);
  EXPECT_FALSE(State().vsync);
  EXPECT_EQ(State().pressedId, kSettingsNone);
}

TEST_F(SettingsLogicTest, DraggingASlider) {
  Open(kGameUserSettings);
  const DipRect& slider = Dialog().Layout()[kSettingsBrightness];
  // The thumb's centre travels between points 9 inside each edge, so the usable track is the width
  // less 18. Position 0 on it is 50 %, the middle 100 % and the right end 150 %.
  const float track = slider.Width() - 18;
  // A slider reacts to the press itself, without waiting for the release as buttons do.
  EXPECT_TRUE(Dialog().MouseDown(slider.left + 9, slider.top + 10).captureMouse);
  EXPECT_EQ(State().dragSliderId, kSettingsBrightness);
  EXPECT_EQ(State().brightnessPercent, 50);
  // While dragging, the pointer may leave the slider in any direction.
  Dialog().MouseMove(slider.left + 9 + track * 0.5f, 10);
  EXPECT_EQ(State().brightnessPercent, 100);
  EXPECT_EQ(State().hoverId, kSettingsNone);
  Dialog().MouseMove(slider.right + 100, slider.top);
  EXPECT_EQ(State().brightnessPercent, 150);
  // A release at three quarters would mean 125 %. The value stays at 150 because only moves during
  // the drag set it; the release just ends the drag.
  Dialog().MouseUp(slider.left + 9 + track * 0.75f, 600);
  EXPECT_EQ(State().brightnessPercent, 150);
  EXPECT_EQ(State().dragSliderId, kSettingsNone);
  // With the drag over, passing across the slider must not change it.
  Dialog().MouseMove(slider.left + 9, slider.top + 10);
  EXPECT_EQ(State().brightnessPercent, 150);
}

// ---------------------------------------------------------------------------
// Activation through the accessibility provider

TEST_F(SettingsLogicTest, InvokeFocusesAndActivates) {
  Open(kGameUserSettings);
  Dialog().Invoke(kSettingsVsync);
  EXPECT_EQ(State().focusId, kSettingsVsync);
  EXPECT_TRUE(State().vsync);
  Dialog().Invoke(kSettingsQuality);
  EXPECT_EQ(State().openCombo, kSettingsQuality);
  // A second invocation of an open combo closes it, the same as clicking it twice.
  Dialog().Invoke(kSettingsQuality);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  Dialog().Invoke(kSettingsResolution);  // disabled in the borderless mode
  EXPECT_EQ(State().openCombo, kSettingsNone);
  // Invoking a disabled element is ignored completely, so the focus does not move either.
  EXPECT_EQ(State().focusId, kSettingsQuality);
  Dialog().Invoke(kSettingsClose);
  EXPECT_TRUE(State().done);
  EXPECT_FALSE(State().saved);
}

// ---------------------------------------------------------------------------
// Saving

// Every control changed by keyboard, then Enter on a slider saves.
TEST_F(SettingsLogicTest, KeyboardChangesEveryControlAndSavesOnlyThose) {
  Open(kGameUserSettings);
  // This has to come first: leaving borderless enables the resolution, and without that the next
  // Tab would land on the quality and shift all the following keys.
  Press({K::kDown});                                                     // window mode: Window
  Press({K::kTab, K::kEnter, K::kHome, K::kDown, K::kDown, K::kEnter});  // 1280 x 720
  Press({K::kTab});
  Dialog().KeyDown(K::kDown, false, true);           // Alt+Down opens quality
  Press({K::kEnd, K::kSpace});                       // Cinematic
  Press({K::kTab, K::kUp});                          // 120 FPS
  Press({K::kTab, K::kSpace});                       // vertical sync on
  // From 110, Right adds 5 and PageUp adds 10.
  Press({K::kTab, K::kRight, K::kPageUp});           // brightness 125
  Press({K::kTab, K::kHome, K::kRight, K::kRight});  // volume 10
  Press({K::kEnter});
  EXPECT_TRUE(State().done);
  EXPECT_TRUE(State().saved);
  EXPECT_EQ(saves_, 1);
  // ElementsAre also fixes the order of the keys. Changing the preset writes the whole group of
  // quality keys. bFirstLaunchDetectionDone and Version are reported as well, although the
  // comparison below shows no changed line for them.
  EXPECT_THAT(
      written_,
      ElementsAre(L"FullscreenMode", L"LastConfirmedFullscreenMode", L"ResolutionSizeX",
                  L"ResolutionSizeY", L"LastUserConfirmedResolutionSizeX",
                  L"LastUserConfirmedResolutionSizeY", L"bUseVSync", L"FrameRateLimit",
                  L"Brightness", L"MasterVolume", L"sg.ViewDistanceQuality",
                  L"sg.AntiAliasingQuality", L"sg.PostProcessQuality", L"sg.ShadowQuality",
                  L"sg.GlobalIlluminationQuality", L"sg.ReflectionQuality", L"sg.TextureQuality",
                  L"sg.EffectsQuality", L"sg.FoliageQuality", L"sg.ShadingQuality",
                  L"sg.LandscapeQuality", L"bFirstLaunchDetectionDone", L"Version"));
  // Each entry is a line's number and its new text. Percentages are stored as fractions, so 125
  // becomes 1.250000 and 10 becomes 0.100000. Lines not listed have to stay as they were.
  EXPECT_EQ(ChangedLines(original_, file_), (Lines{"1: bUseVSync=True",
                                                   "3: ResolutionSizeX=1280",
                                                   "4: ResolutionSizeY=720",
                                                   "5: LastUserConfirmedResolutionSizeX=1280",
                                                   "6: LastUserConfirmedResolutionSizeY=720",
                                                   "9: FullscreenMode=2",
                                                   "10: LastConfirmedFullscreenMode=2",
                                                   "15: FrameRateLimit=120.000000",
                                                   "27: Brightness=1.250000",
                                                   "28: MasterVolume=0.100000",
                                                   "32: sg.ViewDistanceQuality=4",
                                                   "33: sg.AntiAliasingQuality=4",
                                                   "34: sg.ShadowQuality=4",
                                                   "35: sg.GlobalIlluminationQuality=4",
                                                   "36: sg.ReflectionQuality=4",
                                                   "37: sg.PostProcessQuality=4",
                                                   "38: sg.TextureQuality=4",
                                                   "39: sg.EffectsQuality=4",
                                                   "40: sg.FoliageQuality=4",
                                                   "41: sg.ShadingQuality=4",
                                                   "42: sg.LandscapeQuality=4"}));
}

TEST_F(SettingsLogicTest, MouseChangesEveryControlAndSaves) {
  Open(kGameUserSettings);
  Click(kSettingsWindowMode);
  ClickRow(0);  // Fullscreen
  ASSERT_TRUE(State().resolutionEnabled);
  Click(kSettingsResolution);
  // Scrolls from 5 to 3, which checks that a click is mapped to a row using the current scroll and
  // not the one at opening.
  Dialog().Wheel(120);
  ClickRow(9);  // 1600 x 900
  Click(kSettingsQuality);
  ClickRow(1);  // Low
  Click(kSettingsFrameRate);
  // There is too little room below this combo, so its list opens upwards.
  EXPECT_LT(State().listRect.bottom, Dialog().Layout()[kSettingsFrameRate].top);  // above
  ClickRow(8);                                                                    // Unlimited
  Click(kSettingsVsync);
  const DipRect& volume = Dialog().Layout()[kSettingsVolume];
  // Applies the slider's geometry in reverse: a quarter of the track, measured from the 9 inset,
  // gives 25 %.
  ClickAt(volume.left + 9 + (volume.Width() - 18) * 0.25f, volume.top + 15);  // 25 %
  Click(kSettingsSave);
  EXPECT_TRUE(State().saved);
  // A preset is not one level for all keys: Low sets shadows and global illumination to 1 and the
  // others to 0. Unlimited is stored as a frame rate of 0.
  EXPECT_EQ(ChangedLines(original_, file_), (Lines{"1: bUseVSync=True",
                                                   "3: ResolutionSizeX=1600",
                                                   "4: ResolutionSizeY=900",
                                                   "5: LastUserConfirmedResolutionSizeX=1600",
                                                   "6: LastUserConfirmedResolutionSizeY=900",
                                                   "9: FullscreenMode=0",
                                                   "10: LastConfirmedFullscreenMode=0",
                                                   "15: FrameRateLimit=0.000000",
                                                   "28: MasterVolume=0.250000",
                                                   "32: sg.ViewDistanceQuality=0",
                                                   "33: sg.AntiAliasingQuality=0",
                                                   "34: sg.ShadowQuality=1",
                                                   "35: sg.GlobalIlluminationQuality=1",
                                                   "36: sg.ReflectionQuality=0",
                                                   "37: sg.PostProcessQuality=0",
                                                   "38: sg.TextureQuality=0",
                                                   "39: sg.EffectsQuality=0",
                                                   "40: sg.FoliageQuality=0",
                                                   "41: sg.ShadingQuality=0",
                                                   "42: sg.LandscapeQuality=0"}));
}

TEST_F(SettingsLogicTest, SavingUntouchedSettingsWritesNothing) {
  Open(kGameUserSettings);
  // Opening and closing a list, like moving the focus, must not count as a change.
  Click(kSettingsFrameRate);
  Click(kSettingsFrameRate);
  Press({K::kTab, K::kTab});
  Click(kSettingsSave);
  EXPECT_TRUE(State().saved);
  // The save callback still runs once; it is the comparison of shown and chosen settings that
  // yields no keys, so the file stays identical to the byte.
  EXPECT_EQ(saves_, 1);
  EXPECT_TRUE(written_.empty());
  EXPECT_EQ(file_, original_);
}

TEST_F(SettingsLogicTest, OnlyVolumeChangedKeepsAnUnroundedBrightness) {
  // This brightness is not a whole percentage, so writing the slider's value back would alter it.
  // Only keys whose setting the player changed may be written.
  Open(SampleWith("Brightness=1.100000", "Brightness=1.234"));
  while (State().focusId != kSettingsVolume) Press({K::kTab});
  Press({K::kLeft});
  Dialog().Invoke(kSettingsSave);
  EXPECT_THAT(written_, ElementsAre(L"MasterVolume", L"Version"));
  EXPECT_EQ(ChangedLines(original_, file_), (Lines{"28: MasterVolume=0.750000"}));
}

TEST_F(SettingsLogicTest, CustomPresetChosenAgainWritesNoScalabilityKeys) {
  // One differing level means the group matches no preset, so the list gets a Custom entry at its
  // end.
  Open(SampleWith("sg.TextureQuality=2", "sg.TextureQuality=4"));
  Press({K::kTab, K::kEnter, K::kHome, K::kEnter});  // Auto
  // The focus is still on the quality combo after the commit, so Enter opens it again. Returning
  // to the entry shown at the start counts as unchanged, although the selection was different in
  // between.
  Press({K::kEnter, K::kEnd, K::kEnter});            // Custom again
  Press({K::kTab, K::kTab, K::kSpace});              // vertical sync on
  Click(kSettingsSave);
  EXPECT_THAT(written_, ElementsAre(L"bUseVSync", L"Version"));
}

TEST_F(SettingsLogicTest, FailedSaveShowsTheErrorAndStaysOpen) {
  // The dialog opens with this rate and offers it as an entry, but saving it is refused.
  Open(SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=25"));
  const float height = State().contentHeight;
  Press({K::kTab, K::kTab, K::kTab, K::kSpace});  // vertical sync on
  // The resize is reported by the release, since that is when Save runs and the error line
  // appears.
  const DialogEffects effects = Click(kSettingsSave);
  EXPECT_TRUE(effects.resized);
  EXPECT_FALSE(State().done);
  EXPECT_FALSE(State().saved);
  EXPECT_EQ(State().errorText, L"The settings could not be saved: frame rate limit");
  // One line of error text, 19, and a gap of 12. The Save button moves down by the same 31, from
  // 516 to 547.
  EXPECT_EQ(State().contentHeight, height + 19 + 12);
  EXPECT_EQ(Dialog().Layout()[kSettingsSave].top, 516 + 31);
  EXPECT_EQ(file_, original_);
  // Lists of the taller dialog may use the new room.
  Click(kSettingsWindowMode);
  EXPECT_EQ(State().listRect.top, Dialog().Layout()[kSettingsWindowMode].bottom + 2);
  Press({K::kEscape});

  // Another rate makes the record valid.
  Dialog().Invoke(kSettingsFrameRate);
  EXPECT_EQ(State().frameRateLabels.front(), L"25 FPS");
  // Home selects the 25 FPS entry at the front and Down the one after it, 30. Vertical sync is
  // still on from before the failed attempt, so this save stores both changes.
  Press({K::kHome, K::kDown, K::kEnter});
  Click(kSettingsSave);
  EXPECT_TRUE(State().saved);
  EXPECT_EQ(ChangedLines(original_, file_),
            (Lines{"1: bUseVSync=True", "15: FrameRateLimit=30.000000"}));
}

TEST_F(SettingsLogicTest, UnreadableFileNeverSaves) {
  Open(kGameUserSettings, L"read failed");
  while (State().focusId != kSettingsBrightness) Press({K::kTab});
  // Enter, an accessibility invocation and a direct call to Save are tried in turn, since a
  // disabled button alone would not stop the first and last. The read error has to remain on
  // display.
  Press({K::kRight, K::kEnter});  // Enter on a slider saves, when it can
  Dialog().Invoke(kSettingsSave);
  Dialog().Save();
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(State().done);
  EXPECT_EQ(State().errorText, L"The current settings could not be read: read failed");
}

TEST_F(SettingsLogicTest, EveryWayOutWithoutSaving) {
  // Each entry closes a freshly opened dialog in its own way and receives the fixture, so it can
  // use the same helpers as the tests.
  struct Case {
    const char* name;
    std::function<void(SettingsLogicTest&)> close;
  } cases[] = {
      {"Cancel clicked", [](SettingsLogicTest& t) { t.Click(kSettingsCancel); }},
      {"Close clicked", [](SettingsLogicTest& t) { t.Click(kSettingsClose); }},
      {"Escape", [](SettingsLogicTest& t) { t.Press({K::kEscape}); }},
      {"Alt+F4", [](SettingsLogicTest& t) { t.Press({K::kF4}, false, true); }},
      {"Enter on Cancel",
       [](SettingsLogicTest& t) {
         while (t.State().focusId != kSettingsCancel) t.Press({K::kTab});
         t.Press({K::kEnter});
       }},
      {"Space on Cancel",
       [](SettingsLogicTest& t) {
         while (t.State().focusId != kSettingsCancel) t.Press({K::kTab}, true);
         // Here Cancel was reached by tabbing backwards, the opposite direction to the previous
         // case.
         t.Press({K::kSpace});
       }},
      {"Alt+F4 with a list open",
       [](SettingsLogicTest& t) {
         t.Click(kSettingsQuality);
         // Escape would only close the list at this point; Alt+F4 has to end the dialog straight
         // away.
         t.Press({K::kF4}, false, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kGameUserSettings);
    // Leaves a change pending, so that a save by mistake would alter the file and be noticed.
    Press({K::kTab, K::kTab, K::kTab, K::kSpace});  // vertical sync on
    ASSERT_TRUE(State().vsync);
    c.close(*this);
    EXPECT_TRUE(State().done);
    EXPECT_FALSE(State().saved);
    // The counter is not reset by Open, so this covers the earlier cases too.
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(file_, original_);
  }
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// ---------------------------------------------------------------------------
// The launcher section: the player's download limit

constexpr std::int64_t kMiB = 1048576;

// A dialog with the launcher section over the sample file; the limit saves are
// recorded.
class DownloadLimitLogicTest : public ::testing::Test {
 public:
  // The limit has to be loaded into the state before it is moved into the dialog. Passing a second
  // callback gives the limit its own save path, separate from the game's file.
  void Open(std::int64_t current, const std::optional<std::wstring>& readError = std::nullopt) {
    SettingsDialogState state = SampleState(kGameUserSettings, readError);
    LoadDownloadLimitModel(state, current);
    dialog_.emplace(
        std::move(state), TwoLineSubtitle,
        [this](const GameSettings&, const GameSettings&) { ++gameSaves_; },
        [this](std::int64_t limit) {
          // Throws before recording, so a failed attempt leaves nothing in limitSaves_.
          if (failLimitSave_) throw std::runtime_error("disk full");
          limitSaves_.push_back(limit);
        });
  }
  SettingsDialogLogic& Dialog() { return *dialog_; }
  const SettingsDialogState& State() { return dialog_->State(); }

  // Selects an entry of the limit's list with the keyboard, the list left closed.
  void ChooseLimit(std::int32_t index) {
    // Invoke focuses the combo but also opens its list, and with an open list the arrows would
    // move only the highlight. Escape closes it, so each arrow changes the selection itself. The
    // index has to exist in the list: selection does not wrap, and the loops would not end
    // otherwise.
    Dialog().Invoke(kSettingsDownloadLimit);
    Dialog().KeyDown(K::kEscape, false, false);
    while (State().downloadLimitIndex < index) Dialog().KeyDown(K::kDown, false, false);
    while (State().downloadLimitIndex > index) Dialog().KeyDown(K::kUp, false, false);
  }

  std::optional<SettingsDialogLogic> dialog_;
  int gameSaves_ = 0;
  std::vector<std::int64_t> limitSaves_;
  // Read at each save, so a test can let the first attempt fail and the next succeed.
  bool failLimitSave_ = false;
};

TEST_F(DownloadLimitLogicTest, TabReachesTheLimitAfterTheVolume) {
  Open(0);
  std::vector<std::int32_t> order;
  // The ring has nine stops here, so the tenth Tab arrives at the quality for the second time. The
  // backward steps below start from there.
  for (int i = 0; i < 10; ++i) {
    Dialog().KeyDown(K::kTab, false, false);
    order.push_back(State().focusId);
  }
  // The sample is borderless, so the resolution is skipped.
  EXPECT_THAT(order,
              ElementsAre(kSettingsQuality, kSettingsFrameRate, kSettingsVsync, kSettingsBrightness,
                          kSettingsVolume, kSettingsDownloadLimit, kSettingsCancel, kSettingsSave,
                          kSettingsWindowMode, kSettingsQuality));
  std::vector<std::int32_t> back;
  for (int i = 0; i < 4; ++i) {
    Dialog().KeyDown(K::kTab, true, false);
    back.push_back(State().focusId);
  }
  EXPECT_THAT(back, ElementsAre(kSettingsWindowMode, kSettingsSave, kSettingsCancel,
                                kSettingsDownloadLimit));
}

TEST_F(DownloadLimitLogicTest, AChosenLimitIsSavedWithTheGameSettings) {
  Open(0);
  Dialog().Invoke(kSettingsDownloadLimit);  // opens the list
  ASSERT_EQ(State().openCombo, kSettingsDownloadLimit);
  // Entry 0 is the selected one, so two Downs reach the third.
  Dialog().KeyDown(K::kDown, false, false);
  Dialog().KeyDown(K::kDown, false, false);
  Dialog().KeyDown(K::kEnter, false, false);
  EXPECT_EQ(AccessibleName(State(), kSettingsDownloadLimit), L"Download limit: 2 MB/s");
  Dialog().Invoke(kSettingsSave);
  EXPECT_TRUE(State().saved);
  EXPECT_EQ(gameSaves_, 1);
  // The label says MB, but the value handed over is in bytes, counted as 1048576 to the MB.
  EXPECT_THAT(limitSaves_, ElementsAre(2 * kMiB));
}

TEST_F(DownloadLimitLogicTest, AnUntouchedLimitIsNotStored) {
  // Nothing stored keeps the publisher's default in force, also when it changes later.
  Open(5 * kMiB);
  Dialog().Invoke(kSettingsSave);
  EXPECT_TRUE(State().saved);
  EXPECT_TRUE(limitSaves_.empty());
}

TEST_F(DownloadLimitLogicTest, TheLimitIsSavedEvenWhenTheGameFileIsUnreadable) {
  Open(kMiB, L"read failed");
  // Without the launcher section Save is disabled after a read error. Here it stays available,
  // because the limit does not depend on the game's file.
  EXPECT_TRUE(IsElementEnabled(State(), kSettingsSave));
  ChooseLimit(0);
  Dialog().Invoke(kSettingsSave);
  EXPECT_TRUE(State().saved);
  EXPECT_EQ(gameSaves_, 0) << "the game's file is never written when it could not be read";
  // Zero is a real choice, meaning no limit, and has to be passed on rather than treated as
  // nothing to save.
  EXPECT_THAT(limitSaves_, ElementsAre(0));
}

TEST_F(DownloadLimitLogicTest, AFailedLimitSaveShowsTheErrorAndStaysOpen) {
  Open(0);
  failLimitSave_ = true;
  ChooseLimit(3);
  const DialogEffects effects = Dialog().Save();
  EXPECT_TRUE(effects.resized);
  // An exception from the callback must not escape from Save: its message becomes the error text,
  // and the dialog stays open for another attempt.
  EXPECT_FALSE(State().done);
  EXPECT_EQ(State().errorText, L"The settings could not be saved: disk full");
  failLimitSave_ = false;
  Dialog().Save();  // the limit is still the player's choice and is stored now
  EXPECT_TRUE(State().done);
  // Exactly one entry, from the second attempt. A failed save must not mark the limit as stored,
  // or the retry would skip it.
  EXPECT_THAT(limitSaves_, ElementsAre(5 * kMiB));
}

}  // namespace
}  // namespace dl::ui
