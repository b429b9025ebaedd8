/*
 * Carries an UpdateDisplay through one update task: BeginUpdate resets it for the task, progress
 * events refresh it, and a result event or a swap that did not start ends the updating state. The
 * functions change the display in place, and fields they do not set keep their earlier values, so
 * the order of calls matters. Byte-counting phases feed the rate meter, whose estimates go into
 * the detail line.
 */
#include "ui/rules/update_display.h"

#include <algorithm>
#include <cmath>

namespace dl::ui {

std::wstring VersionLabel(std::wstring_view version) { return L"Version " + std::wstring(version); }

void BeginUpdate(UpdateDisplay& display, bool fullVerify) {
  display.updating = true;
  display.statusText = UpdateStartStatus(fullVerify);
  display.detailText.clear();
  display.progressIndeterminate = true;
  // Stands for no phase seen, so the first event of another phase clears the rate samples left by
  // the previous task.
  display.lastPhase = kPhaseFinished;
  display.taskbar = TaskbarState::kIndeterminate;
}

void ApplyProgressEvent(UpdateDisplay& display, const UpdateEvent& event, double secondsSinceBase) {
  if (!event.status.empty()) display.statusText = event.status;
  if (event.phase != display.lastPhase) {
    display.rateMeter.Clear();
    display.lastPhase = event.phase;
  }
  // Applying is shown as work in progress: the engine reports it once, with nothing
  // done out of the number of files, and then only its end, so a fraction would drop
  // the bar from full to empty and leave it there until the update ends.
  const bool applying = event.phase == kPhaseApplying;
  display.progressIndeterminate = applying || (event.total == 0 && event.phase == kPhaseChecking);
  // Without a usable total the bar keeps its last value, and a total of 0 never reaches the
  // division.
  if (event.total > 0 && !applying) {
    display.progress = static_cast<double>(event.done) / static_cast<double>(event.total);
  }
  // Downloading must keep a value between these two, or its bytes would give no rate.
  const bool countsBytes = event.phase >= kPhaseVerifying && event.phase <= kPhaseBuilding;
  if (countsBytes) display.rateMeter.Add(secondsSinceBase, event.done);
  const auto rate = countsBytes ? display.rateMeter.BytesPerSecond() : std::nullopt;
  const auto remaining =
      countsBytes ? display.rateMeter.RemainingSeconds(event.total) : std::nullopt;
  // A phase without a text of its own leaves the previous detail line standing.
  if (auto detail = ProgressDetail(event.phase, event.done, event.total, rate, remaining)) {
    if (event.phase == kPhaseDownloading) *detail += LimitedToText(display.downloadLimit);
    display.detailText = std::move(*detail);
  }
  display.taskbar =
      display.progressIndeterminate ? TaskbarState::kIndeterminate : TaskbarState::kNormal;
}

void ApplyResultEvent(UpdateDisplay& display, const UpdateEvent& event, bool eacBusy,
                      const std::function<bool()>& eacServiceMissing) {
  display.progressIndeterminate = false;
  display.updating = false;
  display.statusText = event.status;
  display.detailText = event.detail;
  if (event.kind == 1) {
    display.progress = 1;
    display.taskbar = TaskbarState::kNone;
  } else {
    display.taskbar = event.paused ? TaskbarState::kPaused : TaskbarState::kError;
  }
  display.installed = event.installed;
  display.eacNeeded = event.installed && event.usesEasyAntiCheat;
  if (event.installed) display.versionText = event.versionText;
  // The query runs last, and an empty function is skipped because calling it would throw.
  if (display.eacNeeded && !eacBusy && display.detailText.empty() && eacServiceMissing &&
      eacServiceMissing()) {
    display.detailText = kEacNotInstalledDetail;
  }
  display.updateDone = true;
}

// Unlike a result event, this leaves updateDone, the installed state and the detail line
// untouched.
void ApplySwapNotStarted(UpdateDisplay& display) {
  display.statusText = kSwapNotStartedStatus;
  display.updating = false;
  display.progressIndeterminate = false;
  display.taskbar = TaskbarState::kNone;
}

std::uint64_t TaskbarProgressValue(double progress) {
  if (!(progress > 0)) return 0;  // also NaN
  // Fractions are cut off: 0.4567 gives 456.
  return static_cast<std::uint64_t>(std::min(progress, 1.0) * 1000);
}

}  // namespace dl::ui
