// The preferences document on disk, named for the current Windows user and the
// install folder.
#include <windows.h>

#include "core/handle.h"
#include "core/user_sid.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "fs/path.h"
#include "settings/launcher_preferences.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::settings {

namespace {

constexpr std::uint64_t kMostPreferenceBytes = 65536;

}  // namespace

std::wstring LauncherPreferencesPath(const std::wstring& installFolder,
                                     const std::wstring& userDataFolder) {
  const std::wstring userData =
      userDataFolder.empty() ? fs::Join(installFolder, L"UserData") : userDataFolder;
  const std::wstring owner = L"duskmere-launcher-preferences-v1|" + CurrentUserSid() + L"|" +
                             text::ToUpperInvariant(fs::FullPath(installFolder));
  const std::string hash = crypto::Sha256Hex(text::Utf16ToUtf8(owner));
  return fs::Join(fs::Join(userData, L"Launcher"),
                  L"preferences-" + text::Utf8ToUtf16(hash.substr(0, 16)).text + L".json");
}

LauncherPreferences LoadLauncherPreferences(const std::wstring& path) {
  try {
    if (!fs::IsFile(path)) return {};
    return ParseLauncherPreferences(fs::ReadFile(path, kMostPreferenceBytes));
  } catch (const std::exception&) {
    return {};
  }
}

void SaveLauncherPreferences(const std::wstring& path, const LauncherPreferences& preferences) {
  fs::CreateDirectories(fs::Parent(fs::FullPath(path)));
  fs::WriteFileAtomic(path, SerializeLauncherPreferences(preferences));
}

}  // namespace dl::settings
