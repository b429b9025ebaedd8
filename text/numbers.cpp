/*
 * Numbers are read by trimming, checking the characters by hand and then accumulating or calling
 * std::from_chars, so that the accepted grammar is fixed here and not by a locale. Writing goes
 * the other way: ToScientific yields 15 decimal digits and an exponent, and FormatFixed cuts,
 * rounds and pads that digit string. The rounding is done on text, since scaling the double would
 * bring in binary error.
 */
#include "text/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "text/strings.h"

namespace dl::text {

namespace {

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The 15 significant digits and the decimal exponent of a finite, non-negative value,
// exactly as "%.14e" prints them. std::to_chars gives the same correctly rounded
// digits without depending on the C locale's decimal point.
struct Scientific {
  std::string digits;
  long long exponent = 0;
};

Scientific ToScientific(double magnitude) {
  // The longest output, such as 1.79769313486232e+308, needs 21 characters, so the conversion
  // cannot run out of room.
  char buffer[40];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  Scientific result;
  const size_t e = text.find('e');
  // Dropping the point turns 2.67500000000000e+00 into the digits 267500000000000 with exponent 0.
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') result.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  // std::from_chars does not accept a leading plus sign.
  if (!exponent.empty() && exponent[0] == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), result.exponent);
  return result;
}

// Adds one to a string of decimal digits, growing it when every digit was 9.
void Increment(std::string& digits) {
  // The carry runs from the right: 199 becomes 200, and 99 becomes 00 and then 100.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::wstring_view input) {
  const std::wstring text = Trim(input);
  std::wstring_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == L'+' || rest[0] == L'-')) {
    negative = rest[0] == L'-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  // This is 2147483648, one more than the largest positive value, because the magnitude of the
  // smallest negative one must still pass.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (wchar_t c : rest) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - L'0');
    // Stop before a long run of digits could overflow the accumulator.
    if (magnitude > kLimit) return std::nullopt;
  }
  // The limit itself is valid only with a minus sign.
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<double> ParseDouble(std::wstring_view input) {
  const std::wstring text = Trim(input);
  for (wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) > 0x7F) return std::nullopt;
  }
  if (text == L"NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == L"Infinity" || text == L"+Infinity") return std::numeric_limits<double>::infinity();
  if (text == L"-Infinity") return -std::numeric_limits<double>::infinity();

  std::wstring_view rest = text;
  // std::from_chars refuses a leading plus, so it is removed here.
  if (!rest.empty() && rest[0] == L'+') rest.remove_prefix(1);
  std::string narrow;
  narrow.reserve(rest.size());
  for (wchar_t c : rest) {
    // Letters other than the exponent mark stop here, because std::from_chars would also read
    // words such as "inf" and "nan".
    if (!IsAsciiDigit(c) && c != L'+' && c != L'-' && c != L'.' && c != L'E' && c != L'e') {
      return std::nullopt;
    }
    narrow.push_back(static_cast<char>(c));
  }
  double value = 0;
  const char* end = narrow.data() + narrow.size();
  // Requiring the parser to reach the end refuses leftovers, as in "1.2.3". Empty text fails with
  // an error code.
  const std::from_chars_result parsed =
      std::from_chars(narrow.data(), end, value, std::chars_format::general);
  // Out of range ("1e400", "1e-400") is refused rather than turned into an infinity
  // or a zero the sender did not write.
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return value;
}

std::wstring FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return L"NaN";
  if (std::isinf(value)) return value > 0 ? L"\x221E" : L"-\x221E";
  // A negative count is treated as 0.
  const size_t fractionDigits = static_cast<size_t>(std::max(decimals, 0));

  const Scientific scientific = ToScientific(std::fabs(value));
  const std::string& significant = scientific.digits;
  // The number of leading digits that survive. For 2.675 with two decimals it is 0 + 1 + 2 = 3, so
  // 267 is kept, the dropped 5 raises it to 268, and the point goes in to give 2.68.
  const long long keep = scientific.exponent + 1 + static_cast<long long>(fractionDigits);
  std::string digits;
  char firstDropped = '0';
  if (keep > 0) {
    const size_t kept = static_cast<size_t>(keep);
    digits = significant.substr(0, kept);
    if (kept < significant.size()) {
      firstDropped = significant[kept];
    } else {
      // More places were asked for than there are significant digits, so zeros fill the rest.
      digits.append(kept - significant.size(), '0');
    }
  } else if (keep == 0) {
    // The first digit lies just below the last place and can still round up: 0.006 with two
    // decimals becomes 0.01. When keep is negative the value is under half a unit and stays zero.
    firstDropped = significant[0];
  }
  if (digits.empty()) digits = "0";
  if (firstDropped >= '5') Increment(digits);

  // Guarantees at least one digit before the point, so the substr positions below cannot wrap: 1
  // with two decimals becomes 001.
  if (digits.size() <= fractionDigits) digits.insert(0, fractionDigits + 1 - digits.size(), '0');
  std::string integer = digits.substr(0, digits.size() - fractionDigits);
  const std::string fraction = digits.substr(digits.size() - fractionDigits);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.empty()) integer = "0";

  // Tested after rounding, so -0.001 with two decimals prints as 0.00.
  const bool isZero = digits.find_first_not_of('0') == std::string::npos;
  std::wstring out;
  out.reserve(integer.size() + fraction.size() + 2);
  if (value < 0 && !isZero) out.push_back(L'-');
  out.append(integer.begin(), integer.end());
  if (fractionDigits > 0) {
    out.push_back(L'.');
    out.append(fraction.begin(), fraction.end());
  }
  return out;
}

}  // namespace dl::text
