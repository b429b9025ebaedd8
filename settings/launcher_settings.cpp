// Reading launcher.json's document: defaults, type rules and messages. The file
// itself and the system-bound rules are in settings_file.cpp.
#include "settings/launcher_settings.h"

#include <utility>

#include "json/reader.h"
#include "json/value.h"
#include "release/release_id.h"
#include "text/display.h"
#include "text/strings.h"
#include "url/url.h"

namespace dl::settings {

namespace {

// Used both when the member is absent and when cleaning the given label leaves nothing.
constexpr wchar_t kDefaultStatusLabel[] = L"Alpha server [dev only]";
constexpr std::wstring_view kPemBegin = L"-----BEGIN";
constexpr std::wstring_view kPemPublicKeyEnd = L"-----END PUBLIC KEY-----";

// The file is hand-written by publishers: comments and trailing commas are welcome.
constexpr json::ParseOptions kSettingsOptions{64, true, true};

// A member counts only with the JSON type its setting names; anything else is as
// if it were absent.
std::optional<std::wstring> StringMember(const json::Value& document, std::wstring_view name) {
  // Callers cannot tell a missing member from one of the wrong type; where that matters, as with
  // statusUrl, they call json::Find themselves.
  const json::Value* value = json::Find(document, name);
  if (value == nullptr || value->type() != json::ValueType::String) return std::nullopt;
  return value->text().ToUtf16();
}

// The fallback replaces an absent or non-string member only. An empty string in the file is kept,
// which lets a publisher switch a default off.
std::wstring StringOr(const json::Value& document, std::wstring_view name,
                      std::wstring_view fallback) {
  std::optional<std::wstring> value = StringMember(document, name);
  return value ? std::move(*value) : std::wstring(fallback);
}

// Matches the exact JSON literal, so the string "true" or the number 1 does not count as True.
bool IsLiteral(const json::Value& document, std::wstring_view name, json::ValueType literal) {
  const json::Value* value = json::Find(document, name);
  return value != nullptr && value->type() == literal;
}

// The non-empty strings of an array member, in order.
std::vector<std::wstring> NonEmptyStrings(const json::Value& document, std::wstring_view name) {
  std::vector<std::wstring> strings;
  const json::Value* value = json::Find(document, name);
  if (value == nullptr || value->type() != json::ValueType::Array) return strings;
  for (const json::Value& item : value->items()) {
    // Entries of another type are dropped silently and do not make the whole array invalid.
    if (item.type() == json::ValueType::String && !item.text().empty()) {
      strings.push_back(item.text().ToUtf16());
    }
  }
  return strings;
}

// Built-in keys come first, then those of the file if they are admitted. Errors from readKey pass
// through, so one unreadable key stops the loading of the settings.
void ReadKeys(const json::Value& document, const BuiltInKeys& builtIn,
              const SettingsEnvironment& environment, LauncherSettings& settings) {
  for (const std::wstring& text : builtIn.releaseKeys) {
    settings.releaseKeys.push_back(environment.readKey(text));
  }
  for (const std::wstring& text : builtIn.newsKeys) {
    settings.newsKeys.push_back(environment.readKey(text));
  }
  // The release keys alone decide for both lists: a program with built-in release keys but no news
  // keys still ignores trustedNewsKeys unless allowConfigKeys is set.
  if (builtIn.releaseKeys.empty() || builtIn.allowConfigKeys) {
    for (const std::wstring& text : NonEmptyStrings(document, L"trustedKeys")) {
      settings.releaseKeys.push_back(environment.readKey(text));
    }
    for (const std::wstring& text : NonEmptyStrings(document, L"trustedNewsKeys")) {
      settings.newsKeys.push_back(environment.readKey(text));
    }
  }
  // An empty list of news keys is accepted; only release keys are required.
  if (settings.releaseKeys.empty()) {
    throw SettingsError("launcher.json: no trusted release key; updates cannot be verified.");
  }
}

// Needs settings.statusUrl to be read and checked beforehand. Faults in the two addresses are
// recorded as a code instead of thrown, so the rest of the settings still load.
void ReadAccountAddresses(const json::Value& document, LauncherSettings& settings) {
  const std::wstring apiBase = text::Trim(StringOr(document, L"apiBaseUrl", L""));
  const std::wstring account = text::Trim(StringOr(document, L"accountUrl", L""));
  if (!apiBase.empty()) {
    if (std::optional<std::wstring> origin = url::NormalizeApiBase(apiBase)) {
      settings.apiBaseUrl = std::move(*origin);
    } else {
      settings.accountSettingError = "SETTINGS_API_BASE_URL_INVALID";
    }
  }
  // Presence counts here, not type: a statusUrl that is empty or not a string turns the status
  // off, while leaving the member out derives the address from the API origin. With no origin
  // either, the status stays enabled with an empty address.
  if (json::Find(document, L"statusUrl") != nullptr) {
    settings.statusEnabled = !settings.statusUrl.empty();
  } else {
    if (!settings.apiBaseUrl.empty()) settings.statusUrl = settings.apiBaseUrl + L"/v1/status";
    settings.statusEnabled = true;
  }
  if (!account.empty()) {
    if (url::IsHttpsLink(account)) {
      settings.accountUrl = account;
    } else if (!settings.accountSettingError) {
      settings.accountSettingError = "SETTINGS_ACCOUNT_URL_INVALID";
    }
  }
}

void ReadLinks(const json::Value& document, const std::wstring (&defaults)[3],
               LauncherSettings& settings) {
  // The kind's numeric value indexes the defaults, so the order of LinkKind must match the order
  // of SettingsEnvironment::defaultLinks.
  static constexpr std::pair<LinkKind, const wchar_t*> kMembers[] = {
      {LinkKind::Website, L"websiteUrl"},
      {LinkKind::Discord, L"discordUrl"},
      {LinkKind::Coffee, L"coffeeUrl"},
  };
  for (const auto& [kind, name] : kMembers) {
    const std::wstring address =
        text::Trim(StringOr(document, name, defaults[static_cast<int>(kind)]));
    if (address.empty()) continue;  // an empty address hides the button on purpose
    if (url::IsHttpsLink(address)) {
      settings.links.push_back({kind, url::PreferOfficialHost(address)});
    } else {
      // A bad address costs only its own button; the loop goes on with the remaining links.
      settings.linkSettingError = "SETTINGS_LINK_INVALID";
    }
  }
}

bool IsSchemeStart(std::wstring_view text) {
  const size_t colon = text.find(L':');
  // A colon at index 1 is taken as a drive letter, so "C:\news.json" counts as a path, while
  // "ftp:" has its colon at index 3 and counts as a scheme.
  if (colon == std::wstring_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = text[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    // A scheme starts with a letter; digits, plus, minus and dot are allowed after it. A
    // backslash, slash or space before the colon therefore makes the text a path.
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> SplitKeyText(std::wstring_view text) {
  std::vector<std::wstring> keys;
  // One PEM marker anywhere switches the whole text to block mode, and lines outside the blocks
  // are then ignored.
  if (text.find(kPemBegin) != std::wstring_view::npos) {
    for (size_t begin = text.find(kPemBegin); begin != std::wstring_view::npos;
         begin = text.find(kPemBegin, begin)) {
      const size_t end = text.find(kPemPublicKeyEnd, begin);
      // A block without the public key end marker is dropped together with everything after it;
      // the keys found so far are kept.
      if (end == std::wstring_view::npos) break;
      keys.emplace_back(text.substr(begin, end + kPemPublicKeyEnd.size() - begin));
      // The next search starts behind the end marker, so each pass moves forward and the loop
      // ends.
      begin = end + kPemPublicKeyEnd.size();
    }
    return keys;
  }
  for (const std::wstring& line : text::Split(text, L'\n')) {
    std::wstring key = text::Trim(line);
    if (!key.empty() && key.front() != L'#') keys.push_back(std::move(key));
  }
  return keys;
}

const wchar_t* LinkCaption(LinkKind kind) {
  switch (kind) {
    case LinkKind::Website:
      return L"Website";
    case LinkKind::Discord:
      return L"Discord";
    default:
      return L"Buy Me a Coffee";
  }
}

NewsLocation ParseNewsLocation(const std::wstring& newsUrl,
                               const std::function<std::wstring(const std::wstring&)>& resolve) {
  const std::optional<url::ParsedUrl> parsed = url::ParseUrl(newsUrl);
  if (parsed && parsed->hasAuthority && !parsed->host.empty() &&
      (parsed->scheme == L"http" || parsed->scheme == L"https")) {
    // The URL is later split into folder and file, a form that has no place for user info, query
    // or fragment. A path ending in a slash would leave the file name empty.
    if (!parsed->userInfo.empty() || !parsed->query.empty() || !parsed->fragment.empty() ||
        parsed->path.empty() || parsed->path.back() == L'/') {
      throw SettingsError(
          "launcher.json: newsUrl must be the URL of the news file, without user info, query or "
          "fragment.");
    }
    // The web folder keeps its trailing slash: the path "/feed/news.json" gives a folder ending in
    // "/feed/" and the file "news.json". The file branch below cuts the separator off instead.
    const size_t slash = parsed->path.rfind(L'/');
    return {true, url::UrlOrigin(*parsed) + parsed->path.substr(0, slash + 1),
            parsed->path.substr(slash + 1)};
  }
  // Tested after the http(s) branch, so what arrives here with a scheme is either another scheme
  // or an unusable web address. Without this check it would be resolved as a file path.
  if (IsSchemeStart(newsUrl)) {
    throw SettingsError("launcher.json: newsUrl must be an http(s) URL or a file path.");
  }
  const std::wstring path = resolve(newsUrl);
  const size_t separator = path.find_last_of(L"\\/");
  NewsLocation location;
  location.folder = separator == std::wstring::npos ? L"" : path.substr(0, separator);
  location.file = separator == std::wstring::npos ? path : path.substr(separator + 1);
  if (location.file.empty()) throw SettingsError("launcher.json: newsUrl must name a file.");
  return location;
}

LauncherSettings ParseLauncherSettings(std::string_view bytes, const BuiltInKeys& builtInKeys,
                                       const SettingsEnvironment& environment) {
  if (bytes.size() > 2 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, kSettingsOptions);
  } catch (const json::SyntaxError& e) {
    throw SettingsError(std::string("launcher.json is not valid JSON: ") + e.what());
  }
  const json::Value& document = parsed.root();

  LauncherSettings settings;
  settings.releaseSource = StringOr(document, L"releaseSource", L"");
  if (settings.releaseSource.empty()) throw SettingsError("launcher.json: releaseSource is empty.");

  ReadKeys(document, builtInKeys, environment, settings);

  settings.product = StringOr(document, L"product", L"game");
  settings.channel = StringOr(document, L"channel", L"dev");
  if (!release::IsReleaseId(settings.product) || !release::IsReleaseId(settings.channel)) {
    throw SettingsError("launcher.json: product or channel is invalid.");
  }
  const std::wstring userDataFolder = StringOr(document, L"userDataFolder", L"UserData");

  settings.statusUrl = text::Trim(StringOr(document, L"statusUrl", L""));
  if (!settings.statusUrl.empty() && !url::IsHttpUrl(settings.statusUrl)) {
    throw SettingsError("launcher.json: statusUrl must be an absolute http(s) URL or empty.");
  }
  settings.statusLabel =
      text::SanitizeDisplayText(StringOr(document, L"statusLabel", kDefaultStatusLabel), 64, true);
  if (settings.statusLabel.empty()) settings.statusLabel = kDefaultStatusLabel;

  settings.newsUrl = text::Trim(StringOr(document, L"newsUrl", L""));
  if (!settings.newsUrl.empty()) ParseNewsLocation(settings.newsUrl, environment.resolveFolder);

  ReadAccountAddresses(document, settings);
  ReadLinks(document, environment.defaultLinks, settings);

  settings.gameFolder = environment.resolveFolder(StringOr(document, L"gameFolder", L"Game"));
  if (!userDataFolder.empty()) settings.userDataFolder = environment.resolveFolder(userDataFolder);
  settings.extraArguments = NonEmptyStrings(document, L"extraArguments");

  settings.launcherProduct = StringOr(document, L"launcherProduct", L"launcher");
  settings.launcherChannel = StringOr(document, L"launcherChannel", settings.channel);
  if (!release::IsReleaseId(settings.launcherProduct) ||
      !release::IsReleaseId(settings.launcherChannel)) {
    throw SettingsError("launcher.json: launcherProduct or launcherChannel is invalid.");
  }
  settings.launcherSelfUpdate = !IsLiteral(document, L"launcherSelfUpdate", json::ValueType::False);
  settings.easyAntiCheatNotice = IsLiteral(document, L"easyAntiCheatNotice", json::ValueType::True);
  settings.legacyHostFallback = IsLiteral(document, L"legacyHostFallback", json::ValueType::True);
  // Like any member of the wrong type, a limit that is no whole number of bytes of
  // 0 or more counts as absent: no default limit.
  if (const json::Value* limit = json::Find(document, L"downloadLimitBytesPerSecond");
      limit != nullptr && limit->type() == json::ValueType::Number) {
    const std::optional<std::int64_t> value = json::AsInteger(*limit);
    if (value && *value >= 0) settings.downloadLimitBytesPerSecond = *value;
  }
  return settings;
}

}  // namespace dl::settings
