/*
 * Feeds update events into an UpdateDisplay and checks the text lines, the bar and the taskbar
 * state that result. BeginUpdate prepares the display, ApplyProgressEvent works in one report
 * after another, and ApplyResultEvent or ApplySwapNotStarted ends the updating state. The display
 * carries state between calls, so their order matters: a report without a status keeps the status
 * line, and the rate comes from earlier reports of the same phase. Small builder functions make
 * the events, and further tables cover the taskbar value and the download limit's texts.
 */
#include "ui/rules/update_display.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dl::ui {
namespace {

constexpr std::int64_t MiB = 1048576;

// The braces fill TaskOutcome by position, so the arguments have to stay in the order of its
// fields. The two bools are easy to swap: full verification comes first, work done second.
TaskOutcome Outcome(TaskEnd end, bool full, bool work, std::string code = {},
                    std::wstring message = {}) {
  return {end, full, work, std::move(code), std::move(message)};
}

// Kind 0 marks a progress report; result events take their kind from ResultTexts instead. An empty
// status means that the report brings no new status line.
UpdateEvent Progress(std::int32_t phase, std::int64_t done, std::int64_t total,
                     std::wstring status = {}) {
  UpdateEvent event;
  event.kind = 0;
  event.phase = phase;
  event.done = done;
  event.total = total;
  event.status = std::move(status);
  return event;
}

// The version text is set even when nothing is installed. That lets the outcome table show that
// the installed flag, not the text, decides between "Version 1.1.0" and "Not installed".
UpdateEvent Result(const ResultTexts& texts, bool installed, bool eac = false) {
  UpdateEvent event;
  event.kind = texts.kind;
  event.paused = texts.paused;
  event.status = texts.status;
  event.detail = texts.detail;
  event.installed = installed;
  event.usesEasyAntiCheat = eac;
  event.versionText = VersionLabel(L"1.1.0");
  return event;
}

// The callable counts its calls through the pointer, so a test can tell "not asked" from "asked
// and answered no". The int has to outlive the returned function.
std::function<bool()> ServiceMissing(bool missing, int* asked) {
  return [missing, asked] {
    ++*asked;
    return missing;
  };
}

// Follows one display through a whole installation. The old detail text is set first to show that
// BeginUpdate clears it.
TEST(UpdateDisplayTest, FirstInstallFromStartToFinish) {
  UpdateDisplay display;
  display.detailText = L"Sign-in is off: ...";
  BeginUpdate(display, false);
  EXPECT_TRUE(display.updating);
  EXPECT_EQ(display.statusText, L"Checking for updates...");
  EXPECT_EQ(display.detailText, L"");
  EXPECT_TRUE(display.progressIndeterminate);
  EXPECT_EQ(display.taskbar, TaskbarState::kIndeterminate);

  // Each event, then what the lines, the bar and the taskbar show.
  struct Step {
    UpdateEvent event;
    // Time of the report, from which the rate is worked out. At 9.0 the rate stays 4 MiB/s whether
    // it is measured from the first download report (32 MiB in 8 s) or from the second (28 MiB in
    // 7 s).
    double atSeconds;
    const wchar_t* status;
    const wchar_t* detail;
    // The exact fraction, while the detail line shows a floored percentage: 4 of 32 MiB is 0.125
    // here and 12 % in the text.
    double progress;
    bool indeterminate;
    TaskbarState taskbar;
  } steps[] = {
      {Progress(0, 0, 0), 0.1, L"Checking for updates...", L"Checking the release...", 0, true,
       TaskbarState::kIndeterminate},
      {Progress(0, 0, 0, WorkFoundStatus(L"1.1.0", 32 * MiB)), 0.2, L"Downloading 1.1.0 (32.0 MiB)",
       L"Checking the release...", 0, true, TaskbarState::kIndeterminate},
      {Progress(2, 0, 32 * MiB), 1.0, L"Downloading 1.1.0 (32.0 MiB)",
       L"Downloaded 0 KiB of 32.0 MiB (0 %)", 0, false, TaskbarState::kNormal},
      // One second later the rate is known: 4 MiB/s, 7 s for the remaining 28 MiB.
      {Progress(2, 4 * MiB, 32 * MiB), 2.0, L"Downloading 1.1.0 (32.0 MiB)",
       L"Downloaded 4.0 MiB of 32.0 MiB (12 %) \u00B7 4.0 MiB/s \u00B7 7 s left", 0.125, false,
       TaskbarState::kNormal},
      // All of it: no time is left.
      {Progress(2, 32 * MiB, 32 * MiB), 9.0, L"Downloading 1.1.0 (32.0 MiB)",
       L"Downloaded 32.0 MiB of 32.0 MiB (100 %) \u00B7 4.0 MiB/s", 1, false,
       TaskbarState::kNormal},
      // A new phase starts a new rate.
      {Progress(3, 8 * MiB, 32 * MiB), 9.5, L"Downloading 1.1.0 (32.0 MiB)",
       L"Built 8.0 MiB of 32.0 MiB (25 %)", 0.25, false, TaskbarState::kNormal},
      // Applying animates the bar whatever its counts say (the engine reports none
      // done of the files to move, then its end): the bar never drops back to 0.
      {Progress(4, 0, 3), 10.0, L"Downloading 1.1.0 (32.0 MiB)", L"Applying update...", 0.25, true,
       TaskbarState::kIndeterminate},
      {Progress(4, 0, 0), 10.05, L"Downloading 1.1.0 (32.0 MiB)", L"Applying update...", 0.25, true,
       TaskbarState::kIndeterminate},
      {Progress(4, 1, 3), 10.1, L"Downloading 1.1.0 (32.0 MiB)", L"Applying update...", 0.25, true,
       TaskbarState::kIndeterminate},
      // The finished phase keeps the detail line.
      {Progress(5, 1, 1), 10.2, L"Downloading 1.1.0 (32.0 MiB)", L"Applying update...", 1, false,
       TaskbarState::kNormal},
  };
  // The steps share one display and cannot be reordered or run alone. The status found in the
  // second step, for example, has to survive all later ones, whose events carry none.
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "phase " << s.event.phase << " at " << s.atSeconds);
    ApplyProgressEvent(display, s.event, s.atSeconds);
    EXPECT_EQ(display.statusText, s.status);
    EXPECT_EQ(display.detailText, s.detail);
    EXPECT_DOUBLE_EQ(display.progress, s.progress);
    EXPECT_EQ(display.progressIndeterminate, s.indeterminate);
    EXPECT_EQ(display.taskbar, s.taskbar);
    EXPECT_EQ(display.lastPhase, s.event.phase);
    EXPECT_TRUE(display.updating);
  }

  int asked = 0;
  // The service would be reported missing if asked, so an unwanted question would show up both in
  // the counter and in the detail line.
  ApplyResultEvent(display,
                   Result(UpdateResultTexts(Outcome(TaskEnd::kFinished, false, true), L""), true),
                   false, ServiceMissing(true, &asked));
  EXPECT_FALSE(display.updating);
  EXPECT_FALSE(display.progressIndeterminate);
  EXPECT_TRUE(display.installed);
  EXPECT_TRUE(display.updateDone);
  EXPECT_FALSE(display.eacNeeded);
  EXPECT_EQ(asked, 0);  // the game does not use Easy Anti-Cheat
  EXPECT_EQ(display.statusText, L"Ready to play");
  EXPECT_EQ(display.detailText, L"");
  EXPECT_EQ(display.versionText, L"Version 1.1.0");
  EXPECT_DOUBLE_EQ(display.progress, 1);
  EXPECT_EQ(display.taskbar, TaskbarState::kNone);
}

