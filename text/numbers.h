// Locale-independent conversions between UTF-16 text and numbers: reading numbers
// that servers and settings files send, and writing decimals back into settings files.
// Only ASCII digits count; the user's locale is never consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::text {

// Returns the value of an optional '+' or '-' followed by ASCII digits (white space
// around it is ignored), or nothing when the text is anything else or leaves the
// 32-bit range.
std::optional<std::int32_t> ParseInt32(std::wstring_view input);

// Returns the value of a decimal number in the general format ("1e3", "+.5", "-2.25"),
// of "NaN", or of "Infinity" with an optional sign; white space around it is ignored.
// Hexadecimal, decimal commas, other spellings of infinity and values outside the
// range of a double give nothing.
std::optional<double> ParseDouble(std::wstring_view input);

// Returns the value with exactly `decimals` digits after the point (no point when
// decimals is 0), rounded half away from zero on the value's 15 significant digits,
// so 2.675 gives "2.68" although the double lies just below it. NaN gives "NaN" and
// infinities give U+221E with the sign; a result that rounds to zero has no sign.
std::wstring FormatFixed(double value, int decimals);

}  // namespace dl::text
