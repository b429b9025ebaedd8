// The game settings dialog: a small modal, custom-drawn window over the launcher
// in which the player changes the game's display and sound settings. Its state and
// behaviour are SettingsDialogLogic (settings_dialog_logic.h); this class is the
// window around it: creation, the modal loop, messages, painting and the
// accessibility provider.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "core/handle.h"
#include "ui/accessibility/accessibility.h"
#include "ui/render/renderer.h"
#include "ui/settings_dialog/settings_dialog_logic.h"
#include "ui/settings_dialog/settings_dialog_model.h"

namespace dl::ui {

inline constexpr wchar_t kSettingsWindowClass[] = L"DuskmereLegendsSettingsNative";
// Sent by the accessibility provider: wParam = element id to focus and activate.
inline constexpr UINT kSettingsActivateMessage = WM_APP + 20;

class SettingsDialog {
 public:
  // Shows the dialog over owner and runs its modal loop on this thread until it
  // closes; the owner is disabled meanwhile. With shot.file set, renders the dialog
  // into that PNG file instead (with list shot.openCombo open) and returns at once.
  // Returns true when the settings were saved. With downloadLimit offered the dialog
  // has a launcher section whose choice goes to downloadLimit.save.
  static bool Show(HWND owner, HINSTANCE instance, const std::wstring& settingsPath, HICON icon,
                   const SettingsDialogShot& shot, const DownloadLimitChoice& downloadLimit = {});

  SettingsDialog(HWND owner, HINSTANCE instance, std::wstring settingsPath, HICON icon,
                 SettingsDialogShot shot, DownloadLimitChoice downloadLimit = {});
  ~SettingsDialog();
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  // Reads the settings, creates the window and its provider, disables the owner
  // and shows the window. Returns false (and shows nothing) when no renderer can
  // be made or the window cannot be created.
  bool Open();
  // Runs the message loop until the dialog is done; returns whether it saved.
  bool RunModal();
  // Renders the client area into shot.file; returns whether the file was written.
  bool RenderShot();
  // Enables the owner again and brings it forward; destroys provider and window.
  void Close();

  HWND Window() const { return window_.Get(); }
  const SettingsDialogState& State() const { return logic_->State(); }
  AccessibilityHost* Accessibility() const { return accessibility_.get(); }

 private:
  // settings_dialog.cpp: the window and its messages.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void LoadModel();
  bool CreateDialogWindow();
  void CreateAccessibility();
  void Apply(const DialogEffects& effects);
  void ResizeToContent();
  float ToDips(int pixels) const;
  void HandleKey(WPARAM key, LPARAM lParam);
  void HandleMouse(UINT message, LPARAM lParam);
  LRESULT HitTestNonClient(LPARAM lParam) const;

  // settings_dialog_paint.cpp: drawing one frame in DIPs.
  float MeasureWrapped(std::wstring_view text);
  void Paint(float width, float height);
  void PaintLabels();
  void PaintControls();
  void PaintList();
  void OnPaint();

  HWND owner_;
  HINSTANCE instance_;
  std::wstring settingsPath_;
  HICON icon_;
  SettingsDialogShot shot_;
  DownloadLimitChoice downloadLimit_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  Renderer renderer_;
  std::optional<SettingsDialogLogic> logic_;
  UniqueWindow window_;
  std::unique_ptr<AccessibilityHost> accessibility_;
  bool ownerDisabled_ = false;
  bool trackingLeave_ = false;
};

}  // namespace dl::ui
