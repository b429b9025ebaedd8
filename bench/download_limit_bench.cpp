// The player's download limit, whole process under Wine (run by
// bench/download_limit.sh, which reads the timings at nginx's side):
//
//   download_limit_bench.exe <base-url> <release-folder> <install-folder> <mebibytes>
//                            <limit> [<raise-after-seconds> <raised-limit>]
//
// publishes a release of one file of that many MiB in 1 MiB chunks into the folder
// nginx serves, then installs it through the engine (four download threads) with one
// limiter of limit bytes per second, raised after that many seconds when asked, and
// prints when the download phase ended (and, when raised, the Unix time of the raise,
// to compare with nginx's log).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/cancel.h"
#include "engine/update_engine.h"
#include "sources/http_source.h"
#include "sources/rate_limiter.h"
#include "support/release_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::wstring& baseUrl, const std::wstring& folder, const std::wstring& install,
        int mebibytes, std::int64_t limit, double raiseAfter, std::int64_t raised) {
  const dl::testing::ReleaseBuilder builder(folder, dl::testing::FixedSizeChunker(1048576));
  dl::testing::ReleaseDraft draft;
  draft.files = {
      {L"pack.bin", dl::testing::PatternBytes(static_cast<std::size_t>(mebibytes) << 20, 7)}};
  builder.Publish(draft);

  auto limiter = std::make_shared<dl::sources::RateLimiter>(limit);
  auto source =
      std::make_shared<dl::sources::HttpSource>(baseUrl, dl::sources::HttpSource::kStartTimeoutMs,
                                                dl::sources::HttpSource::kStallTimeoutMs, limiter);
  const dl::engine::UpdateEngine engine(source, builder.Trust(), dl::engine::EngineOptions{});
  const dl::engine::InstallTarget target{install, L"duskmere", L"live"};
  const dl::sources::CancelToken cancel;
  const dl::engine::UpdateCheck check =
      engine.Check(target, dl::engine::VerifyMode::Quick, {}, cancel);
  const Clock::time_point start = Clock::now();
  double downloadEnd = 0;
  double raisedAt = 0;
  std::thread raiser;
  if (raiseAfter > 0) {
    raiser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(raiseAfter));
      limiter->SetLimit(raised);
      FILETIME now{};
      ::GetSystemTimePreciseAsFileTime(&now);
      const auto ticks = static_cast<double>(
          (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
      raisedAt = ticks / 1e7 - 11644473600.0;  // FILETIME ticks to Unix seconds
    });
  }
  engine.Update(
      target, check,
      [&](const dl::engine::Progress& p) {
        if (p.phase == dl::engine::kPhaseDownloading && p.done == p.total && p.total > 0) {
          downloadEnd = std::chrono::duration<double>(Clock::now() - start).count();
        }
      },
      cancel);
  if (raiser.joinable()) raiser.join();
  std::printf("download phase ended after %.3f s (client side)\n", downloadEnd);
  if (raisedAt > 0) std::printf("raised at %.3f\n", raisedAt);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    if (argc != 6 && argc != 8) {
      std::fprintf(stderr, "usage: see the head of bench/download_limit_bench.cpp\n");
      return 2;
    }
    return Run(argv[1], argv[2], argv[3], std::wcstol(argv[4], nullptr, 10),
               std::wcstoll(argv[5], nullptr, 10), argc == 8 ? std::wcstod(argv[6], nullptr) : 0,
               argc == 8 ? std::wcstoll(argv[7], nullptr, 10) : 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_limit_bench: %s\n", error.what());
    return 1;
  }
}
