#include "app/command_line.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace dl::app {

namespace {

using namespace std::literals;

bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Reads one "%d" field like the formatted scanner: white space, an optional sign,
// at least one digit. Advances pos only on success.
bool ScanInt(std::wstring_view text, size_t& pos, std::int32_t& value) {
  size_t i = pos;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == text.size() || text[i] < L'0' || text[i] > L'9') return false;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - L'0'), 1LL << 32);
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(signedValue, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
  pos = i;
  return true;
}

// "%d<separator>%d": a field that cannot be read keeps its value, and so does
// every field after it.
void ScanPair(std::wstring_view text, wchar_t separator, std::int32_t& first,
              std::int32_t& second) {
  size_t pos = 0;
  if (!ScanInt(text, pos, first)) return;
  if (pos >= text.size() || text[pos] != separator) return;
  ++pos;
  ScanInt(text, pos, second);
}

std::int32_t LeadingInt32(std::wstring_view text) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(LeadingInteger(text), std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// The options that take a value, and where the value goes.
bool StoreValue(std::wstring_view option, const std::wstring& value, StartupRequest& request) {
  settings::WindowOptions& o = request.options;
  if (option == L"--after-update"sv) {
    o.afterUpdatePid = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
        LeadingInteger(value), 0, std::numeric_limits<std::uint32_t>::max()));
  } else if (option == L"--launcher-update-failed"sv) {
    request.launcherUpdateFailed = value;
  } else if (option == L"--folder"sv) {
    o.folder = value;
  } else if (option == L"--screenshot"sv) {
    o.screenshot = value;
  } else if (option == L"--settings-screenshot"sv) {
    o.settingsScreenshot = value;
  } else if (option == L"--settings-open-combo"sv) {
    o.settingsOpenCombo = LeadingInt32(value);
  } else if (option == L"--window-size"sv) {
    ScanPair(value, L'x', o.width, o.height);
  } else if (option == L"--open-news"sv) {
    o.openNews = LeadingInt32(value);
  } else if (option == L"--queue-preview"sv) {
    ScanPair(value, L':', o.queuePreviewPosition, o.queuePreviewSeconds);
  } else if (option == L"--eac-preview"sv) {
    o.eacPreview = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::int64_t LeadingInteger(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Saturate well before overflow; callers clamp to their own type.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 10;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - L'0'), kLimit);
  }
  return negative ? -magnitude : magnitude;
}

StartupRequest ParseCommandLine(const std::vector<std::wstring>& argv) {
  StartupRequest request;
  // First pass: every argument, so a word that is also another option's value
  // still counts as a switch here.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::wstring& arg = argv[i];
    request.arguments.push_back(arg);
    if (arg == L"--open-account"sv) request.options.openAccount = true;
    if (arg == L"--apply-update"sv) request.applyUpdate = true;
    if (arg == L"--mfa-preview"sv) request.options.mfaPreview = true;
    if (arg == L"--update-launcher-only"sv) request.updateLauncherOnly = true;
    if (arg == L"--offscreen"sv) request.options.offscreen = true;
  }
  // Second pass: options with a value take the next argument and step over it; an
  // option that is the last argument is ignored.
  for (size_t i = 1; i + 1 < argv.size(); ++i) {
    if (StoreValue(argv[i], argv[i + 1], request)) ++i;
  }
  return request;
}

}  // namespace dl::app
