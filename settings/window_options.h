// WindowOptions: the start-up options read from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace dl::settings {

// Filled once at start-up and passed by constant reference to the launcher window
// and the headless self-update, which keep their own copies.
struct WindowOptions {
  std::wstring folder;                     // "--folder"; empty: the launcher's own folder
  std::wstring screenshot;                 // "--screenshot": PNG of the window
  std::int32_t openNews = -1;              // "--open-news": item to open once news loaded
  bool openAccount = false;                // "--open-account"
  bool mfaPreview = false;                 // "--mfa-preview"
  std::wstring settingsScreenshot;         // "--settings-screenshot": PNG of the settings dialog
  std::int32_t settingsOpenCombo = -1;     // "--settings-open-combo"
  std::int32_t width = 1000;               // "--window-size", client width in DIPs
  std::int32_t height = 640;               // "--window-size", client height in DIPs
  std::uint32_t afterUpdatePid = 0;        // "--after-update": the replaced launcher
  bool offscreen = false;                  // "--offscreen"
  std::int32_t queuePreviewPosition = -1;  // "--queue-preview" position
  std::int32_t queuePreviewSeconds = 0;    // "--queue-preview" estimated wait
  std::wstring eacPreview;                 // "--eac-preview": state word
};

}  // namespace dl::settings
