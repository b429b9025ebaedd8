// Feeds arbitrary bytes to the launcher.json reader with stand-ins for the key
// reader and the folder rule: every input loads or ends in its own error.
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "settings/launcher_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dl::settings;
  static const SettingsEnvironment environment = [] {
    SettingsEnvironment e;
    e.readKey = [](std::wstring_view text) {
      if (text.size() < 8) throw dl::UpdateError("RELEASE_KEY_UNTRUSTED", "not a P-256 public key");
      dl::crypto::TrustedKey key;
      key.keyId = std::wstring(text.substr(0, 8));
      return key;
    };
    e.resolveFolder = [](const std::wstring& value) { return L"C:\\Install\\" + value; };
    e.defaultLinks[0] = L"https://www.example.com/";
    e.defaultLinks[1] = L"https://discord.example.com/x";
    e.defaultLinks[2] = L"http://not-https.example.com/";
    return e;
  }();
  static const BuiltInKeys noKeys;
  try {
    ParseLauncherSettings(std::string_view(reinterpret_cast<const char*>(data), size), noKeys,
                          environment);
  } catch (const SettingsError&) {
  } catch (const dl::UpdateError&) {
  }
  return 0;
}
