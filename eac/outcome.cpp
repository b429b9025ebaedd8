/*
 * Turns the facts of a setup run, or an error's text, into the code, status and detail that the
 * player sees. Failures of a run and unexpected errors go through one helper that builds the
 * detail from the code, while an UpdateError brings its own text. Nothing here asks the system, so
 * equal input gives an equal Outcome.
 */
#include "eac/outcome.h"

#include <cstring>

#include "text/encoding.h"

namespace dl::eac {

namespace {

Outcome Failed(std::string code, std::wstring_view status, std::string_view detail) {
  Outcome outcome;
  outcome.code = std::move(code);
  outcome.statusText = status;
  // Reads outcome.code because the parameter has been moved from. Exit code 5 gives
  // "EAC_SETUP_FAILED: the setup ended with exit code 5".
  outcome.detailText = text::Utf8ToUtf16(outcome.code + ": " + std::string(detail)).text;
  return outcome;
}

}  // namespace

std::wstring_view ActionVerb(Action action) {
  return action == Action::install ? L"install" : L"repair";
}

Outcome SucceededOutcome(Action action) {
  Outcome outcome;
  outcome.succeeded = true;
  outcome.statusText = action == Action::install ? L"Easy Anti-Cheat is installed."
                                                 : L"Easy Anti-Cheat was repaired.";
  return outcome;
}

Outcome OutcomeFromRun(Action action, const RunResult& run, int serviceState,
                       std::uint32_t timeoutMs) {
  // The tests follow the stages of a run, and their order matters: after a failed start or a
  // time-out exitCode still holds its default 0, which the later tests would take for success.
  if (!run.started && run.startError == kPromptRefusedError) {
    Outcome outcome = Failed("EAC_ELEVATION_DECLINED",
                             L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.",
                             "the Windows permission prompt was refused");
    outcome.permissionDeclined = true;
    return outcome;
  }
  if (!run.started) {
    return Failed("EAC_ELEVATION_FAILED",
                  L"Windows could not start the Easy Anti-Cheat setup. Press Retry.",
                  "ShellExecuteEx failed with Windows error " + std::to_string(run.startError));
  }
  if (run.timedOut) {
    // The division drops fractions: 180000 ms reads as 180 seconds, 1500 ms as 1.
    return Failed("EAC_SETUP_TIMED_OUT",
                  L"The Easy Anti-Cheat setup timed out. Press Retry, or report the code below.",
                  "no result after " + std::to_string(timeoutMs / 1000) + " seconds");
  }
  if (run.exitCode != 0) {
    Outcome outcome = Failed(
        "EAC_SETUP_FAILED", L"Easy Anti-Cheat setup failed. Press Retry, or report the code below.",
        "the setup ended with exit code " + std::to_string(run.exitCode));
    outcome.exitCode = run.exitCode;
    return outcome;
  }
  // Only a state of 1 overrules exit code 0. State 2 (unknown) falls through to success, since it
  // does not contradict the setup.
  if (serviceState == 1) {
    return Failed("EAC_SERVICE_NOT_INSTALLED",
                  L"The setup finished but the service is missing. Use Repair Easy Anti-Cheat.",
                  "exit code 0, but the service EasyAntiCheat_EOS does not exist");
  }
  return SucceededOutcome(action);
}

Outcome OutcomeFromError(const UpdateError& error) {
  const bool untrusted = std::strcmp(error.Code(), "EAC_SETUP_UNTRUSTED") == 0;
  Outcome outcome;
  outcome.code = error.Code();
  outcome.statusText =
      untrusted ? L"The Easy Anti-Cheat setup file failed the safety check. Use Verify and repair."
                : L"Easy Anti-Cheat setup failed. Use Verify and repair, then press Retry.";
  // The helper is bypassed here: what() becomes the whole detail, with no code put in front.
  outcome.detailText = text::Utf8ToUtf16(error.what()).text;
  return outcome;
}

Outcome OutcomeFromUnexpected(std::string_view errorText) {
  return Failed("EAC_ELEVATION_FAILED",
                L"Easy Anti-Cheat could not be started. Press Retry; if it keeps failing, report "
                L"the code below.",
                errorText);
}

}  // namespace dl::eac
