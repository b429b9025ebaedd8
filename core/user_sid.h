// The Windows user the launcher runs as, for what is kept per user.
#pragma once

#include <string>

namespace dl {

// Returns the current user's SID as text ("S-1-5-21-..."), from the process token;
// empty when it cannot be read.
std::wstring CurrentUserSid();

}  // namespace dl
