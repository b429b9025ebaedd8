#include "app/instance_name.h"

#include <cwctype>

namespace dl::app {

std::wstring WithoutTrailingSeparators(std::wstring_view folder) {
  // "C:\Games\\" becomes "C:\Games", but "C:\" stays whole: a bare "C:" would mean the drive's
  // current directory.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.remove_suffix(1);
  }
  return std::wstring(folder);
}

std::uint64_t InstanceFolderHash(std::wstring_view units) {
  std::uint64_t hash = 0x14650FB0739D0383ull;
  for (const wchar_t unit : units) {
    hash ^= static_cast<std::uint16_t>(unit);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::wstring InstanceNameForFolder(std::wstring_view absoluteFolder) {
  std::wstring folder = WithoutTrailingSeparators(absoluteFolder);
  for (wchar_t& unit : folder) unit = static_cast<wchar_t>(std::towlower(unit));
  std::uint64_t hash = InstanceFolderHash(folder);
  std::wstring digits(16, L'0');
  // Fills from the last digit backwards, lowest four bits first, so leading zeros stay: 0x2F gives
  // fourteen zeros, then "2f".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, hash >>= 4) {
    *it = L"0123456789abcdef"[hash & 0xF];
  }
  return std::wstring(kInstanceNamePrefix) + digits;
}

std::wstring OwnerBlockName(std::wstring_view instanceName) {
  return std::wstring(instanceName) + L".Owner";
}

bool TakesInstanceLock(const StartupRequest& request) {
  const settings::WindowOptions& options = request.options;
  return !request.applyUpdate && !request.updateLauncherOnly && !options.offscreen &&
         options.screenshot.empty() && options.settingsScreenshot.empty();
}

std::uint32_t InstanceLockWaitMs(std::uint32_t afterUpdatePid) {
  return afterUpdatePid != 0 ? 8000 : 0;
}

}  // namespace dl::app
