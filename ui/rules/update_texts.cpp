/*
 * Builds the texts shown during and after an update and limits how often progress is posted.
 * ProgressDetail picks the line for a phase and hands the byte-counting phases to CountsText,
 * which joins amounts, percentage, rate and remaining time from the smaller formatters.
 * UpdateResultTexts turns a task's outcome into kind, status and detail, with UpdateErrorStatus
 * supplying the sentence for an error code. Apart from ProgressThrottle, which remembers its last
 * accepted post, the results depend only on the arguments.
 */
#include "ui/rules/update_texts.h"

#include <algorithm>
#include <cmath>

#include "text/case.h"
#include "text/numbers.h"

namespace dl::ui {

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;
constexpr std::int64_t kGiB = kMiB * 1024;
constexpr std::int64_t kThrottleNs = 100'000'000;

// Copies character by character without decoding, so it suits ASCII text such as error codes only.
std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring TwoDigits(long long value) {
  std::wstring text = std::to_wstring(value);
  if (text.size() < 2) text.insert(0, 1, L'0');
  return text;
}

}  // namespace

std::wstring UpdateStartStatus(bool fullVerify) {
  return fullVerify ? L"Verifying game files..." : L"Checking for updates...";
}

std::wstring WorkFoundStatus(std::wstring_view version, std::int64_t downloadBytes) {
  if (downloadBytes < 1) return L"Installing " + std::wstring(version);
  return L"Downloading " + std::wstring(version) + L" (" + FormatByteAmount(downloadBytes) + L")";
}

std::wstring LauncherStagedStatus(std::wstring_view version) {
  return L"Updating the launcher to " + std::wstring(version) + L"...";
}

// The comparison is exact, including case, and a code without a row gets the general failure text.
// UpdateResultTexts puts the code itself on the detail line, which is what "this code" in the
// shared text refers to.
std::wstring UpdateErrorStatus(std::string_view code) {
  struct Row {
    std::string_view code;
    std::wstring_view status;
  };
  static constexpr std::wstring_view kUnreachable =
      L"Cannot reach the update server. You can still play the installed version.";
  static constexpr std::wstring_view kUnverified =
      L"The update could not be verified and was not installed. Please report this code.";
  static constexpr Row kRows[] = {
      {"SOURCE_UNAVAILABLE", kUnreachable},
      {"DOWNLOAD_STALLED", kUnreachable},
      {"DISK_SPACE_LOW", L"Not enough free disk space for the update."},
      {"INSTALL_LOCKED", L"Another launcher is updating the game."},
      {"APPLY_FAILED_ROLLED_BACK",
       L"Game files are in use. Close the game and try again; nothing was changed."},
      {"RELEASE_SIGNATURE_INVALID", kUnverified},
      {"RELEASE_KEY_UNTRUSTED", kUnverified},
      {"RELEASE_ROLLBACK", kUnverified},
      {"RELEASE_SEQUENCE_REUSED", kUnverified},
      {"RELEASE_EXPIRED", kUnverified},
      {"MANIFEST_HASH_MISMATCH", kUnverified},
      {"CHUNK_HASH_MISMATCH", kUnverified},
      {"FILE_HASH_MISMATCH", kUnverified},
  };
  for (const Row& row : kRows) {
    if (row.code == code) return std::wstring(row.status);
  }
  return std::wstring(kUpdateFailedStatus);
}

std::wstring FormatByteAmount(std::int64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes >= kGiB) return text::FormatFixed(value / kGiB, 2) + L" GiB";
  if (bytes >= kMiB) return text::FormatFixed(value / kMiB, 1) + L" MiB";
  return text::FormatFixed(value / kKiB, 0) + L" KiB";
}

// The two larger forms drop what is below their smaller unit, so 3725 s reads "1 h 02 min left"
// and 90.5 s reads "1 min 30 s left". Under a minute the value is rounded up and kept at 1 or
// more, so 0.2 s reads "1 s left".
std::wstring RemainingTimeText(double seconds) {
  if (seconds >= 3600) {
    const auto whole = static_cast<long long>(seconds);
    return std::to_wstring(whole / 3600) + L" h " + TwoDigits(whole % 3600 / 60) + L" min left";
  }
  if (seconds >= 60) {
    const auto whole = static_cast<long long>(seconds);
    return std::to_wstring(whole / 60) + L" min " + TwoDigits(whole % 60) + L" s left";
  }
  const auto roundedUp = std::max(1LL, static_cast<long long>(std::ceil(seconds)));
  return std::to_wstring(roundedUp) + L" s left";
}

std::int64_t Percent(std::int64_t done, std::int64_t total) {
  if (total == 0) return 0;
  // done * 100 leaves 64 bits for amounts above 92 PB; the wide product cannot.
  const __int128 scaled = static_cast<__int128>(done) * 100;
  __int128 quotient = scaled / total;
  // Integer division truncates toward zero, so an inexact negative quotient is lowered by one: -1
  // of 3 gives -33, then -34. Positive amounts need no correction: 999 of 1000 gives 99, so 100
  // does not appear before done reaches total.
  if ((scaled % total != 0) && ((scaled < 0) != (total < 0))) --quotient;  // floor
  return static_cast<std::int64_t>(quotient);
}

