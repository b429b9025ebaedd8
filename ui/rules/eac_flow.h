// How the Easy Anti-Cheat setup shows in the window: entering the busy state, the
// result record the setup thread posts, applying it, and the previews of the
// screenshot modes. Pure: the window starts the thread, the animation timer and the
// taskbar from what these leave in the display.
#pragma once

#include <string>
#include <string_view>

#include "ui/rules/launcher_rules.h"
#include "ui/rules/update_display.h"

namespace dl::ui {

// The payload of the Easy Anti-Cheat result message.
struct EacResult {
  bool succeeded = false;
  std::string code;  // the outcome's code, such as "EAC_ELEVATION_DECLINED"
  std::wstring status;
  std::wstring detail;
  bool playAfter = false;  // start the game when the setup succeeded
};

// The controller's Easy Anti-Cheat flags.
struct EacFlags {
  bool busy = false;    // a setup runs
  bool failed = false;  // the last setup failed: Play shows "Retry"
};

// Enters the busy state of a setup: its status and detail lines, the bar at 0 and
// animated, the taskbar animated.
void BeginEacSetup(UpdateDisplay& display, EacFlags& flags, EacAction action);

// Returns the result of a setup that could not run (no installed release, or an
// error before the setup's own outcome); message is the error's text.
EacResult EacTaskFailure(std::wstring_view message, bool playAfter);

// Applies a setup result; returns whether Play follows (it succeeded and was started
// from Play).
bool ApplyEacResult(UpdateDisplay& display, EacFlags& flags, const EacResult& result);

// Shows the preview of an "--eac-preview" word: the game installed and needing Easy
// Anti-Cheat, not updating, and the preview's lines and flags.
void ApplyEacPreview(UpdateDisplay& display, EacFlags& flags, std::wstring_view word);

}  // namespace dl::ui
