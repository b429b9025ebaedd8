// The texts of the update flow: status lines for the start, the work found, the
// result and every update error code; the progress detail with byte amounts, rate
// and remaining time; the launcher self-update notes. Pure, so tables test them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::ui {

// Phases of the engine's progress reports.
enum UpdatePhase : std::int32_t {
  kPhaseChecking = 0,
  kPhaseVerifying = 1,
  kPhaseDownloading = 2,
  kPhaseBuilding = 3,
  kPhaseApplying = 4,
  kPhaseFinished = 5,
};

inline constexpr std::wstring_view kPausedStatus =
    L"Update paused. Downloaded parts are kept; press Verify and repair to continue.";
inline constexpr std::wstring_view kSwapNotStartedStatus =
    L"The launcher update could not be started; you can keep using this version.";
inline constexpr std::wstring_view kUpdateFailedStatus = L"The update failed. Please try again.";
inline constexpr std::wstring_view kLauncherUpdateFailedNote =
    L"The launcher update could not be applied; you are on the previous version.";

// Returns the status line when an update task starts: "Verifying game files..." for
// a full verification, else "Checking for updates...".
std::wstring UpdateStartStatus(bool fullVerify);

// Returns the status line when the check found work: "Installing " + version when
// nothing is to be downloaded, else "Downloading " + version + " (" + size + ")".
std::wstring WorkFoundStatus(std::wstring_view version, std::int64_t downloadBytes);

// Returns the status line of a launcher update that was staged.
std::wstring LauncherStagedStatus(std::wstring_view version);

// Returns the status line for an update error code (the detail line is the code).
std::wstring UpdateErrorStatus(std::string_view code);

// Returns the amount in GiB (2 decimals, from 2^30 bytes), MiB (1 decimal, from
// 2^20) or else KiB (no decimals).
std::wstring FormatByteAmount(std::int64_t bytes);

// Returns the label of a download limit: "No limit" for 0 (or less), else the
// limit in MB/s of 2^20 bytes ("5 MB/s", "2.5 MB/s") and below 1 MB/s in KB/s.
std::wstring DownloadLimitLabel(std::int64_t bytesPerSecond);
// Returns what the download detail line ends with under a limit:
// " · limited to " + the label; empty without a limit.
std::wstring LimitedToText(std::int64_t bytesPerSecond);

// Returns "%lld h %02lld min left" from an hour, "%lld min %02lld s left" from a
// minute, else the seconds rounded up (at least 1) + " s left".
std::wstring RemainingTimeText(double seconds);

// Returns floor(done * 100 / total), 0 when total is 0.
std::int64_t Percent(std::int64_t done, std::int64_t total);

// Returns label + " " + done + " of " + total + " (" + percent + " %)", then
// " · " + rate + "/s" when a rate is known and " · " + remaining time when that is
// known and done is below total; amounts in byte units.
std::wstring CountsText(std::wstring_view label, std::int64_t done, std::int64_t total,
                        std::optional<double> bytesPerSecond,
                        std::optional<double> remainingSeconds);

// Returns the detail line of a progress report: "Checking the release...", the
// counts of the verifying, downloading and building phases, "Applying update...",
// or nothing (keep the line) for the finished phase and unknown phases.
std::optional<std::wstring> ProgressDetail(std::int32_t phase, std::int64_t done,
                                           std::int64_t total, std::optional<double> bytesPerSecond,
                                           std::optional<double> remainingSeconds);

// How an update task ended.
enum class TaskEnd {
  kFinished,     // check (and update) done
  kCancelled,    // Pause or closing set the cancel flag
  kUpdateError,  // an UpdateError with a code
  kOtherError,   // any other exception, with its message
};

struct TaskOutcome {
  TaskEnd end = TaskEnd::kFinished;
  bool fullVerify = false;
  bool foundWork = false;  // the check found files to build or remove
  std::string code;        // kUpdateError
  std::wstring message;    // kOtherError
};

// The texts of the result event of an update task.
struct ResultTexts {
  std::int32_t kind = 1;  // 1 finished, 2 failed or paused
  bool paused = false;
  std::wstring status;
  std::wstring detail;
};

// Returns the result texts; note (the launcher self-update note) fills an otherwise
// empty detail line.
ResultTexts UpdateResultTexts(const TaskOutcome& outcome, std::wstring_view note);

// Returns the note left by a launcher self-update attempt that did not stage
// anything: empty after a cancellation, "Launcher update skipped (" + code + ")."
// for an UpdateError, "Launcher update skipped." for any other error.
std::wstring LauncherSkippedNote(bool cancelled, std::optional<std::string_view> errorCode);

// Returns whether the release's launch executable is the Easy Anti-Cheat bootstrap:
// its file name (after the last '/' or '\') is "start_protected_game.exe", case
// ignored.
bool UsesEasyAntiCheat(std::wstring_view launchExecutable);

// Decides which progress reports of the update thread become update events: a
// report is dropped when it has the phase of the last posted one, at most 100 ms
// passed since that post and it is not complete (done differs from total).
class ProgressThrottle {
 public:
  // nowNs is a monotonic time in nanoseconds; the first report of any phase but
  // the finished one always passes.
  explicit ProgressThrottle(std::int64_t nowNs);

  // Returns whether the report is posted, and if so remembers it.
  bool ShouldPost(std::int32_t phase, std::int64_t done, std::int64_t total, std::int64_t nowNs);

 private:
  std::int32_t lastPhase_ = kPhaseFinished;
  std::int64_t lastPostNs_;
};

}  // namespace dl::ui
