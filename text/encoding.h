// Strict conversion between UTF-8 (files and wire formats) and UTF-16 (all text
// inside the launcher). On the host build each wchar_t holds one UTF-16 code unit.
#pragma once

#include <string>
#include <string_view>

namespace dl::text {

struct DecodeResult {
  std::wstring text;
  bool ok = false;
};

// Decodes exactly well-formed UTF-8; the first invalid sequence ends decoding with
// ok == false (no overlong forms, no encoded surrogates, nothing above U+10FFFF).
DecodeResult Utf8ToUtf16(std::string_view bytes);
// Decodes like Utf8ToUtf16; throws std::invalid_argument("invalid UTF-8") on failure.
std::wstring Utf8ToUtf16OrThrow(std::string_view bytes);
// Appends the UTF-16 of well-formed UTF-8 to out; returns false at the first invalid
// sequence (out then holds what was decoded before it).
bool AppendUtf8AsUtf16(std::string_view bytes, std::wstring& out);

// Returns whether the bytes are exactly well-formed UTF-8, by the rules of Utf8ToUtf16.
bool IsWellFormedUtf8(std::string_view bytes);

// Encodes UTF-16 as UTF-8; never fails: an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view text);

// Returns whether the unit is a high (D800-DBFF) or low (DC00-DFFF) surrogate.
constexpr bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// Returns whether the text holds a surrogate that is not part of a high-low pair.
bool HasLoneSurrogate(std::wstring_view text);

}  // namespace dl::text
