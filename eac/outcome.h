// What an Easy Anti-Cheat setup run came to, as the player reads it: the pure
// rules that turn a run result or an error into a code, a status and a detail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace dl::eac {

// What the setup is asked to do; the setup is given the verb "install" or "repair".
enum class Action { install = 0, repair = 1 };

// How the setup program ran.
struct RunResult {
  bool started = false;
  std::uint32_t startError = 0;  // Windows error when not started
  bool timedOut = false;
  std::uint32_t exitCode = 0;
};

// The result of Perform, ready to show.
struct Outcome {
  bool succeeded = false;           // the service is installed
  std::string code;                 // an EAC_* code; empty on success
  std::wstring statusText;          // the user text
  std::wstring detailText;          // code, ": ", technical detail; empty on success
  std::uint32_t exitCode = 0;       // the setup's exit code, for EAC_SETUP_FAILED
  bool permissionDeclined = false;  // the player refused the permission prompt
};

// The Windows error of a refused permission prompt (ERROR_CANCELLED).
inline constexpr std::uint32_t kPromptRefusedError = 1223;

// Returns "install" or "repair".
std::wstring_view ActionVerb(Action action);

// Returns the success outcome of the action.
Outcome SucceededOutcome(Action action);

// Returns the outcome of a finished run; serviceState is the state asked after it
// (0 installed, 1 missing, 2 unknown) and timeoutMs the run's time-out.
Outcome OutcomeFromRun(Action action, const RunResult& run, int serviceState,
                       std::uint32_t timeoutMs);

// Returns the outcome of an UpdateError raised while preparing or running the setup.
Outcome OutcomeFromError(const UpdateError& error);

// Returns the EAC_ELEVATION_FAILED outcome of any other error, with its text.
Outcome OutcomeFromUnexpected(std::string_view errorText);

}  // namespace dl::eac
