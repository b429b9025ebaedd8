// Parses arbitrary bytes as an INI document and checks the promises the launcher
// relies on when it edits the game's files:
//  - a document in valid UTF-8 (with or without a mark) or marked UTF-16, with a
//    final line ending and one line-ending style, is written back byte for byte;
//  - anything else is normalised once and then stays stable;
//  - setting a key leaves exactly one line for it, which reads back the value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gamesettings/ini_document.h"
#include "text/encoding.h"

namespace {

using dl::gamesettings::FindKeyLines;
using dl::gamesettings::GetIniValue;
using dl::gamesettings::IniDocument;
using dl::gamesettings::ParseIni;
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
  return 0;
}
