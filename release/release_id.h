// The id rule shared by products, channels and their documents.
#pragma once

#include <string_view>

namespace dl::release {

// Returns whether the text is an id: 1 to 32 characters, each a-z, 0-9 or '-'.
constexpr bool IsReleaseId(std::wstring_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (wchar_t c : text) {
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-')) return false;
  }
  return true;
}

}  // namespace dl::release
