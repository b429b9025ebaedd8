/*
 * Carries the display and the flags through one setup. BeginEacSetup makes them busy, and
 * ApplyEacResult ends that state, whether its record holds a real outcome or comes from
 * EacTaskFailure. ApplyEacPreview writes the same fields directly from a preview word.
 */
#include "ui/rules/eac_flow.h"

namespace dl::ui {

void BeginEacSetup(UpdateDisplay& display, EacFlags& flags, EacAction action) {
  flags.busy = true;
  flags.failed = false;
  StatusTexts texts = EacStartTexts(action);
  display.statusText = std::move(texts.status);
  display.detailText = std::move(texts.detail);
  display.progress = 0;
  display.progressIndeterminate = true;
  display.taskbar = TaskbarState::kIndeterminate;
}

EacResult EacTaskFailure(std::wstring_view message, bool playAfter) {
  EacResult result;
  result.code = "NOT_INSTALLED";
  result.status = kEacCouldNotBeSetUp;
  result.detail = message;
  result.playAfter = playAfter;
  return result;
}

bool ApplyEacResult(UpdateDisplay& display, EacFlags& flags, const EacResult& result) {
  // Busy and the animation end on both outcomes, before the branch; otherwise a failed setup would
  // keep Play disabled.
  flags.busy = false;
  display.progressIndeterminate = false;
  display.statusText = result.status;
  display.detailText = result.detail;
  if (result.succeeded) {
    flags.failed = false;
    display.taskbar = TaskbarState::kNone;
    return result.playAfter;
  }
  flags.failed = true;
  display.progress = 0;
  display.taskbar = TaskbarState::kError;
  // A failure drops playAfter, so the game does not start by itself.
  return false;
}

void ApplyEacPreview(UpdateDisplay& display, EacFlags& flags, std::wstring_view word) {
  const EacPreviewLook look = EacPreview(word);
  display.eacNeeded = true;
  display.installed = true;
  flags.busy = look.eacBusy;
  flags.failed = look.eacFailed;
  // Only the "declined" and "failed" previews reset the bar; the others leave its value alone.
  if (look.progressZero) display.progress = 0;
  display.progressIndeterminate = look.progressIndeterminate;
  display.statusText = look.status;
  display.detailText = look.detail;
  display.updating = false;
}

}  // namespace dl::ui
