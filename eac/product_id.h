// The product id in Easy Anti-Cheat's Settings.json, which the setup is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dl::eac {

// Largest Settings.json the launcher reads.
inline constexpr std::uint64_t kMaxSettingsBytes = 65536;

// Returns the "productid" member of the Settings.json document as written: a
// string of exactly 32 hexadecimal digits (either case). Throws UpdateError
// EAC_SETTINGS_INVALID "Settings.json is not valid JSON" or "Settings.json has no
// valid productid (32 hex digits)".
std::wstring ParseProductId(std::string_view settingsJson);

}  // namespace dl::eac
