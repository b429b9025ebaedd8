// Parses arbitrary bytes as an INI document and checks the promises the launcher
// relies on when it edits the game's files:
//  - a document in valid UTF-8 (with or without a mark) or marked UTF-16, with a
//    final line ending and one line-ending style, is written back byte for byte;
//  - anything else is normalised once and then stays stable;
//  - setting a key leaves exactly one line for it, which reads back the value;
//  - the settings model writes a valid record so that it reads back unchanged.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gamesettings/game_settings.h"
#include "gamesettings/ini_document.h"
#include "gamesettings/ini_values.h"
#include "text/encoding.h"

namespace {

using dl::gamesettings::ApplyGameSettings;
using dl::gamesettings::FindKeyLines;
using dl::gamesettings::GameSettings;
using dl::gamesettings::GetIniValue;
using dl::gamesettings::IniDocument;
using dl::gamesettings::ParseIni;
using dl::gamesettings::ReadGameSettings;
using dl::gamesettings::SerializeIni;
using dl::gamesettings::SetIniValue;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "ini fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Returns the text of the bytes when they are in one of the encodings that must
// survive a round trip unchanged; nothing otherwise.
bool DecodesExactly(std::string_view bytes, std::wstring& text) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    if (bytes.size() % 2 != 0) return false;
    const bool bigEndian = bytes[0] == '\xFE';
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      const auto a = static_cast<std::uint8_t>(bytes[i]);
      const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
      text.push_back(static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return true;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  dl::text::DecodeResult decoded = dl::text::Utf8ToUtf16(bytes);
  text = std::move(decoded.text);
  return decoded.ok;
}

bool HasOneLineEndingStyle(const std::wstring& text) {
  if (text.empty() || text.back() != L'\n') return false;
  if (text.find(L"\r\n") == std::wstring::npos) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) return false;
  }
  return true;
}

// Returns the name of the first section header of the document, if any.
std::wstring FirstSection(const IniDocument& document) {
  for (const std::wstring& line : document.lines) {
    const std::size_t open = line.find(L'[');
    const std::size_t close = line.rfind(L']');
    if (open != std::wstring::npos && close != std::wstring::npos && open < close) {
      return line.substr(open + 1, close - open - 1);
    }
  }
  return L"Fuzz";
}

void CheckSet(IniDocument document) {
  const std::wstring section = FirstSection(document);
  const std::wstring value = L" spaced = value";
  try {
    SetIniValue(document, section, L"Key", value);
  } catch (const std::invalid_argument&) {
    Check(section.find_first_of(L"\r\n") != std::wstring::npos, "set refused a usable section");
    return;
  }
  Check(FindKeyLines(document, section, L"key").size() == 1, "one line per key after set");
  Check(GetIniValue(document, section, L"KEY") == std::wstring(L"spaced = value"),
        "set value reads back trimmed");
  Check(!SetIniValue(document, section, L"Key", value), "second identical set changes nothing");
  const IniDocument reread = ParseIni(SerializeIni(document));
  Check(GetIniValue(reread, section, L"Key") == std::wstring(L"spaced = value"),
        "set value survives a save");
}

// Returns a value picked by the hash: one of the choices, or keep when the last
// slot is drawn.
template <typename T, std::size_t N>
T Pick(std::uint64_t& hash, const T (&choices)[N], T keep) {
  const std::uint64_t slot = hash % (N + 1);
  hash /= N + 1;
  return slot == N ? keep : choices[slot];
}

// Returns a valid record that differs from shown in fields chosen by the hash;
// fields of shown that would not pass validation are replaced.
GameSettings ChooseSettings(const GameSettings& shown, std::uint64_t hash) {
  GameSettings chosen = shown;
  chosen.windowMode = Pick(hash, {0, 1, 2}, shown.windowMode);
  if (chosen.windowMode < 0 || chosen.windowMode > 2) chosen.windowMode = 1;
  const dl::gamesettings::Resolution sizes[] = {{1280, 720}, {1920, 1080}, {16384, 16384}};
  const dl::gamesettings::Resolution size =
      Pick(hash, sizes, {shown.resolutionX, shown.resolutionY});
  chosen.resolutionX = size.width;
  chosen.resolutionY = size.height;
  if (chosen.resolutionX > 16384 || chosen.resolutionY > 16384 ||
      (chosen.resolutionX == 0) != (chosen.resolutionY == 0)) {
    chosen.resolutionX = 2560, chosen.resolutionY = 1440;
  }
  chosen.vsync = Pick(hash, {true, false}, shown.vsync);
  chosen.frameRateLimit = Pick(hash, {0, 30, 60, 144, 480}, shown.frameRateLimit);
  if (chosen.frameRateLimit > 480 || (chosen.frameRateLimit > 0 && chosen.frameRateLimit < 30)) {
    chosen.frameRateLimit = 90;
  }
  chosen.qualityPreset = Pick(hash, {0, 1, 2, 3, 4, 5, 6}, shown.qualityPreset);
  chosen.brightness = Pick(hash, {0.5, 1.5, 1.2345674}, shown.brightness);
  chosen.masterVolume = Pick(hash, {0.0, 1.0, 0.35}, shown.masterVolume);
  return chosen;
}

void CheckSettings(IniDocument document, std::uint64_t hash) {
  const GameSettings shown = ReadGameSettings(document);
  const bool version5 = dl::gamesettings::ReadIniInteger(
                            GetIniValue(document, dl::gamesettings::kMainSection, L"Version")) == 5;
  const GameSettings chosen = ChooseSettings(shown, hash);
  const std::vector<std::wstring> written = ApplyGameSettings(document, shown, chosen);
  const GameSettings reread = ReadGameSettings(ParseIni(SerializeIni(document)));
  if (!written.empty()) Check(written.back() == L"Version", "version is written last");
  if (!version5) return;
  Check(reread.windowMode == chosen.windowMode, "window mode reads back");
  Check(reread.resolutionX == chosen.resolutionX && reread.resolutionY == chosen.resolutionY,
        "resolution reads back");
  Check(reread.vsync == chosen.vsync, "vsync reads back");
  Check(reread.frameRateLimit == chosen.frameRateLimit, "frame rate limit reads back");
  // Custom keeps whatever the game set, so it reads back as the preset shown.
  Check(reread.qualityPreset == (chosen.qualityPreset == dl::gamesettings::kPresetCustom
                                     ? shown.qualityPreset
                                     : chosen.qualityPreset),
        "preset reads back");
  Check(std::fabs(reread.brightness - chosen.brightness) <= 2e-6, "brightness reads back");
  Check(std::fabs(reread.masterVolume - chosen.masterVolume) <= 2e-6, "volume reads back");
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IniDocument document = ParseIni(bytes);
  const std::string written = SerializeIni(document);

  std::wstring text;
  if (DecodesExactly(bytes, text) && HasOneLineEndingStyle(text)) {
    Check(written == bytes, "unchanged document keeps its bytes");
  }
  const std::string again = SerializeIni(ParseIni(written));
  Check(SerializeIni(ParseIni(again)) == again, "a written document is stable");

  CheckSet(document);
  CheckSettings(document, Fnv1a(bytes));
  return 0;
}
