/*
 * Turns the optional text of a setting into an optional typed value. Absent input and text that
 * does not parse both come back as nullopt, so a caller cannot tell them apart.
 */
#include "gamesettings/ini_values.h"

#include "text/case.h"
#include "text/numbers.h"

namespace dl::gamesettings {

std::optional<std::int32_t> ReadIniInteger(const std::optional<std::wstring>& value) {
  if (!value) return std::nullopt;
  const auto parsed = text::ParseInt32(*value);
  if (!parsed) return std::nullopt;
  return static_cast<std::int32_t>(*parsed);
}

std::optional<double> ReadIniNumber(const std::optional<std::wstring>& value) {
  if (!value) return std::nullopt;
  const auto parsed = text::ParseDouble(*value);
  if (!parsed) return std::nullopt;
  return static_cast<double>(*parsed);
}

std::optional<bool> ReadIniBool(const std::optional<std::wstring>& value) {
  if (!value) return std::nullopt;
  // Nothing is trimmed here: " 1" would match neither form, and so would "01".
  if (*value == L"1" || text::EqualsIgnoreCase(*value, L"True")) return true;
  if (*value == L"0" || text::EqualsIgnoreCase(*value, L"False")) return false;
  return std::nullopt;
}

}  // namespace dl::gamesettings
