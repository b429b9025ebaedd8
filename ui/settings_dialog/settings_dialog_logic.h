// The settings dialog's behaviour without a window: activation, the drop-down
// lists, sliders, keyboard navigation, the mouse, and Save. The window turns its
// messages into these calls (positions already in DIPs), repaints afterwards and
// carries out the returned effects.
#pragma once

#include <cstdint>
#include <functional>

#include "gamesettings/game_settings.h"
#include "ui/settings_dialog/settings_dialog_layout.h"
#include "ui/settings_dialog/settings_dialog_model.h"

namespace dl::ui {

// The keys the dialog reacts to; the window maps virtual keys onto them.
enum class DialogKey {
  kOther,
  kTab,
  kEnter,
  kEscape,
  kSpace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kF4,
};

// What the window has to do after an input, besides repainting.
struct DialogEffects {
  bool captureMouse = false;
  bool releaseMouse = false;
  // Ask for a notice when the pointer leaves the window.
  bool trackMouseLeave = false;
  // Keyboard focus moved by Tab: tell the accessibility provider.
  bool focusMoved = false;
  // contentHeight changed (an error text appeared): resize the window.
  bool resized = false;
};

// Writes the chosen settings over the shown ones into the game's file; throws a
// std::exception whose text is shown to the player when that fails.
using SaveSettingsFile = std::function<void(const gamesettings::GameSettings& shown,
                                            const gamesettings::GameSettings& chosen)>;

class SettingsDialogLogic {
 public:
  // Takes a state whose model is loaded and lays it out. saveLimit stores a changed
  // download limit (state.limitOffered); it may be empty otherwise.
  SettingsDialogLogic(SettingsDialogState state, MeasureTextHeight measure, SaveSettingsFile save,
                      std::function<void(std::int64_t)> saveLimit = {});

  const SettingsDialogState& State() const { return state_; }
  const SettingsLayout& Layout() const { return layout_; }
  // Sets the height of the window's client area in DIPs, which bounds the lists.
  void SetClientHeight(float dips) { clientHeight_ = dips; }

  // Activates an element as a click or Space does.
  DialogEffects Activate(std::int32_t id);
  // Focuses and activates an element on behalf of the accessibility provider.
  DialogEffects Invoke(std::int32_t id);
  // Opens a combo's list; nothing happens when the combo is disabled, unless the
  // list is only to be pictured (the screenshot shows any list open).
  void OpenList(std::int32_t comboId, bool evenWhenDisabled = false);
  // Closes the open list; with commit its highlighted row becomes the selection.
  void CloseList(bool commit);

  DialogEffects KeyDown(DialogKey key, bool shift, bool alt);

  DialogEffects MouseMove(float x, float y);
  DialogEffects MouseDown(float x, float y);
  DialogEffects MouseUp(float x, float y);
  void MouseLeave();
  void Wheel(std::int32_t delta);
  // Returns whether the point is the caption that drags the dialog.
  bool IsCaption(float x, float y) const { return IsCaptionPoint(layout_, x, y); }

  // Saves the game's settings when their file was readable and a changed download
  // limit: ends the dialog on success, shows the error and lays the dialog out again
  // on failure.
  DialogEffects Save();
  // Ends the dialog without saving.
  void End() { state_.done = true; }

 private:
  bool HandleListKey(DialogKey key);
  DialogEffects HandleFocusKey(DialogKey key, bool shift);
  void MoveHighlight(std::int32_t row);
  void MoveFocus(bool forward);
  bool IsTabStop(std::int32_t id) const;
  void StepFocusedCombo(std::int32_t delta);
  void StepFocusedSlider(std::int32_t deltaPercent);
  void SetSliderFromPointer(std::int32_t sliderId, float x);

  SettingsDialogState state_;
  MeasureTextHeight measure_;
  SaveSettingsFile save_;
  std::function<void(std::int64_t)> saveLimit_;
  SettingsLayout layout_;
  float clientHeight_ = 0;
};

}  // namespace dl::ui
