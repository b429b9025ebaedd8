// The modes that start-up dispatches to. Each returns the process exit code.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/window_options.h"

namespace dl::app {

// The swap run of a launcher self-update ("--apply-update"), given the arguments.
int RunSwap(const std::vector<std::wstring>& arguments);
// The headless launcher self-update ("--update-launcher-only"): prints one line.
int RunHeadlessSelfUpdate(const settings::WindowOptions& options);
// Waits for the swap process of the replaced launcher and removes what it left.
void AfterUpdateCleanup(DWORD afterUpdatePid);
// Restores or tidies the launcher file after an interrupted swap.
void RepairLauncherFolder(const std::wstring& executablePath);
// Creates the launcher window and runs it until it closes.
int RunLauncherWindow(HINSTANCE instance, const settings::WindowOptions& options);

// Runs the window under the single-instance lock of the install folder (an
// absolute path): a second launcher for the same folder raises the first and ends.
// The lock, once taken, is handed to instanceLock, which start-up keeps until the
// window is destroyed and COM un-initialised.
int RunSingleInstanceWindow(HINSTANCE instance, const settings::WindowOptions& options,
                            const std::wstring& installFolder, std::shared_ptr<void>& instanceLock);

}  // namespace dl::app
