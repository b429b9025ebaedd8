// The two case rules of the system, bound to Windows' locale-independent
// comparison and mapping: file names, extensions, executable and host names
// compare with EqualsIgnoreCase; release paths are keyed by ToUpperInvariant.
#pragma once

#include <string>
#include <string_view>

namespace dl::text {

// Returns whether the texts are equal with case ignored (CompareStringOrdinal).
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);

// Returns the text upper-cased with the invariant locale (LCMapStringEx); when
// that call fails only a-z are raised.
std::wstring ToUpperInvariant(std::wstring_view text);

}  // namespace dl::text
