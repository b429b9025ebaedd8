// The window's door to the game settings dialog. The dialog is its own piece of
// work; until it is part of the build these open nothing (see the .cpp).
#pragma once

#include <windows.h>

#include <string>

namespace dl::ui {

// Shows the game settings dialog for the settings files of userDataFolder, owned by
// window; returns whether the player saved.
bool ShowGameSettingsDialog(HWND window, HINSTANCE instance, const std::wstring& userDataFolder,
                            HICON icon64);

// Renders the game settings dialog into the PNG file path, with the drop-down list
// openCombo shown open (-1: none).
void ShowGameSettingsDialogShot(HWND window, HINSTANCE instance, const std::wstring& userDataFolder,
                                HICON icon64, const std::wstring& path, int openCombo);

}  // namespace dl::ui
