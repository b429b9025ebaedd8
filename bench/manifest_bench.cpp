// Time and peak memory of reading the largest manifest the launcher accepts
// (200,000 files, about 64 MiB), split into the JSON parse and the validation.
// Run it as a program of its own: peak memory is the process's high-water mark.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "json/reader.h"
#include "json_documents.h"
#include "release/manifest.h"

namespace {

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

template <typename F>
double Seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string& document = dl::bench::Manifest();
  const double baseline = PeakMiB();
  std::size_t files = 0;
  const double whole = Seconds([&] { files = dl::release::ParseManifest(document).files.size(); });
  const double peak = PeakMiB();
  double parseOnly = 0;
  for (int i = 0; i < 3; ++i) {
    const double t = Seconds([&] { dl::json::Parse(document, {8, false, false}); });
    parseOnly = i == 0 ? t : std::min(parseOnly, t);
  }
  double best = whole;
  for (int i = 0; i < 2; ++i) {
    best = std::min(best, Seconds([&] { dl::release::ParseManifest(document); }));
  }
  std::printf("manifest: %zu files, %.1f MiB\n", files, document.size() / 1048576.0);
  std::printf("ParseManifest: %.3f s (best of 3), JSON parse %.3f s, validation %.3f s\n", best,
              parseOnly, best - parseOnly);
  std::printf("peak memory: %.0f MiB (document alone %.0f MiB, reading it %.0f MiB more)\n", peak,
              baseline, peak - baseline);
  return 0;
}
