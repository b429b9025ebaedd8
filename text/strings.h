// Locale-independent text primitives: the white-space set, trimming, line ends,
// splitting and lower-case hexadecimal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dl::text {

// Returns whether the UTF-16 unit is white space: the ASCII blanks TAB..CR and
// SPACE, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(wchar_t unit);

// Returns the text without white space at both ends.
std::wstring Trim(std::wstring_view text);
// Returns the text without white space at the end.
std::wstring TrimEnd(std::wstring_view text);

// Returns the text with every CR that directly precedes an LF removed.
std::wstring NormalizeLineEnds(std::wstring_view text);

// Splits at every occurrence of the separator; empty pieces are kept, so n
// separators give n + 1 pieces.
std::vector<std::wstring> Split(std::wstring_view text, wchar_t separator);

// Returns two lower-case hexadecimal digits per byte.
std::string HexLower(std::string_view bytes);
std::wstring HexLowerWide(std::string_view bytes);

}  // namespace dl::text
