/*
 * Compares names of equal length unit by unit with a to z folded, so "Path" equals "PATH" but "é"
 * and "É" differ.
 */
#include "gamesettings/ini_key_names.h"

namespace dl::gamesettings {

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

}  // namespace

bool IniNamesEqual(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace dl::gamesettings
