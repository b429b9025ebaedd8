// The case rules for host builds (sanitizers, fuzzing, benchmarks and the native
// Linux publishing tool), which have no Windows casing table. Upper-casing follows
// glibc's Unicode table (the C.UTF-8 locale), except the 27 BMP units that table
// maps and Windows' invariant upper-casing leaves alone. Checked against Wine 8 for
// every character of planes 0 and 1: with those 27 kept, LCMapStringEx raises
// exactly the same ones (surrogate pairs included), and CompareStringOrdinal folds
// the same BMP units and no surrogate pair. So a set of release paths that one
// build accepts the other accepts too. Without that locale only ASCII and Latin-1
// letters are raised. Windows builds use case.cpp.
#include <locale.h>

#include <algorithm>
#include <array>
#include <cwctype>

#include "text/case.h"

namespace dl::text {

namespace {

// Units glibc raises and Windows does not: micro sign, dotless i, long s, the title
// case digraphs, Greek symbol forms, the combining ypogegrammeni and the old
// Cyrillic letter forms.
constexpr std::array<wchar_t, 27> kWindowsKeeps = {
    0x00B5, 0x0131, 0x017F, 0x01C5, 0x01C8, 0x01CB, 0x01F2, 0x0345, 0x03C2,
    0x03D0, 0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x1C80, 0x1C81,
    0x1C82, 0x1C83, 0x1C84, 0x1C85, 0x1C86, 0x1C87, 0x1C88, 0x1E9B, 0x1FBE};

locale_t UnicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

wchar_t Latin1Upper(wchar_t c) {
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0xFF) return static_cast<wchar_t>(0x178);
  return c;
}

wchar_t UpperUnit(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c;
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;  // UTF-16 units only
  const locale_t locale = UnicodeLocale();
  if (!locale) return Latin1Upper(c);
  if (std::binary_search(kWindowsKeeps.begin(), kWindowsKeeps.end(), c)) return c;
  const wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
  return upper <= 0xFFFF && !(upper >= 0xD800 && upper <= 0xDFFF) ? static_cast<wchar_t>(upper) : c;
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
  const locale_t locale = UnicodeLocale();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const wchar_t high = out[i];
    if (locale && high >= 0xD800 && high <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 &&
        out[i + 1] <= 0xDFFF) {
      // A pair is raised as one character and stays a pair (the length never changes).
      const auto c = static_cast<wint_t>(0x10000 + ((high - 0xD800) << 10) + (out[i + 1] - 0xDC00));
      const wint_t upper = towupper_l(c, locale);
      if (upper >= 0x10000 && upper <= 0x10FFFF) {
        out[i] = static_cast<wchar_t>(0xD800 + ((upper - 0x10000) >> 10));
        out[i + 1] = static_cast<wchar_t>(0xDC00 + ((upper - 0x10000) & 0x3FF));
      }
      ++i;
      continue;
    }
    out[i] = UpperUnit(high);
  }
  return out;
}

}  // namespace dl::text