// Each outcome ends the updating state and sets updateDone, including a pause and an error. Only
// the finished one fills the bar and clears the taskbar; the others leave the bar where the
// download stopped.
TEST(UpdateDisplayTest, ResultEventsOfEveryOutcome) {
  struct Case {
    const char* name;
    TaskOutcome outcome;
    bool installed;
    const wchar_t* status;
    const wchar_t* detail;
    double progress;  // the bar keeps its fraction unless finished
    TaskbarState taskbar;
    // Depends on the installed flag alone: a failed update over a playable release still shows
    // that release's version.
    const wchar_t* version;
  } cases[] = {
      {"verified intact", Outcome(TaskEnd::kFinished, true, false), true,
       L"All game files are intact. Ready to play", L"", 1, TaskbarState::kNone, L"Version 1.1.0"},
      {"paused", Outcome(TaskEnd::kCancelled, false, true), false,
       L"Update paused. Downloaded parts are kept; press Verify and repair to continue.", L"", 0.4,
       TaskbarState::kPaused, L"Not installed"},
      {"server gone, older release playable",
       Outcome(TaskEnd::kUpdateError, false, false, "SOURCE_UNAVAILABLE"), true,
       L"Cannot reach the update server. You can still play the installed version.",
       L"SOURCE_UNAVAILABLE", 0.4, TaskbarState::kError, L"Version 1.1.0"},
      {"refused by the release rules",
       Outcome(TaskEnd::kUpdateError, false, false, "RELEASE_EXPIRED"), false,
       L"The update could not be verified and was not installed. Please report this code.",
       L"RELEASE_EXPIRED", 0.4, TaskbarState::kError, L"Not installed"},
      {"other error",
       {TaskEnd::kOtherError, false, false, {}, L"disk on fire"},
       false,
       L"The update failed. Please try again.",
       L"disk on fire",
       0.4,
       TaskbarState::kError,
       L"Not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDisplay display;
    BeginUpdate(display, c.outcome.fullVerify);
    // Puts the bar at 4 / 10 = 0.4 before the result arrives, so that a kept fraction can be told
    // from a reset one.
    ApplyProgressEvent(display, Progress(2, 4, 10), 1.0);
    int asked = 0;
    ApplyResultEvent(display, Result(UpdateResultTexts(c.outcome, L""), c.installed), false,
                     ServiceMissing(true, &asked));
    EXPECT_FALSE(display.updating);
    EXPECT_TRUE(display.updateDone);
    EXPECT_EQ(display.installed, c.installed);
    EXPECT_EQ(display.statusText, c.status);
    EXPECT_EQ(display.detailText, c.detail);
    EXPECT_DOUBLE_EQ(display.progress, c.progress);
    EXPECT_EQ(display.taskbar, c.taskbar);
    EXPECT_EQ(display.versionText, c.version);
  }
}

// The hint appears only if the game uses Easy Anti-Cheat, is installed, no setup is running, the
// detail line is still empty and the service is missing.
TEST(UpdateDisplayTest, EasyAntiCheatHintAfterAnUpdate) {
  struct Case {
    const char* name;
    bool usesEac, installed, eacBusy, serviceMissing;
    const wchar_t* note;  // fills the detail line first
    // Whether the service is looked up at all. The other conditions are tested first, so one
    // failing condition is enough to skip the lookup.
    bool asked;
    const wchar_t* detail;
  } cases[] = {
      {"service missing", true, true, false, true, L"", true,
       L"Easy Anti-Cheat is not installed on this PC yet. Press Play: Windows will ask for "
       L"permission once."},
      {"service present", true, true, false, false, L"", true, L""},
      {"setup running", true, true, true, true, L"", false, L""},
      {"detail already set", true, true, false, true, L"Launcher update skipped.", false,
       L"Launcher update skipped."},
      {"not installed", true, false, false, true, L"", false, L""},
      {"game without Easy Anti-Cheat", false, true, false, true, L"", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDisplay display;
    BeginUpdate(display, false);
    int asked = 0;
    ApplyResultEvent(display,
                     Result(UpdateResultTexts(Outcome(TaskEnd::kFinished, false, false), c.note),
                            c.installed, c.usesEac),
                     c.eacBusy, ServiceMissing(c.serviceMissing, &asked));
    // This flag ignores the running setup, the note and the service: it is set even in the rows
    // where no hint is shown.
    EXPECT_EQ(display.eacNeeded, c.usesEac && c.installed);
    EXPECT_EQ(asked > 0, c.asked);
    EXPECT_EQ(display.detailText, c.detail);
  }
}

TEST(UpdateDisplayTest, SwapThatDidNotStartLeavesTheUpdatingState) {
  UpdateDisplay display;
  BeginUpdate(display, false);
  // The launcher's own update travels as an ordinary phase 4 report whose status names the new
  // version. It leaves the display updating with an animated bar, which the next call has to undo.
  ApplyProgressEvent(display, Progress(4, 0, 0, LauncherStagedStatus(L"2.0.0")), 0.5);
  EXPECT_EQ(display.statusText, L"Updating the launcher to 2.0.0...");
  ApplySwapNotStarted(display);
  EXPECT_EQ(display.statusText,
            L"The launcher update could not be started; you can keep using this version.");
  EXPECT_FALSE(display.updating);
  EXPECT_FALSE(display.progressIndeterminate);
  EXPECT_EQ(display.taskbar, TaskbarState::kNone);
  // "Verify and repair" may run the game check now.
  ButtonState state;
  // The display's updating flag is copied into the button rules, so a flag left set after the
  // failed start would show here as a disabled button.
  state.settingsLoaded = state.engineExists = true;
  state.updating = display.updating;
  EXPECT_TRUE(ComputeButtonRules(state).verifyEnabled);
}

// The fraction is scaled by 1000 and truncated, so 0.4567 gives 456. Values outside 0 to 1 are
// clamped. NaN needs its own answer because converting it to an integer is undefined in C++.
TEST(UpdateDisplayTest, TaskbarValueOutOf1000) {
  struct Case {
    double progress;
    std::uint64_t value;
  } cases[] = {{0, 0}, {0.4567, 456}, {1, 1000}, {1.5, 1000}, {-0.1, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(TaskbarProgressValue(c.progress), c.value);
  }
}

}  // namespace
}  // namespace dl::ui

namespace dl::ui {
namespace {

// Under a download limit the download line names it; the other phases do not, and a
// limit changed during the download shows from the next report on.
TEST(UpdateDisplayTest, DownloadLineNamesTheLimit) {
  UpdateDisplay display;
  BeginUpdate(display, false);
  // Bytes per second, with 0 for no limit. The value is read at each report, so changing it
  // between reports needs no other call.
  display.downloadLimit = 5 * 1048576;
  ApplyProgressEvent(display, Progress(kPhaseDownloading, 0, 4 * 1048576), 0);
  EXPECT_EQ(display.detailText, L"Downloaded 0 KiB of 4.0 MiB (0 %) \u00B7 limited to 5 MB/s");
  display.downloadLimit = 0;
  // Only half a second has passed since the first report, too short for a rate, so the line ends
  // after the percentage.
  ApplyProgressEvent(display, Progress(kPhaseDownloading, 1048576, 4 * 1048576), 0.5);
  EXPECT_EQ(display.detailText, L"Downloaded 1.0 MiB of 4.0 MiB (25 %)");
  // The limit is set again before the building report, so its absence from that line is due to the
  // phase and not to a missing limit.
  display.downloadLimit = 1048576;
  ApplyProgressEvent(display, Progress(kPhaseBuilding, 0, 4 * 1048576), 1);
  EXPECT_EQ(display.detailText, L"Built 0 KiB of 4.0 MiB (0 %)");
}

// The units count in steps of 1024 although they read MB and KB: 4000000 / 1048576 is 3.81, shown
// as 3.8. Whole numbers drop the decimal, amounts below 1048576 use KB, and a tiny limit such as
// 100 bytes still shows 1 KB/s instead of 0. Zero and negative values both mean no limit and give
// no suffix.
TEST(UpdateDisplayTest, DownloadLimitLabels) {
  const struct {
    std::int64_t limit;
    const wchar_t* label;
    const wchar_t* suffix;
  } cases[] = {
      {0, L"No limit", L""},
      {-1, L"No limit", L""},
      {1048576, L"1 MB/s", L" \u00B7 limited to 1 MB/s"},
      {100 * 1048576, L"100 MB/s", L" \u00B7 limited to 100 MB/s"},
      {2621440, L"2.5 MB/s", L" \u00B7 limited to 2.5 MB/s"},
      {4000000, L"3.8 MB/s", L" \u00B7 limited to 3.8 MB/s"},
      {65536, L"64 KB/s", L" \u00B7 limited to 64 KB/s"},
      {100, L"1 KB/s", L" \u00B7 limited to 1 KB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(DownloadLimitLabel(c.limit), c.label);
    EXPECT_EQ(LimitedToText(c.limit), c.suffix);
  }
}

}  // namespace
}  // namespace dl::ui
