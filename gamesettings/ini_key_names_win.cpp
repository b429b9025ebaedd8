#include <windows.h>

#include <climits>

#include "gamesettings/ini_key_names.h"

namespace dl::gamesettings {

// This is the same call as dl::text::EqualsIgnoreCase, made here because the INI
// document lives in the library that also builds without Windows and so cannot
// depend on the Windows text layer.
bool IniNamesEqual(std::wstring_view a, std::wstring_view b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX) return false;
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace dl::gamesettings
