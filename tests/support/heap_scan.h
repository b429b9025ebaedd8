// Looks through the memory of this process's heaps for a secret, as someone reading a
// memory dump would: allocated and freed blocks alike. For the tests that a secret
// does not stay behind once the launcher is done with it.
#pragma once

#include <string_view>

namespace dl::testing {

// Returns whether any heap block of this process (allocated or free) holds bytes.
bool HeapsHold(std::string_view bytes);

// Returns whether any heap block holds the text as UTF-16, as edit controls and wide
// strings keep it.
bool HeapsHold(std::wstring_view text);

}  // namespace dl::testing
