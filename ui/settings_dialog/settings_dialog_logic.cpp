/*
 * Turns input calls into changes of one shared dialog state and hands back the effects the window
 * must carry out. Keyboard, mouse and accessibility calls converge on a few helpers that open or
 * close a list, move focus, set a slider or save, and the model functions do the actual value
 * changes. Hit tests and list placement rely on the stored layout, which has to be computed before
 * input arrives and again when an error text changes the height. An open list gets first claim on
 * keys and clicks, and its highlight becomes the selection only on commit.
 */
#include "ui/settings_dialog/settings_dialog_logic.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "text/encoding.h"

namespace dl::ui {

namespace {

// Percentage points per arrow key; the page keys use the larger step below.
constexpr std::int32_t kSliderKeyStep = 5;
constexpr std::int32_t kSliderPageStep = 10;
// Windows reports one notch of a standard mouse wheel as a delta of 120.
constexpr std::int32_t kWheelNotch = 120;
constexpr std::int32_t kRowsPerNotch = 2;

}  // namespace

SettingsDialogLogic::SettingsDialogLogic(SettingsDialogState state, MeasureTextHeight measure,
                                         SaveSettingsFile save,
                                         std::function<void(std::int64_t)> saveLimit)
    : state_(std::move(state)),
      measure_(std::move(measure)),
      save_(std::move(save)),
      saveLimit_(std::move(saveLimit)) {
  // The parameters have been moved from by now, so the layout must be computed from the members.
  layout_ = LayoutSettingsDialog(state_, measure_);
  // Lists are fitted to the content height until SetClientHeight supplies the real one.
  clientHeight_ = layout_.contentHeight;
}

// Only Save can return effects here. A slider id passes through unchanged, since sliders move by
// dragging or keys and have no activation.
DialogEffects SettingsDialogLogic::Activate(std::int32_t id) {
  if (!IsElementEnabled(state_, id)) return {};
  if (id == kSettingsClose || id == kSettingsCancel) {
    End();
  } else if (IsCombo(id)) {
    if (state_.openCombo == id) {
      CloseList(false);
    } else {
      OpenList(id);
    }
  } else if (id == kSettingsVsync) {
    state_.vsync = !state_.vsync;
  } else if (id == kSettingsSave) {
    return Save();
  }
  return {};
}

DialogEffects SettingsDialogLogic::Invoke(std::int32_t id) {
  if (!IsElementEnabled(state_, id)) return {};
  // Close never takes focus because it is no tab stop; every other enabled element is focused
  // first, as a click would do.
  if (id != kSettingsClose) state_.focusId = id;
  return Activate(id);
}

// Copies the current selection into the highlight, so moving through the list leaves the real
// setting alone until CloseList commits it. The placement is computed once here, and the stored
// rectangle then serves hit tests and scrolling while the list is open.
void SettingsDialogLogic::OpenList(std::int32_t comboId, bool evenWhenDisabled) {
  if (!IsCombo(comboId) || (!evenWhenDisabled && !IsElementEnabled(state_, comboId))) return;
  const std::int32_t selected = ComboSelection(state_, comboId);
  const ComboListPlacement placement =
      PlaceComboList(layout_[comboId], ComboCount(state_, comboId), selected, clientHeight_);
  state_.openCombo = comboId;
  state_.highlight = selected;
  state_.scroll = placement.scroll;
  state_.listRect = placement.rect;
}

void SettingsDialogLogic::CloseList(bool commit) {
  if (state_.openCombo == kSettingsNone) return;
  // The commit needs openCombo to know which combo to change, so it must come before the reset
  // below.
  if (commit) SelectComboEntry(state_, state_.openCombo, state_.highlight);
  state_.openCombo = kSettingsNone;
}

// Order matters: Alt+F4 ends the dialog even over an open list, Alt+Down opens a closed list
// before plain Down could step the selection, and then an open list sees the key. What the list
// does not consume goes on to the focused control.
DialogEffects SettingsDialogLogic::KeyDown(DialogKey key, bool shift, bool alt) {
  state_.focusVisible = true;
  if (alt && key == DialogKey::kF4) {
    End();
    return {};
  }
  if (alt && key == DialogKey::kDown && IsCombo(state_.focusId) &&
      state_.openCombo == kSettingsNone) {
    OpenList(state_.focusId);
    return {};
  }
  if (state_.openCombo != kSettingsNone && HandleListKey(key)) return {};
  return HandleFocusKey(key, shift);
}

// Returns true when the key is used up. Escape therefore closes just the list, and a second Escape
// reaches HandleFocusKey and ends the dialog.
bool SettingsDialogLogic::HandleListKey(DialogKey key) {
  switch (key) {
    case DialogKey::kEnter:
    case DialogKey::kSpace:
      CloseList(true);
      return true;
    case DialogKey::kEscape:
      CloseList(false);
      return true;
    case DialogKey::kUp:
      MoveHighlight(state_.highlight - 1);
      return true;
    case DialogKey::kDown:
      MoveHighlight(state_.highlight + 1);
      return true;
    case DialogKey::kHome:
      MoveHighlight(0);
      return true;
    case DialogKey::kEnd:
      MoveHighlight(ComboCount(state_, state_.openCombo) - 1);
      return true;
    case DialogKey::kTab:
      // Focus leaves the combo: its list must not stay open under another control.
      CloseList(false);
      // False lets the same Tab press go on to HandleFocusKey, which moves the focus.
      return false;
    default:
      return false;
  }
}

DialogEffects SettingsDialogLogic::HandleFocusKey(DialogKey key, bool shift) {
  const std::int32_t focus = state_.focusId;
  switch (key) {
    case DialogKey::kEscape:
      End();
      return {};
    case DialogKey::kEnter:
      if (focus == kSettingsCancel) {
        End();
      } else if (IsCombo(focus)) {
        OpenList(focus);
      } else if (focus == kSettingsVsync) {
        state_.vsync = !state_.vsync;
      } else {
        // Enter acts as the default button on whatever is not Cancel, a combo or the check box, so
        // it also saves from a slider.
        return Save();
      }
      return {};
    case DialogKey::kTab: {
      MoveFocus(!shift);
      DialogEffects effects;
      effects.focusMoved = true;
      return effects;
    }
    case DialogKey::kSpace:
      return Activate(focus);
    case DialogKey::kUp:
    case DialogKey::kDown:
      // A combo steps through its list (Up = the entry above); a slider moves.
      if (IsCombo(focus)) {
        StepFocusedCombo(key == DialogKey::kUp ? -1 : 1);
      } else {
        // Up raises the value although it moves a combo to a lower index: a slider at 50 goes to
        // 55, while a combo at row 3 goes to row 2.
        StepFocusedSlider(key == DialogKey::kUp ? kSliderKeyStep : -kSliderKeyStep);
      }
      return {};
    case DialogKey::kLeft:
    case DialogKey::kRight:
      // StepFocusedSlider ignores a focus that is no slider, so these keys do nothing on combos
      // and buttons.
      StepFocusedSlider(key == DialogKey::kRight ? kSliderKeyStep : -kSliderKeyStep);
      return {};
    case DialogKey::kPageUp:
    case DialogKey::kPageDown:
      StepFocusedSlider(key == DialogKey::kPageUp ? kSliderPageStep : -kSliderPageStep);
      return {};
    case DialogKey::kHome:
    case DialogKey::kEnd:
      if (IsSlider(focus)) {
        SetSliderPercent(state_, focus,
                         key == DialogKey::kHome ? SliderMinimum(focus) : SliderMaximum(focus));
      }
      return {};
    default:
      return {};
  }
}

void SettingsDialogLogic::StepFocusedCombo(std::int32_t delta) {
  const std::int32_t focus = state_.focusId;
  if (IsElementEnabled(state_, focus)) {
    // Stepping past an end is harmless because SelectComboEntry clamps: Up at row 0 asks for -1
    // and stays at 0.
    SelectComboEntry(state_, focus, ComboSelection(state_, focus) + delta);
  }
}

void SettingsDialogLogic::StepFocusedSlider(std::int32_t deltaPercent) {
  const std::int32_t focus = state_.focusId;
  if (IsSlider(focus)) SetSliderPercent(state_, focus, SliderPercent(state_, focus) + deltaPercent);
}

void SettingsDialogLogic::MoveHighlight(std::int32_t row) {
  const std::int32_t count = ComboCount(state_, state_.openCombo);
  // With no rows the clamp below would get an upper bound of -1, under its lower bound, which
  // std::clamp does not allow.
  if (count == 0) return;
  state_.highlight = std::clamp(row, 0, count - 1);
  state_.scroll =
      ScrollToShow(state_.scroll, state_.highlight, VisibleListRows(state_.listRect), count);
}

bool SettingsDialogLogic::IsTabStop(std::int32_t id) const {
  if (id == kSettingsClose) return false;
  return IsElementEnabled(state_, id);
}

void SettingsDialogLogic::MoveFocus(bool forward) {
  // The tab order runs from the first combo to Save and wraps; Close is left out.
  constexpr auto kCount = static_cast<std::int32_t>(std::size(kSettingsNavigationOrder));
  const auto* found = std::find(std::begin(kSettingsNavigationOrder),
                                std::end(kSettingsNavigationOrder), state_.focusId);
  // An unknown focus starts one step outside the order, so the first step forward lands on entry 0
  // and the first step back on the last entry.
  std::int32_t position =
      found == std::end(kSettingsNavigationOrder)
          ? (forward ? kCount - 1 : 0)
          : static_cast<std::int32_t>(found - std::begin(kSettingsNavigationOrder));
  for (std::int32_t step = 0; step < kCount; ++step) {
    // Going back adds kCount - 1 instead of subtracting 1, which keeps the remainder from turning
    // negative: with 9 entries, 0 becomes 8 % 9 = 8. The loop passes over disabled elements and
    // ends after one full round.
    position = (position + (forward ? 1 : kCount - 1)) % kCount;
    if (IsTabStop(kSettingsNavigationOrder[position])) break;
  }
  state_.focusId = kSettingsNavigationOrder[position];
}

DialogEffects SettingsDialogLogic::MouseMove(float x, float y) {
  DialogEffects effects;
  effects.trackMouseLeave = true;
  if (state_.dragSliderId != kSettingsNone) {
    // During a drag only x counts, so the pointer may stray above or below the slider, and the
    // hover mark stays as it was.
    SetSliderFromPointer(state_.dragSliderId, x);
    return effects;
  }
  state_.hoverId = HitTestElement(layout_, x, y);
  if (state_.openCombo != kSettingsNone) {
    const std::int32_t row =
        ListRowAt(state_.listRect, state_.scroll, ComboCount(state_, state_.openCombo), x, y);
    // Over the padding or outside the list the row is -1, and the last highlight remains.
    if (row >= 0) state_.highlight = row;
  }
  return effects;
}

DialogEffects SettingsDialogLogic::MouseDown(float x, float y) {
  if (state_.openCombo != kSettingsNone) {
    const std::int32_t combo = state_.openCombo;
    if (state_.listRect.Contains(x, y)) {
      const std::int32_t row =
          ListRowAt(state_.listRect, state_.scroll, ComboCount(state_, combo), x, y);
      if (row >= 0) state_.highlight = row;
      // The click belongs to the list alone; the control under it is not pressed.
      CloseList(true);
      return {};
    }
    CloseList(false);
    // A press on the combo whose list was open only closes it. Going on would set pressedId, and
    // the release would activate the combo and open the list again.
    if (HitTestElement(layout_, x, y) == combo) return {};
  }
  const std::int32_t id = HitTestElement(layout_, x, y);
  // A disabled Resolution or Save takes neither press nor focus, and the mouse is not captured.
  if ((id == kSettingsResolution || id == kSettingsSave) && !IsElementEnabled(state_, id)) {
    return {};
  }
  // Remembered so that MouseUp can activate the element only if the pointer is released over the
  // same one.
  state_.pressedId = id;
  if (id != kSettingsNone && id != kSettingsClose) state_.focusId = id;
  state_.focusVisible = false;
  if (IsSlider(id)) {
    state_.dragSliderId = id;
    // The value jumps to the pointer on the press itself, before any movement.
    SetSliderFromPointer(id, x);
  }
  DialogEffects effects;
  effects.captureMouse = true;
  return effects;
}

DialogEffects SettingsDialogLogic::MouseUp(float x, float y) {
  DialogEffects effects;
  effects.releaseMouse = true;
  // Cleared whatever happens next, so a release cannot activate an earlier press twice.
  const std::int32_t pressed = std::exchange(state_.pressedId, kSettingsNone);
  if (state_.dragSliderId != kSettingsNone) {
    // The value was already set while dragging, so the release only ends the drag.
    state_.dragSliderId = kSettingsNone;
    return effects;
  }
  if (pressed != kSettingsNone && HitTestElement(layout_, x, y) == pressed) {
    const DialogEffects activated = Activate(pressed);
    // Only resized is taken over, which keeps releaseMouse set; it is the one effect an activation
    // can produce, through a failed Save.
    effects.resized = activated.resized;
  }
  return effects;
}

void SettingsDialogLogic::MouseLeave() { state_.hoverId = kSettingsNone; }

void SettingsDialogLogic::Wheel(std::int32_t delta) {
  if (state_.openCombo == kSettingsNone) return;
  const std::int32_t count = ComboCount(state_, state_.openCombo);
  // A positive delta scrolls towards the first row: 120 lowers scroll by 2 and -240 raises it by
  // 4, within the clamped range. The highlight stays on its row.
  state_.scroll = ClampListScroll(state_.scroll - (delta / kWheelNotch) * kRowsPerNotch,
                                  VisibleListRows(state_.listRect), count);
}

DialogEffects SettingsDialogLogic::Save() {
  DialogEffects effects;
  if (!IsElementEnabled(state_, kSettingsSave)) return effects;
  try {
    // The game's file goes first: if this throws, the limit is not stored, its index still counts
    // as changed, and the next Save tries both again. With an unreadable file this step is skipped
    // and only the limit can be saved.
    if (state_.canSave) save_(state_.shown, ChosenSettings(state_));
    if (const std::optional<std::int64_t> limit = ChangedDownloadLimit(state_)) {
      if (saveLimit_) saveLimit_(*limit);
      // Saved: a second Save after a failure of the game's file stores it no more.
      state_.initialDownloadLimitIndex = state_.downloadLimitIndex;
    }
    // Tells a saved ending from a cancelled one, since End sets done alone.
    state_.saved = true;
    state_.done = true;
  } catch (const std::exception& e) {
    state_.errorText = SaveErrorText(text::Utf8ToUtf16(e.what()).text);
    // Taken before the new layout replaces the old one, because only the difference is added:
    // content growing from 500 to 540 adds 40 to the client height. A repeated failure with the
    // same text height adds nothing.
    const float before = layout_.contentHeight;
    layout_ = LayoutSettingsDialog(state_, measure_);
    // The dialog grows with the message; lists keep fitting the new height.
    clientHeight_ += layout_.contentHeight - before;
    effects.resized = true;
  }
  return effects;
}

void SettingsDialogLogic::SetSliderFromPointer(std::int32_t sliderId, float x) {
  SetSliderPercent(state_, sliderId, SliderPercentAt(layout_[sliderId], sliderId, x));
}

}  // namespace dl::ui
