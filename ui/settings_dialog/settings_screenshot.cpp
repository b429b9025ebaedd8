// "--settings-screenshot": the settings dialog rendered into a PNG file over an
// off-screen owner window, for the game settings found through launcher.json.
#include "ui/settings_dialog/settings_screenshot.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "core/handle.h"
#include "fs/file_system.h"
#include "fs/path.h"
#include "gamesettings/game_settings_files.h"
#include "settings/launcher_preferences.h"
#include "settings/launcher_settings.h"
#include "text/encoding.h"
#include "ui/settings_dialog/settings_dialog.h"

namespace dl::ui {

namespace {

constexpr wchar_t kOwnerClass[] = L"DuskmereLegends.SettingsShotOwner";
// The launcher window's smallest size, in DIPs: the dialog is centred on it.
constexpr int kOwnerWidth = 780;
constexpr int kOwnerHeight = 560;
constexpr int kWindowIcon = 1;
constexpr int kIconPixels = 64;

// Creates the hidden stand-in for the launcher window in screenshot mode: a tool
// window left of every monitor, so nothing appears on screen.
UniqueWindow CreateOffscreenOwner(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kOwnerClass;
  ::RegisterClassExW(&windowClass);
  const UINT dpi = ::GetDpiForSystem();
  const int width = ::MulDiv(kOwnerWidth, dpi, 96);
  const int height = ::MulDiv(kOwnerHeight, dpi, 96);
  const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN) - width - 200;
  return UniqueWindow(::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kOwnerClass,
                                        L"Quillfen", WS_POPUP, x, 0, width, height, nullptr,
                                        nullptr, instance, nullptr));
}

void PrintLine(const char* format, const std::wstring& path) {
  std::printf(format, text::Utf16ToUtf8(path).c_str());
  std::fflush(stdout);
}

}  // namespace

int RunSettingsScreenshot(HINSTANCE instance, const settings::WindowOptions& options) {
  const std::wstring path = fs::FullPath(options.settingsScreenshot);
  try {
    // A file left from an earlier run must not pass for this run's picture.
    if (fs::IsFile(path)) fs::RemoveFile(path);
    const std::wstring installFolder =
        options.folder.empty() ? fs::ExecutableFolder() : fs::FullPath(options.folder);
    const settings::LauncherSettings launcherSettings =
        settings::LoadLauncherSettings(installFolder, settings::ProductBuiltInKeys());
    fs::CreateDirectories(fs::Parent(path));
    UniqueWindow owner = CreateOffscreenOwner(instance);
    UniqueIcon icon(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kWindowIcon),
                                                    IMAGE_ICON, kIconPixels, kIconPixels, 0)));
    SettingsDialogShot shot;
    shot.file = path;
    shot.openCombo = options.settingsOpenCombo;
    // The launcher section shows the limit in force; nothing is saved from a picture.
    DownloadLimitChoice limit;
    limit.offered = true;
    limit.current = settings::EffectiveDownloadLimit(
        launcherSettings, settings::LoadLauncherPreferences(settings::LauncherPreferencesPath(
                              installFolder, launcherSettings.userDataFolder)));
    SettingsDialog::Show(owner.Get(), instance,
                         gamesettings::GameUserSettingsPath(launcherSettings.userDataFolder),
                         icon.Get(), shot, limit);
  } catch (const std::exception& error) {
    std::printf("QuillfenLauncher: %s\n", error.what());
  }
  if (!fs::IsFile(path)) {
    PrintLine("screenshot FAILED: %s\n", path);
    return 1;
  }
  PrintLine("screenshot written: %s\n", path);
  return 0;
}

}  // namespace dl::ui
