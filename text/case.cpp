#include "text/case.h"

#include <windows.h>

#include <climits>

namespace dl::text {

namespace {

std::wstring AsciiUpper(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return out;
}

bool IsAscii(std::wstring_view text) {
  for (const wchar_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX) return false;
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring ToUpperInvariant(std::wstring_view text) {
  // The invariant locale changes no ASCII character but a-z, and release paths are
  // nearly always ASCII: keying 200,000 of them skips a system call each.
  if (IsAscii(text) || text.size() > INT_MAX) return AsciiUpper(text);
  const int length = static_cast<int>(text.size());
  // Upper-casing never changes the length in UTF-16 units for LCMAP_UPPERCASE.
  std::wstring out(text.size(), L'\0');
  const int written = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), length,
                                      out.data(), length, nullptr, nullptr, 0);
  if (written != length) return AsciiUpper(text);
  return out;
}

}  // namespace dl::text
