// launcher.json: the launcher's own configuration, written by whoever distributes
// the launcher and never by the launcher itself.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/trusted_key.h"

namespace dl::settings {

// Everything LoadLauncherSettings reports; the message is the complete text shown.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The keys built into the program.
struct BuiltInKeys {
  std::vector<std::wstring> releaseKeys;  // key texts (PEM)
  std::vector<std::wstring> newsKeys;
  bool allowConfigKeys = false;  // add the keys of launcher.json to these
};

enum class LinkKind { Website = 0, Discord = 1, Coffee = 2 };

struct Link {
  LinkKind kind;
  std::wstring address;
};

struct LauncherSettings {
  std::wstring releaseSource;
  std::wstring product = L"game";
  std::wstring channel = L"dev";
  std::wstring gameFolder;      // absolute
  std::wstring userDataFolder;  // absolute, or empty
  std::vector<crypto::TrustedKey> releaseKeys;
  std::vector<crypto::TrustedKey> newsKeys;
  std::vector<std::wstring> extraArguments;
  std::wstring launcherProduct = L"launcher";
  std::wstring launcherChannel;
  bool launcherSelfUpdate = true;
  bool easyAntiCheatNotice = false;
  bool legacyHostFallback = false;
  std::wstring statusUrl;
  bool statusEnabled = true;
  std::wstring statusLabel;
  std::wstring newsUrl;
  std::wstring apiBaseUrl;  // the API origin, or empty
  std::wstring accountUrl;
  std::optional<std::string> accountSettingError;  // SETTINGS_API_BASE_URL_INVALID, ...
  std::vector<Link> links;
  std::optional<std::string> linkSettingError;  // SETTINGS_LINK_INVALID
  // The publisher's default download limit, bytes per second; 0: none. The player's
  // own choice, stored per user (launcher_preferences.h), wins over it.
  std::int64_t downloadLimitBytesPerSecond = 0;
};

// What reading the document needs from the system: the key reader and the folder
// rule. LoadLauncherSettings passes the real ones; host builds may pass others.
struct SettingsEnvironment {
  std::function<crypto::TrustedKey(std::wstring_view keyText)> readKey;
  // Returns the absolute folder for a value of the file (expanded, joined to the
  // install folder); may throw the file-system error.
  std::function<std::wstring(const std::wstring& value)> resolveFolder;
  // Default addresses of the website, Discord and coffee links, in that order.
  std::wstring defaultLinks[3];
};

// Where the news feed comes from, by the news location rule.
struct NewsLocation {
  bool isUrl = false;
  std::wstring folder;  // web folder (origin + path up to the last '/') or file folder
  std::wstring file;    // last path segment or file name
};

// Loads installFolder\launcher.json. Throws SettingsError for every fault of the
// file and lets the key reader's and the file system's errors pass unchanged.
LauncherSettings LoadLauncherSettings(const std::wstring& installFolder,
                                      const BuiltInKeys& builtInKeys);

// Reads the document's bytes (after the file was found); the same rules and errors
// as LoadLauncherSettings.
LauncherSettings ParseLauncherSettings(std::string_view bytes, const BuiltInKeys& builtInKeys,
                                       const SettingsEnvironment& environment);

// Applies the news location rule to a trimmed, non-empty newsUrl; throws
// SettingsError with the rule's messages.
NewsLocation ParseNewsLocation(const std::wstring& newsUrl,
                               const std::function<std::wstring(const std::wstring&)>& resolve);

// Splits a list of key texts: PEM blocks when the text holds a PEM boundary, else one
// key per non-empty line that does not begin with '#'.
std::vector<std::wstring> SplitKeyText(std::wstring_view text);

// Returns the caption of a link button: "Website", "Discord" or "Buy Me a Coffee".
const wchar_t* LinkCaption(LinkKind kind);

// Returns the keys built into this program (see the build settings).
BuiltInKeys ProductBuiltInKeys();

}  // namespace dl::settings