std::wstring CountsText(std::wstring_view label, std::int64_t done, std::int64_t total,
                        std::optional<double> bytesPerSecond,
                        std::optional<double> remainingSeconds) {
  std::wstring text(label);
  text += L" " + FormatByteAmount(done) + L" of " + FormatByteAmount(total) + L" (" +
          std::to_wstring(Percent(done, total)) + L" %)";
  if (bytesPerSecond) {
    text += L" \u00B7 " + FormatByteAmount(static_cast<std::int64_t>(*bytesPerSecond)) + L"/s";
  }
  // Nothing is left once done reaches total; the remaining-time text would round that
  // up to "1 s left".
  if (remainingSeconds && done < total) {
    text += L" \u00B7 " + RemainingTimeText(*remainingSeconds);
  }
  return text;
}

// Whole multiples of 1048576 are shown without a decimal: 2097152 gives "2 MB/s", while 1572864
// gives "1.5 MB/s". Smaller limits are cut to whole units of 1024, so 512000 gives "500 KB/s", and
// a limit under 1024 shows 1 rather than 0, which would read as no transfer.
std::wstring DownloadLimitLabel(std::int64_t bytesPerSecond) {
  if (bytesPerSecond <= 0) return L"No limit";
  constexpr std::int64_t kMiB = 1048576;
  if (bytesPerSecond % kMiB == 0) return std::to_wstring(bytesPerSecond / kMiB) + L" MB/s";
  if (bytesPerSecond >= kMiB) {
    return text::FormatFixed(static_cast<double>(bytesPerSecond) / kMiB, 1) + L" MB/s";
  }
  return std::to_wstring(std::max<std::int64_t>(bytesPerSecond / 1024, 1)) + L" KB/s";
}

std::wstring LimitedToText(std::int64_t bytesPerSecond) {
  // An empty text lets the caller append the result without testing for a limit first.
  if (bytesPerSecond <= 0) return {};
  return L" \u00B7 limited to " + DownloadLimitLabel(bytesPerSecond);
}

std::optional<std::wstring> ProgressDetail(std::int32_t phase, std::int64_t done,
                                           std::int64_t total, std::optional<double> bytesPerSecond,
                                           std::optional<double> remainingSeconds) {
  switch (phase) {
    case kPhaseChecking:
      return L"Checking the release...";
    case kPhaseVerifying:
      return CountsText(L"Verified", done, total, bytesPerSecond, remainingSeconds);
    case kPhaseDownloading:
      return CountsText(L"Downloaded", done, total, bytesPerSecond, remainingSeconds);
    case kPhaseBuilding:
      return CountsText(L"Built", done, total, bytesPerSecond, remainingSeconds);
    case kPhaseApplying:
      return L"Applying update...";
    default:
      return std::nullopt;
  }
}

ResultTexts UpdateResultTexts(const TaskOutcome& outcome, std::wstring_view note) {
  ResultTexts result;
  switch (outcome.end) {
    case TaskEnd::kFinished:
      result.kind = 1;
      // The files are called intact only after a full check that found no work; a full check that
      // had to repair something ends with the plain text.
      result.status = outcome.fullVerify && !outcome.foundWork
                          ? L"All game files are intact. Ready to play"
                          : L"Ready to play";
      break;
    case TaskEnd::kCancelled:
      result.kind = 2;
      result.paused = true;
      result.status = kPausedStatus;
      break;
    case TaskEnd::kUpdateError:
      result.kind = 2;
      result.status = UpdateErrorStatus(outcome.code);
      result.detail = Widen(outcome.code);
      break;
    case TaskEnd::kOtherError:
      result.kind = 2;
      result.status = kUpdateFailedStatus;
      result.detail = outcome.message;
      break;
  }
  // Runs after the switch so that an error code or message wins over the note; a finished or
  // paused task has no detail of its own and shows it.
  if (result.detail.empty()) result.detail = note;
  return result;
}

std::wstring LauncherSkippedNote(bool cancelled, std::optional<std::string_view> errorCode) {
  if (cancelled) return {};
  if (errorCode) return L"Launcher update skipped (" + Widen(*errorCode) + L").";
  return L"Launcher update skipped.";
}

bool UsesEasyAntiCheat(std::wstring_view launchExecutable) {
  // Both separators count, as Windows paths may mix them. Without one the whole string is the
  // name, and a path ending in a separator leaves an empty name that does not match.
  const size_t slash = launchExecutable.find_last_of(L"/\\");
  const std::wstring_view name =
      slash == std::wstring_view::npos ? launchExecutable : launchExecutable.substr(slash + 1);
  return text::EqualsIgnoreCase(name, L"start_protected_game.exe");
}

// Dating the last post one second back, well beyond the 100 ms interval, lets the first report
// through whatever its phase.
ProgressThrottle::ProgressThrottle(std::int64_t nowNs) : lastPostNs_(nowNs - 1'000'000'000) {}

bool ProgressThrottle::ShouldPost(std::int32_t phase, std::int64_t done, std::int64_t total,
                                  std::int64_t nowNs) {
  // A report is dropped only when all three conditions hold, so a phase change or a completed
  // count passes at once. A dropped report leaves the stored time alone, so the interval runs from
  // the last accepted one: after a post at 0 ms, reports of the same phase at 40 and 80 ms are
  // dropped and one at 120 ms passes.
  if (phase == lastPhase_ && nowNs - lastPostNs_ < kThrottleNs && done != total) return false;
  lastPhase_ = phase;
  lastPostNs_ = nowNs;
  return true;
}

}  // namespace dl::ui
