// The case rules for host builds (sanitizers, fuzzing, benchmarks), which have no
// Windows casing table: ASCII and Latin-1 letters only. Windows builds use case.cpp.
#include "text/case.h"

namespace dl::text {

namespace {

wchar_t UpperUnit(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0xFF) return static_cast<wchar_t>(0x178);
  return c;
}

}  // namespace

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  }
  return true;
}

std::wstring ToUpperInvariant(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = UpperUnit(c);
  return out;
}

}  // namespace dl::text
