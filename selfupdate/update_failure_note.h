// The launcher-update failure note: a process-wide text set by
// "--launcher-update-failed" and read by the window's update result.
#pragma once

#include <string>

namespace dl::selfupdate {

// Stores the note (thread-safe).
void SetLauncherUpdateFailureNote(const std::wstring& text);
// Returns the note; empty when no launcher update failed (thread-safe).
std::wstring LauncherUpdateFailureNote();

}  // namespace dl::selfupdate
