// A line-preserving document of the engine's INI dialect. The game reads and
// rewrites these files itself, so the launcher keeps every line it does not mean
// to change exactly as it was: comments, array operations ("+Key=..."), blank
// lines, order, the text encoding with its byte-order mark and the line endings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dl::gamesettings {

enum class IniEncoding { Utf8 = 0, Utf16Le = 1, Utf16Be = 2 };

struct IniDocument {
  // The file's lines in order, without their line endings.
  std::vector<std::wstring> lines;
  IniEncoding encoding = IniEncoding::Utf8;
  // The byte-order mark found at load, written back unchanged; empty when none.
  std::string prefix;
  // L"\r\n" or L"\n", as found at load.
  std::wstring lineEnding = L"\r\n";
};

// Returns the document held by the bytes of a file; never fails (bytes that are
// not valid in the detected encoding become U+FFFD).
IniDocument ParseIni(std::string_view bytes);
// Returns the file bytes of the document: the prefix, then every line followed by
// the line ending, in the document's encoding.
std::string SerializeIni(const IniDocument& document);

// Returns the indexes of the key lines named key (case ignored) inside every
// occurrence of the header "[" + section + "]" (case kept), in file order.
std::vector<std::size_t> FindKeyLines(const IniDocument& document, std::wstring_view section,
                                      std::wstring_view key);
// Returns the trimmed value of the first key line found by FindKeyLines.
std::optional<std::wstring> GetIniValue(const IniDocument& document, std::wstring_view section,
                                        std::wstring_view key);
// Sets section/key to the line key + "=" + value, removing duplicates of the key
// in the section, or inserts it (and the section) where the game would expect it.
// Returns false only when the single existing line already read exactly so.
// Throws std::invalid_argument ("invalid ini key", "an ini value must be one line",
// "invalid ini section") and then leaves the document unchanged.
bool SetIniValue(IniDocument& document, std::wstring_view section, std::wstring_view key,
                 std::wstring_view value);

}  // namespace dl::gamesettings
