// The launch grant message as the stand-in game checks it: one line of compact
// UTF-8 JSON, {"format":"duskmere-launch-grant-v1","grant":...,"api":...}, then LF.
#pragma once

#include <string>
#include <string_view>

namespace dl::sample_game {

inline constexpr std::string_view kGrantFormat = "duskmere-launch-grant-v1";
// Longest message read: the grant line is far shorter.
inline constexpr std::size_t kMaxGrantMessageBytes = 4096;

struct GrantCheck {
  bool valid = false;
  std::string error;  // why the message was refused; empty when valid
  std::wstring grant;
  std::wstring api;
};

// Checks everything that arrived on the grant channel until it ended: exactly one
// line ended by LF, holding the three members in order, written exactly as the
// launcher writes them (compact, the same escapes), with a grant of 43 base64url
// characters and an http(s) API origin without a trailing '/'.
GrantCheck CheckGrantMessage(std::string_view received);

// Returns whether the pipe name is "Quillfen-launch-" and 32 lower-case hex digits.
bool IsGrantPipeName(std::wstring_view name);

}  // namespace dl::sample_game
