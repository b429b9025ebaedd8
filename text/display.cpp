#include "text/display.h"

#include <cstdint>

#include "text/encoding.h"
#include "text/strings.h"

namespace dl::text {

namespace {

// Direction overrides and isolates let a server-provided name reorder the text around
// it, so they go together with the C0 and C1 controls.
bool IsDroppedForDisplay(wchar_t c) {
  const auto unit = static_cast<std::uint32_t>(c);
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2066 && unit <= 0x2069);
}

}  // namespace

std::wstring SanitizeDisplayText(std::wstring_view text, std::size_t maxLength, bool trim) {
  std::wstring kept;
  kept.reserve(text.size());
  for (wchar_t c : text) {
    if (!IsDroppedForDisplay(c)) kept.push_back(c);
  }
  if (trim) kept = Trim(kept);
  if (kept.size() > maxLength) {
    size_t cut = maxLength;
    // Half a character would be drawn as a replacement box.
    if (cut > 0 && IsHighSurrogate(static_cast<std::uint32_t>(kept[cut - 1])) &&
        IsLowSurrogate(static_cast<std::uint32_t>(kept[cut]))) {
      --cut;
    }
    kept.resize(cut);
  }
  return kept;
}

}  // namespace dl::text
