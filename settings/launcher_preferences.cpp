#include "settings/launcher_preferences.h"

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace dl::settings {

namespace {
constexpr json::ParseOptions kPreferencesOptions{.maxDepth = 16};
}  // namespace

LauncherPreferences ParseLauncherPreferences(std::string_view bytes) {
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, kPreferencesOptions);
  } catch (const json::SyntaxError& error) {
    throw SettingsError(std::string("launcher preferences are not valid JSON: ") + error.what());
  }
  const json::Value& document = parsed.root();
  const json::Value* format = json::Find(document, L"format");
  if (format == nullptr || format->type() != json::ValueType::String ||
      format->text() != L"duskmere-launcher-preferences-v1") {
    throw SettingsError("launcher preferences have an unknown format.");
  }
  LauncherPreferences preferences;
  if (const json::Value* limit = json::Find(document, L"downloadLimitBytesPerSecond")) {
    const std::optional<std::int64_t> value =
        limit->type() == json::ValueType::Number ? json::AsInteger(*limit) : std::nullopt;
    if (!value || *value < 0) {
      throw SettingsError("launcher preferences: downloadLimitBytesPerSecond is invalid.");
    }
    preferences.downloadLimitBytesPerSecond = *value;
  }
  return preferences;
}

std::string SerializeLauncherPreferences(const LauncherPreferences& preferences) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", L"duskmere-launcher-preferences-v1");
  if (preferences.downloadLimitBytesPerSecond) {
    writer.WriteInteger(L"downloadLimitBytesPerSecond", *preferences.downloadLimitBytesPerSecond);
  }
  writer.EndObject();
  return writer.Finish();
}

std::int64_t EffectiveDownloadLimit(const LauncherSettings& settings,
                                    const LauncherPreferences& preferences) {
  return preferences.downloadLimitBytesPerSecond.value_or(settings.downloadLimitBytesPerSecond);
}

}  // namespace dl::settings
