// How the INI document compares key names and the words True and False: with case
// ignored, as the rest of the launcher compares file names. The Windows build uses
// the system's ordinal comparison (CompareStringOrdinal); the host build, which
// only serves sanitizers and fuzzing, folds ASCII letters alone.
#pragma once

#include <string_view>

namespace dl::gamesettings {

// Returns whether the two names are equal with case ignored.
bool IniNamesEqual(std::wstring_view a, std::wstring_view b);

}  // namespace dl::gamesettings
