// The outcome table of a setup run: every code, status text and detail.
#include "eac/outcome.h"

#include <gtest/gtest.h>

namespace dl::eac {
namespace {

// Fields that are not named keep their defaults, so each helper sets only what its kind of run
// knows.
RunResult NotStarted(std::uint32_t error) { return {.started = false, .startError = error}; }
// The run did start but never delivered an exit code, so none is set.
RunResult TimedOut() { return {.started = true, .timedOut = true}; }
RunResult Exited(std::uint32_t code) { return {.started = true, .exitCode = code}; }

TEST(EacOutcomeTest, EveryRunResultHasItsCodeStatusAndDetail) {
  // An empty code marks a success. Error 1223 is ERROR_CANCELLED, which Windows gives when the
  // permission prompt is refused; other start errors share one code. Exit code 0xC0000005 has to
  // appear unsigned, as 3221225477.
  const struct {
    const char* name;
    Action action;
    RunResult run;
    // 0 means that the service exists and 1 that it does not. With 2 the service manager gave no
    // answer, and exit code 0 then still counts as installed: only a service known to be missing
    // turns a clean exit into a failure.
    int serviceState;
    const char* code;
    const wchar_t* status;
    const wchar_t* detail;
  } cases[] = {
      {"prompt refused", Action::install, NotStarted(1223), 1, "EAC_ELEVATION_DECLINED",
       L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.",
       L"EAC_ELEVATION_DECLINED: the Windows permission prompt was refused"},
      {"not started", Action::install, NotStarted(2), 1, "EAC_ELEVATION_FAILED",
       L"Windows could not start the Easy Anti-Cheat setup. Press Retry.",
       L"EAC_ELEVATION_FAILED: ShellExecuteEx failed with Windows error 2"},
      {"timed out", Action::repair, TimedOut(), 0, "EAC_SETUP_TIMED_OUT",
       L"The Easy Anti-Cheat setup timed out. Press Retry, or report the code below.",
       L"EAC_SETUP_TIMED_OUT: no result after 180 seconds"},
      {"access violation", Action::install, Exited(0xC0000005), 1, "EAC_SETUP_FAILED",
       L"Easy Anti-Cheat setup failed. Press Retry, or report the code below.",
       L"EAC_SETUP_FAILED: the setup ended with exit code 3221225477"},
      {"service still missing", Action::install, Exited(0), 1, "EAC_SERVICE_NOT_INSTALLED",
       L"The setup finished but the service is missing. Use Repair Easy Anti-Cheat.",
       L"EAC_SERVICE_NOT_INSTALLED: exit code 0, but the service EasyAntiCheat_EOS does not "
       L"exist"},
      {"installed", Action::install, Exited(0), 0, "", L"Easy Anti-Cheat is installed.", L""},
      {"repaired", Action::repair, Exited(0), 0, "", L"Easy Anti-Cheat was repaired.", L""},
      {"service manager silent", Action::install, Exited(0), 2, "",
       L"Easy Anti-Cheat is installed.", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is given in milliseconds and shown in seconds: 180000 becomes "180 seconds" in the
    // detail of the timed-out case.
    const Outcome outcome = OutcomeFromRun(c.action, c.run, c.serviceState, 180000);
    EXPECT_EQ(outcome.succeeded, std::string(c.code).empty());
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.statusText, c.status);
    EXPECT_EQ(outcome.detailText, c.detail);
    // 1223 means a refusal only as a start error; a run that started is never reported as
    // declined.
    EXPECT_EQ(outcome.permissionDeclined, c.run.startError == 1223 && !c.run.started);
    // Only a run that ended by itself passes its exit code on; a run that timed out or never
    // started gives 0.
    EXPECT_EQ(outcome.exitCode, c.run.started && !c.run.timedOut ? c.run.exitCode : 0u);
  }
}

TEST(EacOutcomeTest, ErrorsKeepTheirCodeAndTheUntrustedSetupItsOwnStatus) {
  // The code and text of the error are joined into the detail, "EAC_SETUP_UNTRUSTED: why". This
  // code has a status of its own, which sends the player to Verify and repair without offering
  // Retry.
  const Outcome untrusted = OutcomeFromError(UpdateError("EAC_SETUP_UNTRUSTED", "why"));
  EXPECT_EQ(untrusted.code, "EAC_SETUP_UNTRUSTED");
  EXPECT_EQ(untrusted.statusText,
            L"The Easy Anti-Cheat setup file failed the safety check. Use Verify and repair.");
  EXPECT_EQ(untrusted.detailText, L"EAC_SETUP_UNTRUSTED: why");

  // Another code raised before the run gets the general status, while its own code stays in the
  // detail.
  const Outcome missing = OutcomeFromError(UpdateError("EAC_SETUP_MISSING", "gone"));
  EXPECT_EQ(missing.statusText,
            L"Easy Anti-Cheat setup failed. Use Verify and repair, then press Retry.");
  EXPECT_EQ(missing.detailText, L"EAC_SETUP_MISSING: gone");
  EXPECT_FALSE(missing.succeeded);

  // A failure that arrives as bare text has no code, so it takes EAC_ELEVATION_FAILED. Its status
  // differs from the one the table above shows for that same code, so the code alone does not
  // determine the status.
  const Outcome other = OutcomeFromUnexpected("CreateThread: out of memory");
  EXPECT_EQ(other.code, "EAC_ELEVATION_FAILED");
  EXPECT_EQ(other.statusText,
            L"Easy Anti-Cheat could not be started. Press Retry; if it keeps "
            L"failing, report the code below.");
  EXPECT_EQ(other.detailText, L"EAC_ELEVATION_FAILED: CreateThread: out of memory");
}

}  // namespace
}  // namespace dl::eac
