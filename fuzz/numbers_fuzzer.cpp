// Feeds arbitrary text and values to the number and time conversions: whatever they
// accept must format and read back consistently, and no input may crash them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/display.h"
#include "text/encoding.h"
#include "text/numbers.h"
#include "text/strings.h"
#include "text/time.h"

namespace {

constexpr std::int64_t kYearOne = -62135596800;     // 0001-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z
// The largest zone offset allowed for, 14:59, which is 53940 seconds.
constexpr std::int64_t kMaxOffset = 14 * 3600 + 59 * 60;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Covers the control characters below 0x20, 0x7F to 0x9F, and the Unicode controls that change
// text direction.
bool IsDroppedForDisplay(wchar_t c) {
  const auto unit = static_cast<std::uint32_t>(c);
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2066 && unit <= 0x2069);
}

// Checks that the text is a plain fixed-point number with `decimals` fraction digits.
void CheckFixedShape(const std::wstring& text, int decimals) {
  if (text == L"NaN" || text == L"\x221E" || text == L"-\x221E") return;
  size_t pos = text.size() > 0 && text[0] == L'-' ? 1 : 0;
  const size_t point = text.find(L'.');
  // Without decimals there must be no point at all. Otherwise the digits after it are counted:
  // "-12.50" has 6 units with the point at 3, and 6 - 3 - 1 = 2.
  Check(decimals == 0 ? point == std::wstring::npos
                      : point != std::wstring::npos &&
                            text.size() - point - 1 == static_cast<size_t>(decimals));
  const size_t integerEnd = point == std::wstring::npos ? text.size() : point;
  Check(integerEnd > pos);
  // A leading zero is allowed only as the whole integer part: "0.5" passes and "05.1" fails.
  Check(text[pos] != L'0' || integerEnd == pos + 1);  // no leading zeros
  for (size_t i = pos; i < text.size(); ++i) {
    // Without a point, `point` is npos, which no index equals, so every unit must then be a digit.
    Check(i == point || (text[i] >= L'0' && text[i] <= L'9'));
  }
}

void CheckFormatFixed(double value, int decimals) {
  const std::wstring text = dl::text::FormatFixed(value, decimals);
  CheckFixedShape(text, decimals);
  if (!std::isfinite(value)) return;
  const std::optional<double> back = dl::text::ParseDouble(text);
  // The largest doubles round up past the double range at 15 digits.
  if (std::fabs(value) > 1.7976931348623e308) return;
  Check(back.has_value());
  // Half a unit of the last decimal, with a little slack, plus a relative part for large values,
  // where the limit of 15 significant digits outweighs the decimals. For 1.0 with 2 decimals this
  // is about 0.005.
  const double allowed = 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(value) * 1e-14;
  Check(std::fabs(*back - value) <= allowed);
}

// Any 64-bit value must format without trouble, but only years 1 to 9999 have to read back to the
// same second.
void CheckTimes(std::int64_t seconds) {
  const std::wstring utc = dl::text::FormatUtc(seconds);
  const std::wstring longForm = dl::text::FormatDateTimeLong(seconds);
  Check(!longForm.empty() && longForm.size() < 60);
  if (seconds < kYearOne || seconds > kLastSecond) return;
  // The length of a form such as 0001-01-01T00:00:00Z.
  Check(utc.size() == 20);
  Check(dl::text::ParseIsoTimestamp(utc) == std::optional<double>(static_cast<double>(seconds)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fixed header must be complete, because the reads of `data[8]` and `data[9]` below have no
  // check of their own.
  if (size < 10) return 0;
  // The first ten bytes are a double, a count of decimals and the text decoding.
  double value;
  std::memcpy(&value, data, sizeof(value));
  const int decimals = data[8] % 24;
  const bool raw = (data[9] & 1) != 0;
  const bool trim = (data[9] & 2) != 0;
  data += 10;
  size -= 10;
  std::wstring text;
  if (raw) {
    for (size_t i = 0; i + 1 < size; i += 2) {
      text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
  } else {
    text = dl::text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)).text;
  }

  CheckFormatFixed(value, decimals);
  // The bits of the double serve again as a count of seconds, which reaches values far outside the
  // calendar.
  std::int64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  CheckTimes(bits);
  // Folds the same bits into the years that read back. The remainder takes the sign of `bits`, so
  // negative ones count back from the end: -1 gives kLastSecond. A negative multiple of the span
  // gives kLastSecond + 1, which CheckTimes only formats.
  CheckTimes(bits % (kLastSecond - kYearOne + 1) + (bits < 0 ? kLastSecond + 1 : kYearOne));

  if (const std::optional<std::int32_t> integer = dl::text::ParseInt32(text)) {
    Check(dl::text::ParseInt32(std::to_wstring(*integer)) == integer);
    Check(dl::text::ParseDouble(text) == std::optional<double>(*integer));
  }

  if (const std::optional<double> number = dl::text::ParseDouble(text)) {
    CheckFormatFixed(*number, decimals);
  }

  if (const std::optional<double> time = dl::text::ParseIsoTimestamp(text)) {
    // An offset can move a time at either end of the calendar past it. The upper bound is
    // exclusive at the next full second, which leaves room for a fraction in the last one.
    Check(*time >= static_cast<double>(kYearOne - kMaxOffset));
    Check(*time < static_cast<double>(kLastSecond + 1 + kMaxOffset));
    // Floor keeps times before 1970 in their own second: -0.5 becomes -1, where a plain cast would
    // give 0.
    CheckTimes(static_cast<std::int64_t>(std::floor(*time)));
  }

  const size_t maxLength = decimals * 3;
  const std::wstring clean = dl::text::SanitizeDisplayText(text, maxLength, trim);
  // The uncut text is the reference that the shortened one is measured against.
  const std::wstring full = dl::text::SanitizeDisplayText(text, SIZE_MAX, trim);
  for (wchar_t c : full) Check(!IsDroppedForDisplay(c));
  if (trim && !full.empty())
    Check(!dl::text::IsSpace(full.front()) && !dl::text::IsSpace(full.back()));
  // The cut text must be an exact prefix, so it may end in a space even when trimming is on.
  Check(full.compare(0, clean.size(), clean) == 0);
  // The cut is at maxLength, or one unit earlier where it would split a pair.
  const bool splitsPair =
      full.size() > maxLength && maxLength > 0 &&
      dl::text::IsHighSurrogate(static_cast<std::uint32_t>(full[maxLength - 1])) &&
      dl::text::IsLowSurrogate(static_cast<std::uint32_t>(full[maxLength]));
  // With maxLength 3 and a pair at units 2 and 3, the result has 2 units.
  Check(clean.size() == (splitsPair ? maxLength - 1 : std::min(maxLength, full.size())));
  return 0;
}
