// Typed readers for INI values: they take what GetIniValue returned, so an absent
// key reads as absent, and so does a value that does not have the expected form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dl::gamesettings {

// Returns the value as a signed 32-bit integer: an optional sign and decimal digits
// only, blanks around allowed.
std::optional<std::int32_t> ReadIniInteger(const std::optional<std::wstring>& value);
// Returns the value as a number in the locale-independent decimal form (also NaN
// and Infinity).
std::optional<double> ReadIniNumber(const std::optional<std::wstring>& value);
// Returns true for "True" and false for "False" (case ignored), or exactly "1" / "0".
std::optional<bool> ReadIniBool(const std::optional<std::wstring>& value);

}  // namespace dl::gamesettings
