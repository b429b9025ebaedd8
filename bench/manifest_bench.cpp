// Time and peak memory of reading the largest manifest the launcher accepts
// (200,000 files, about 64 MiB), split into the JSON parse and the validation.
// Each peak is measured in a child process of its own that starts with the document
// already in memory, so one figure does not hide behind the other's high-water mark.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

struct Peak {
  double start = 0;  // MiB in use when the work began (the document and the program)
  double peak = 0;   // the high-water mark while it ran
};

// Runs work once in a child process and returns its memory figures.
template <typename F>
Peak MeasurePeak(F&& work) {
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    Peak figures;
    figures.start = PeakMiB();
    work();
    figures.peak = PeakMiB();
    if (write(channel[1], &figures, sizeof figures) != sizeof figures) _exit(1);
    _exit(0);
  }
  Peak figures;
  if (read(channel[0], &figures, sizeof figures) != sizeof figures) std::abort();
  waitpid(child, nullptr, 0);
  close(channel[0]);
  close(channel[1]);
  return figures;
}

}  // namespace

int main() {
  const std::string& document = dl::bench::Manifest();
  const double documentMiB = document.size() / 1048576.0;
  const Peak parsePeak = MeasurePeak([&] { dl::json::Parse(document, {8, false, false}); });
  const Peak manifestPeak = MeasurePeak([&] { dl::release::ParseManifest(document); });

  std::size_t files = 0;
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    best =
        std::min(best, Seconds([&] { files = dl::release::ParseManifest(document).files.size(); }));
  }
  double parseOnly = 1e300;
  for (int i = 0; i < 3; ++i) {
    parseOnly = std::min(parseOnly, Seconds([&] { dl::json::Parse(document, {8, false, false}); }));
  }
  std::printf("manifest: %zu files, %.1f MiB\n", files, documentMiB);
  std::printf("ParseManifest: %.3f s (best of 3), JSON parse %.3f s, validation %.3f s\n", best,
              parseOnly, best - parseOnly);
  const auto report = [&](const char* what, const Peak& figures) {
    const double rise = figures.peak - figures.start;
    std::printf(
        "%s: peak memory %.0f MiB, %.0f MiB above the %.0f MiB in use before it (%.2fx the "
        "document)\n",
        what, figures.peak, rise, figures.start, rise / documentMiB);
  };
  report("JSON parse   ", parsePeak);
  report("ParseManifest", manifestPeak);
  return 0;
}
