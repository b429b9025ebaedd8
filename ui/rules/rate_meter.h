// The download-rate estimator of the progress display: a short window of
// (seconds, bytes) samples, from which a rate and a remaining time follow.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace dl::ui {

class RateMeter {
 public:
  // Forgets every sample (a new phase starts).
  void Clear() { samples_.clear(); }

  // Adds a sample. A byte count below the newest one means the count started over,
  // so the meter is cleared first. Samples more than 5 s older than the new one are
  // dropped while more than two remain.
  void Add(double seconds, std::int64_t bytes);

  // Returns bytes per second over the samples, known with at least two samples
  // spanning at least one second.
  std::optional<double> BytesPerSecond() const;

  // Returns the seconds until total bytes at the current rate, at most 604800 (a
  // week, also shown while the rate is zero); 0 when nothing is left; unknown
  // without a rate.
  std::optional<double> RemainingSeconds(std::int64_t total) const;

  // Returns how many samples are kept.
  std::size_t Size() const { return samples_.size(); }

 private:
  struct Sample {
    double seconds;
    std::int64_t bytes;
  };
  std::deque<Sample> samples_;
};

}  // namespace dl::ui
