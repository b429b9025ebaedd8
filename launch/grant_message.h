// The launch grant message: one line of compact UTF-8 JSON that hands the game its
// one-time grant and the API origin to redeem it at.
#pragma once

#include <string>
#include <string_view>

namespace dl::launch {

// Format tag of the grant message.
inline constexpr std::string_view kGrantFormat = "duskmere-launch-grant-v1";

// Returns {"format":...,"grant":...,"api":...} and a line feed. The origin loses
// every trailing '/'. Throws std::invalid_argument "the launch grant is not 43
// base64url characters" or "the API origin is empty".
std::string BuildGrantMessage(std::wstring_view grant, std::wstring_view apiOrigin);

}  // namespace dl::launch
