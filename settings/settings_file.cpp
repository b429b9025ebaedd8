// launcher.json on disk, the folder rule and the keys built into this program.
#include <windows.h>

#include "fs/file_system.h"
#include "fs/path.h"
#include "product_keys.h"
#include "settings/launcher_settings.h"

namespace dl::settings {

namespace {

// Expands %VARIABLES%; a text that cannot be expanded stays as written.
std::wstring ExpandEnvironment(const std::wstring& value) {
  // With no buffer the call returns the length needed in characters, terminating null included:
  // "C:\a" needs 5.
  const DWORD needed = ::ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
  if (needed == 0) return value;
  std::wstring expanded(needed, L'\0');
  const DWORD written = ::ExpandEnvironmentStringsW(value.c_str(), expanded.data(), needed);
  // A result above needed means the text grew between the two calls, so the buffer does not hold
  // it; the unexpanded text is returned instead.
  if (written == 0 || written > needed) return value;
  // Drops the terminating null, which written counts: 5 written leaves a string of 4.
  expanded.resize(written - 1);
  return expanded;
}

SettingsEnvironment SystemEnvironment(const std::wstring& installFolder) {
  SettingsEnvironment environment;
  environment.readKey = [](std::wstring_view text) { return crypto::ParseTrustedKey(text); };
  // Captures the folder by value, so the callback stays usable whatever happens to the caller's
  // string.
  environment.resolveFolder = [installFolder](const std::wstring& value) {
    // Variables are expanded before the join, so Join is given the final text and not a %NAME%.
    return fs::FullPath(fs::Join(installFolder, ExpandEnvironment(value)));
  };
  environment.defaultLinks[0] = product::kWebsiteUrl;
  environment.defaultLinks[1] = product::kDiscordUrl;
  environment.defaultLinks[2] = product::kCoffeeUrl;
  return environment;
}

}  // namespace

LauncherSettings LoadLauncherSettings(const std::wstring& installFolder,
                                      const BuiltInKeys& builtInKeys) {
  const std::wstring path = fs::Join(installFolder, L"launcher.json");
  // Tested ahead of the read so that a missing file gets a message of its own.
  if (!fs::IsFile(path)) throw SettingsError("launcher.json is missing next to the launcher.");
  return ParseLauncherSettings(fs::ReadFile(path), builtInKeys, SystemEnvironment(installFolder));
}

BuiltInKeys ProductBuiltInKeys() {
  BuiltInKeys keys;
  keys.releaseKeys = SplitKeyText(product::kReleaseKeyText);
  keys.newsKeys = SplitKeyText(product::kNewsKeyText);
  keys.allowConfigKeys = product::kAllowConfigKeys;
  return keys;
}

}  // namespace dl::settings
