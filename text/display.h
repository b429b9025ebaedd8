// Cleaning of untrusted text (server answers, settings, feeds) before it is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dl::text {

// Returns the text without control characters (below U+0020 and U+007F-U+009F) and
// bidirectional controls (U+202A-U+202E, U+2066-U+2069), trimmed when `trim` is set,
// and cut to at most maxLength UTF-16 units. The cut never separates the two halves
// of a surrogate pair, so the result may be one unit shorter than maxLength.
std::wstring SanitizeDisplayText(std::wstring_view text, std::size_t maxLength, bool trim);

}  // namespace dl::text
