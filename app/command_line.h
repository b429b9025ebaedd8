// Reading the launcher's command line into WindowOptions and the mode flags.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/window_options.h"

namespace dl::app {

// What the command line asks for: the options record, the mode switches and the
// arguments as given (the swap run reads its own options from them).
struct StartupRequest {
  settings::WindowOptions options;
  std::vector<std::wstring> arguments;               // arguments 1..n in order
  bool applyUpdate = false;                          // "--apply-update"
  bool updateLauncherOnly = false;                   // "--update-launcher-only"
  std::optional<std::wstring> launcherUpdateFailed;  // "--launcher-update-failed"
};

// Reads argv (argv[0] is the program) with exact, case-sensitive matching; unknown
// arguments are ignored and an option that takes a value takes the next argument
// as it stands. Never fails: malformed numbers give defaults or 0.
StartupRequest ParseCommandLine(const std::vector<std::wstring>& argv);

// Returns the value of the leading decimal integer of the text (after white space,
// with an optional sign), 0 when the text does not start with one; saturates at the
// type's limits.
std::int64_t LeadingInteger(std::wstring_view text);

}  // namespace dl::app
