/*
 * Turns counts of files and bytes into status text and writes it either over the same terminal
 * line or as spaced-out log lines. ProgressLine holds the sums of one phase from Begin to End, and
 * Advance adds to them and redraws once enough time has passed. The public methods take the lock
 * and Draw relies on it being held. The text comes from free functions without state.
 */
#include "tools/publish/progress.h"

#include <algorithm>
#include <cmath>

namespace dl::publish {

namespace {

// The rate is shown once this much time has passed (earlier figures jump about).
constexpr double kRateAfterSeconds = 1.0;
constexpr auto kTerminalRedraw = std::chrono::milliseconds(200);

std::string Duration(double seconds) {
  // Rounding comes before the split into parts, so 59.6 seconds show as 1:00 and not 0:60; 3725
  // seconds give 1:02:05.
  const auto total = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string SizeText(std::int64_t bytes) {
  char text[64];
  // Each unit starts at ten of its own: 10239 stays "10239 bytes" and 10240 becomes "10.0 KiB".
  if (bytes < 10 * 1024) {
    std::snprintf(text, sizeof(text), "%lld bytes", static_cast<long long>(bytes));
  } else if (bytes < 10 * 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%.1f KiB", bytes / 1024.0);
  } else if (bytes < 10LL * 1024 * 1024 * 1024) {
    std::snprintf(text, sizeof(text), "%.1f MiB", bytes / 1048576.0);
  } else {
    std::snprintf(text, sizeof(text), "%.1f GiB", bytes / 1073741824.0);
  }
  return text;
}

std::string ProgressText(const std::string& what, std::uint64_t files, std::uint64_t totalFiles,
                         std::uint64_t bytes, std::uint64_t totalBytes, double seconds) {
  std::string line = what + ": " + std::to_string(files) + " of " + std::to_string(totalFiles) +
                     " files, " + SizeText(static_cast<std::int64_t>(bytes)) + " of " +
                     SizeText(static_cast<std::int64_t>(totalBytes));
  if (seconds >= kRateAfterSeconds) {
    // This is the average since the phase began, not the current speed.
    const double rate = static_cast<double>(bytes) / seconds;
    line += ", " + SizeText(static_cast<std::int64_t>(rate)) + "/s";
    // Small files cost more per byte than large ones: the time left follows whichever
    // of files and bytes is further behind.
    const double fileShare = totalFiles ? static_cast<double>(files) / totalFiles : 1.0;
    // A total of zero counts as complete, which avoids a division by zero and leaves the other
    // share to decide.
    const double byteShare = totalBytes ? static_cast<double>(bytes) / totalBytes : 1.0;
    const double share = std::min(fileShare, byteShare);
    // With a quarter done after 10 seconds, 10 * 0.75 / 0.25 gives 30 seconds left. A share of 0
    // would divide by zero, and at 1 nothing is left.
    if (share > 0 && share < 1) line += ", " + Duration(seconds * (1 - share) / share) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(std::FILE* out, bool terminal, std::chrono::milliseconds logInterval)
    : out_(out), terminal_(terminal), interval_(logInterval) {}

void ProgressLine::Begin(const std::string& what, std::uint64_t files, std::uint64_t bytes) {
  const std::lock_guard guard(lock_);
  what_ = what;
  totalFiles_ = files;
  totalBytes_ = bytes;
  files_ = bytes_ = 0;
  // Starting drawn_ at the same moment makes a log wait a whole interval for its first line, while
  // a terminal is drawn at once below.
  start_ = drawn_ = std::chrono::steady_clock::now();
  active_ = true;
  width_ = 0;
  if (terminal_) Draw(false);
}

void ProgressLine::Advance(std::uint64_t files, std::uint64_t bytes) {
  const std::lock_guard guard(lock_);
  if (!active_) return;
  files_ += files;
  bytes_ += bytes;
  const auto now = std::chrono::steady_clock::now();
  // Work that is not drawn yet is already in the sums and shows with the next redraw.
  if (now - drawn_ >= (terminal_ ? kTerminalRedraw : interval_)) Draw(false);
}

void ProgressLine::End() {
  const std::lock_guard guard(lock_);
  if (!active_) return;
  Draw(true);
  active_ = false;
}

// The caller must hold lock_; locking it again here would be an error, as the mutex is not
// recursive.
void ProgressLine::Draw(bool final) {
  const auto now = std::chrono::steady_clock::now();
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressText(what_, files_, totalFiles_, bytes_, totalBytes_, seconds);
  if (final) line += " in " + Duration(seconds);
  if (terminal_) {
    const std::size_t width = line.size();
    // A 55-character line after one of 60 gets 5 spaces to wipe the old tail. width_ then keeps
    // the unpadded 55.
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = width;
    std::fprintf(out_, "\r%s%s", line.c_str(), final ? "\n" : "");
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

}  // namespace dl::publish
