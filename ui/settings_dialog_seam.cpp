// SEAM: the game settings dialog is not in this build yet. Once it is, these two
// call SettingsDialog::Show with GameUserSettingsPath(userDataFolder) and a
// SettingsDialogShot (no file and openCombo -1 for the interactive dialog).
#include "ui/settings_dialog_seam.h"

namespace dl::ui {

bool ShowGameSettingsDialog(HWND, HINSTANCE, const std::wstring&, HICON) { return false; }

void ShowGameSettingsDialogShot(HWND, HINSTANCE, const std::wstring&, HICON, const std::wstring&,
                                int) {}

}  // namespace dl::ui
