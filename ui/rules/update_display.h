// What the update flow shows: the update event that the update thread posts, and
// the rules that turn a start, a progress event or a result event into the status
// line, detail line, version label, progress bar and taskbar state. The window
// thread owns an UpdateDisplay and applies events to it; these functions make no
// Windows calls, so the Easy Anti-Cheat service query is passed in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/rules/launcher_rules.h"
#include "ui/rules/rate_meter.h"
#include "ui/rules/update_texts.h"

namespace dl::ui {

// The payload of the update event message, created by the update thread and
// freed by the window thread.
struct UpdateEvent {
  std::int32_t kind = 0;   // 0 progress, 1 finished, 2 failed or paused
  std::int32_t phase = 0;  // UpdatePhase of a progress event
  std::int64_t done = 0;
  std::int64_t total = 0;    // 0: unknown
  std::wstring status;       // new status line; empty keeps it
  std::wstring detail;       // detail line of a result
  std::wstring versionText;  // "Version " + installed version
  bool installed = false;    // the game is installed after the task
  bool usesEasyAntiCheat = false;
  bool paused = false;  // the task ended because its cancel flag was set
};

// Returns "Version " + version.
std::wstring VersionLabel(std::wstring_view version);

// The states of the taskbar button's progress.
enum class TaskbarState { kNone, kIndeterminate, kNormal, kError, kPaused };

// The update side of the controller state.
struct UpdateDisplay {
  std::wstring statusText{kStartingStatus};
  std::wstring detailText;
  std::wstring versionText{kNotInstalledVersion};
  double progress = 0;  // 0..1
  bool progressIndeterminate = false;
  bool updating = false;
  bool installed = false;
  bool eacNeeded = false;
  bool updateDone = false;
  std::int32_t lastPhase = kPhaseFinished;
  RateMeter rateMeter;
  TaskbarState taskbar = TaskbarState::kNone;
  // The download limit in force (bytes per second, 0 none); the download detail
  // line names it.
  std::int64_t downloadLimit = 0;
};

// Enters the updating state of a new task: its start status, no detail, an
// animated bar and taskbar, and no phase seen yet.
void BeginUpdate(UpdateDisplay& display, bool fullVerify);

// Applies a progress event (kind 0); secondsSinceBase is the window's monotonic
// clock, which times the rate meter's samples.
void ApplyProgressEvent(UpdateDisplay& display, const UpdateEvent& event, double secondsSinceBase);

// Applies a result event (kind 1 or 2). eacServiceMissing is asked only when the
// game needs Easy Anti-Cheat, no setup runs (eacBusy false) and the detail line is
// empty; when it says the service is missing the detail line says so.
void ApplyResultEvent(UpdateDisplay& display, const UpdateEvent& event, bool eacBusy,
                      const std::function<bool()>& eacServiceMissing);

// Leaves the updating state after a staged launcher update whose swap process did
// not start (the window then runs the game check); the status says that this
// version stays.
void ApplySwapNotStarted(UpdateDisplay& display);

// Returns the taskbar progress value out of 1000: progress clamped to 0..1.
std::uint64_t TaskbarProgressValue(double progress);

}  // namespace dl::ui
