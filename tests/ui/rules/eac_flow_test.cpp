/*
 * Follows an Easy Anti-Cheat setup through the two values it changes, an UpdateDisplay and an
 * EacFlags. BeginEacSetup puts both into the busy state, and ApplyEacResult ends it and returns
 * whether the game should start now. After the main steps the tests feed both values to the button
 * rules, so they also prove that Play is blocked during the setup and turns into Retry after a
 * failure. ApplyEacPreview sets the same values directly for screenshots.
 */
#include "ui/rules/eac_flow.h"

#include <gtest/gtest.h>

namespace dl::ui {
namespace {

// Copies the display and the flags into the input of the button rules. The settings and the engine
// are set as present, so that the buttons depend on the update and Easy Anti-Cheat state under
// test.
ButtonRules Buttons(const UpdateDisplay& display, const EacFlags& flags) {
  ButtonState state;
  state.settingsLoaded = state.engineExists = true;
  state.updating = display.updating;
  state.installed = display.installed;
  state.eacNeeded = display.eacNeeded;
  state.eacBusy = flags.busy;
  state.eacFailed = flags.failed;
  return ComputeButtonRules(state);
}

// Progress starts at 1 so that the reset to 0 at the start of a setup can be seen.
UpdateDisplay InstalledWithEac() {
  UpdateDisplay display;
  display.installed = display.eacNeeded = true;
  display.progress = 1;
  display.statusText = L"Ready to play";
  return display;
}

TEST(EacFlowTest, SetupFromPlayThenTheGame) {
  UpdateDisplay display = InstalledWithEac();
  // The old failure flag must be cleared when the new setup begins, or the button would still read
  // "Retry" afterwards.
  EacFlags flags{false, true};  // a failed setup before: Play read "Retry"
  BeginEacSetup(display, flags, EacAction::kInstall);
  EXPECT_TRUE(flags.busy);
  EXPECT_FALSE(flags.failed);
  EXPECT_EQ(display.statusText, L"Installing Easy Anti-Cheat... Windows will ask for permission.");
  EXPECT_EQ(display.detailText,
            L"Choose Yes in the Windows window. This is needed once on this PC.");
  EXPECT_EQ(display.progress, 0);
  EXPECT_TRUE(display.progressIndeterminate);
  EXPECT_EQ(display.taskbar, TaskbarState::kIndeterminate);
  EXPECT_FALSE(Buttons(display, flags).playEnabled);
  EXPECT_FALSE(Buttons(display, flags).repairEacEnabled);

  EacResult done;
  done.succeeded = true;
  done.status = L"Easy Anti-Cheat is ready.";
  // The return value of ApplyEacResult needs both success and this wish to play. The declined case
  // in the next test also sets it, yet gets false because the setup failed.
  done.playAfter = true;
  EXPECT_TRUE(ApplyEacResult(display, flags, done));
  EXPECT_FALSE(flags.busy || flags.failed);
  EXPECT_FALSE(display.progressIndeterminate);
  EXPECT_EQ(display.statusText, L"Easy Anti-Cheat is ready.");
  // The hint about the Windows prompt must go once the setup is done, so an empty detail replaces
  // it.
  EXPECT_EQ(display.detailText, L"");
  EXPECT_EQ(display.taskbar, TaskbarState::kNone);
  EXPECT_TRUE(Buttons(display, flags).playEnabled);
  EXPECT_EQ(Buttons(display, flags).playCaption, L"Play");
}

TEST(EacFlowTest, FailuresTurnPlayIntoRetry) {
  struct Case {
    const char* name;
    EacResult result;
    const wchar_t* status;
    const wchar_t* detail;
  } cases[] = {
      {"declined",
       {false, "EAC_ELEVATION_DECLINED",
        L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.",
        L"EAC_ELEVATION_DECLINED: the Windows permission prompt was refused", true},
       L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.",
       L"EAC_ELEVATION_DECLINED: the Windows permission prompt was refused"},
      {"could not run", EacTaskFailure(L"the game is not installed", true),
       L"Easy Anti-Cheat could not be set up. Press Verify and repair, then try again.",
       L"the game is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDisplay display = InstalledWithEac();
    EacFlags flags;
    BeginEacSetup(display, flags, EacAction::kRepair);
    // A leftover value in the bar shows that it is ApplyEacResult that sets progress back to 0,
    // not just BeginEacSetup.
    display.progress = 0.3;
    EXPECT_FALSE(ApplyEacResult(display, flags, c.result));  // no Play after a failure
    EXPECT_FALSE(flags.busy);
    EXPECT_TRUE(flags.failed);
    EXPECT_EQ(display.progress, 0);
    EXPECT_EQ(display.taskbar, TaskbarState::kError);
    EXPECT_EQ(display.statusText, c.status);
    EXPECT_EQ(display.detailText, c.detail);
    // Play has to stay enabled after a failure, because the same button, now captioned "Retry", is
    // the way to try again.
    EXPECT_TRUE(Buttons(display, flags).playEnabled);
    EXPECT_EQ(Buttons(display, flags).playCaption, L"Retry");
  }
  // The code is fixed and does not depend on the reason text passed in.
  EXPECT_EQ(EacTaskFailure(L"x", false).code, "NOT_INSTALLED");
}

TEST(EacFlowTest, PreviewsOfTheScreenshotModes) {
  // The failure previews empty the bar, while "install" and "notice" leave the 0.5 that was there.
  // During "install" the bar is indeterminate as well.
  struct Case {
    const wchar_t* word;
    bool busy, failed, indeterminate, playEnabled;
    const wchar_t* playCaption;
    double progress;
  } cases[] = {
      {L"install", true, false, true, false, L"Play", 0.5},
      {L"declined", false, true, false, true, L"Retry", 0},
      {L"failed", false, true, false, true, L"Retry", 0},
      {L"notice", false, false, false, true, L"Play", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.word)));
    UpdateDisplay display;
    // If the preview left this flag set, the button rules would disable Play in the rows that
    // expect it enabled.
    display.updating = true;  // the screenshot came while an update still ran
    display.progress = 0.5;
    EacFlags flags;
    ApplyEacPreview(display, flags, c.word);
    EXPECT_FALSE(display.updating);
    EXPECT_TRUE(display.installed && display.eacNeeded);
    EXPECT_EQ(flags.busy, c.busy);
    EXPECT_EQ(flags.failed, c.failed);
    EXPECT_EQ(display.progressIndeterminate, c.indeterminate);
    EXPECT_EQ(display.progress, c.progress);
    // Compares with the preview's own text, so this checks that the text reaches the display. The
    // wording itself is pinned in the launcher rules tests.
    EXPECT_EQ(display.statusText, EacPreview(c.word).status);
    EXPECT_EQ(Buttons(display, flags).playEnabled, c.playEnabled);
    EXPECT_EQ(Buttons(display, flags).playCaption, c.playCaption);
  }
}

}  // namespace
}  // namespace dl::ui
