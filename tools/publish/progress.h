// Progress of the long commands (release, verify, prune): files and bytes done of
// the total, the rate and the time left, on one line that rewrites itself on a
// terminal and as a line every few seconds in a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace dl::publish {

// Where the work reports what it has done; calls may come from several threads.
class Progress {
 public:
  virtual ~Progress() = default;
  // Starts a phase of work of this many files and bytes.
  virtual void Begin(const std::string& what, std::uint64_t files, std::uint64_t bytes) = 0;
  // Adds work done (never more than was announced).
  virtual void Advance(std::uint64_t files, std::uint64_t bytes) = 0;
  // Ends the phase: its last figures are shown once more and the line is closed.
  virtual void End() = 0;
};

// Returns the text of one progress line, for example
// "publishing: 1200 of 200000 files, 12.0 MiB of 2.0 GiB, 150.0 MiB/s, 0:13 left".
// The rate and the time left are left out until a little time has passed.
std::string ProgressText(const std::string& what, std::uint64_t files, std::uint64_t totalFiles,
                         std::uint64_t bytes, std::uint64_t totalBytes, double seconds);

// A Progress that writes lines to a stream: on a terminal one line rewritten at most
// five times a second, otherwise a line every interval.
class ProgressLine final : public Progress {
 public:
  ProgressLine(std::FILE* out, bool terminal,
               std::chrono::milliseconds logInterval = std::chrono::seconds(5));
  void Begin(const std::string& what, std::uint64_t files, std::uint64_t bytes) override;
  void Advance(std::uint64_t files, std::uint64_t bytes) override;
  void End() override;

 private:
  void Draw(bool final);

  std::FILE* const out_;
  const bool terminal_;
  const std::chrono::milliseconds interval_;
  std::mutex lock_;
  std::string what_;
  std::uint64_t totalFiles_ = 0, totalBytes_ = 0, files_ = 0, bytes_ = 0;
  std::chrono::steady_clock::time_point start_{}, drawn_{};
  bool active_ = false;
  std::size_t width_ = 0;  // of the line on the terminal, to blank what is left
};

// Returns a byte count for the console: "N bytes" below 10 KiB, then KiB below
// 10 MiB, then MiB below 10 GiB, then GiB, with one decimal.
std::string SizeText(std::int64_t bytes);

}  // namespace dl::publish
