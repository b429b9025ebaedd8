// The download limit: one RateLimiter shared by the engine's download threads holds
// their sum to the limit, a new limit applies at once to a running download, and a
// pause still ends the update at once. Against the test nginx; skips without it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/srw_lock.h"
#include "engine/update_engine.h"
#include "sources/http_source.h"
#include "sources/rate_limiter.h"
#include "support/http_test_server.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "support/test_nginx.h"

namespace dl::sources {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMiB = 1048576;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class DownloadLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nginx_ = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
    if (!nginx_) GTEST_SKIP() << "no test nginx is running (tools/nginx-test.sh start)";
    name_ = L"limit-" + std::to_wstring(::GetCurrentProcessId());
    builder_.emplace(nginx_->root + L"\\" + name_, dl::testing::FixedSizeChunker(256 * 1024));
  }
  void TearDown() override {
    if (!builder_) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(builder_->Folder()), ignored);
  }

  // Publishes one file of size bytes and returns an engine reading it through a
  // source limited by limiter.
  engine::UpdateEngine Engine(std::int64_t size, std::shared_ptr<RateLimiter> limiter) {
    dl::testing::ReleaseDraft draft;
    draft.files = {{L"pack.bin", dl::testing::PatternBytes(static_cast<std::size_t>(size), 3)}};
    builder_->Publish(draft);
    auto source =
        std::make_shared<HttpSource>(nginx_->baseUrl + name_ + L"/", HttpSource::kStartTimeoutMs,
                                     HttpSource::kStallTimeoutMs, std::move(limiter));
    return engine::UpdateEngine(source, builder_->Trust(), engine::EngineOptions{4, 3, 20, 0},
                                [] { return std::int64_t{1893456000}; });
  }
  engine::InstallTarget Target() const { return {temp_ / L"install", L"duskmere", L"live"}; }

  std::optional<dl::testing::TestNginx> nginx_;
  std::wstring name_;
  std::optional<dl::testing::ReleaseBuilder> builder_;
  dl::testing::TempFolder temp_;
  CancelToken cancel_;
};

// Four download threads under a 2 MiB/s limit fetch 2 MiB a second together; once
// the limit is lifted the rest comes at the server's pace.
TEST_F(DownloadLimitTest, LimitHoldsForAllThreadsAndALiftedLimitAppliesAtOnce) {
  auto limiter = std::make_shared<RateLimiter>(2 * kMiB);
  const engine::UpdateEngine engine = Engine(8 * kMiB, limiter);
  const engine::UpdateCheck check = engine.Check(Target(), engine::VerifyMode::Quick, {}, cancel_);
  std::atomic<std::int64_t> downloaded{0};
  std::atomic<double> finishedAt{0};
  const Clock::time_point start = Clock::now();
  std::thread update([&] {
    engine.Update(
        Target(), check,
        [&](const engine::Progress& p) {
          if (p.phase != engine::kPhaseDownloading) return;
          downloaded = p.done;
          if (p.done == p.total) finishedAt = SecondsSince(start);
        },
        cancel_);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::int64_t afterTwoSeconds = downloaded.load();
  limiter->SetLimit(0);
  const double liftedAt = SecondsSince(start);
  update.join();
  // 4 MiB in two seconds, give or take the chunks still in flight (256 KiB each).
  EXPECT_GE(afterTwoSeconds, 3 * kMiB);
  EXPECT_LE(afterTwoSeconds, 5 * kMiB);
  EXPECT_GT(finishedAt.load(), 0);
  EXPECT_LT(finishedAt.load() - liftedAt, 1.0) << "the rest took too long after the lift";
}

// Under a limit a chunk is paid for before it is asked for: a server that was asked
// for every chunk at once would push a chunk per connection into the socket buffers
// ahead of the limit, and be done a second before the player's download is.
TEST(DownloadLimitRequestsTest, NoChunkIsAskedForBeforeTheLimitAllowsIt) {
  constexpr int kChunks = 8;
  constexpr std::size_t kChunkBytes = 256 * 1024;
  dl::testing::HttpTestServer server;
  SrwLock lock;
  std::vector<Clock::time_point> askedAt;
  server.SetHandler([&](const dl::testing::ReceivedRequest&, std::size_t) {
    {
      const std::lock_guard guard(lock);
      askedAt.push_back(Clock::now());
    }
    return dl::testing::Reply::Ok(std::string(kChunkBytes, 'c'));
  });
  // 1 MiB/s: the k-th chunk is paid for k / 4 s after the start.
  auto limiter = std::make_shared<RateLimiter>(kMiB);
  HttpSource source(server.Url(L"/"), HttpSource::kStartTimeoutMs, HttpSource::kStallTimeoutMs,
                    limiter);
  const Clock::time_point start = Clock::now();
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const CancelToken cancel;
      std::string bytes;
      for (int i = next++; i < kChunks; i = next++) {
        source.FetchInto(L"chunks/" + std::to_wstring(i), kChunkBytes, cancel, bytes);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(askedAt.size(), static_cast<std::size_t>(kChunks));
  std::sort(askedAt.begin(), askedAt.end());
  // Paid for after each read instead, the last chunk was asked for after about 1 s.
  EXPECT_GE(std::chrono::duration<double>(askedAt.back() - start).count(), 1.7);
  EXPECT_LT(std::chrono::duration<double>(askedAt.front() - start).count(), 1.0);
}

// Pause while the threads wait for the limit ends the update at once.
TEST_F(DownloadLimitTest, PauseWhileWaitingForTheLimit) {
  auto limiter = std::make_shared<RateLimiter>(kMiB / 4);
  const engine::UpdateEngine engine = Engine(2 * kMiB, limiter);
  const engine::UpdateCheck check = engine.Check(Target(), engine::VerifyMode::Quick, {}, cancel_);
  Clock::time_point pausedAt;
  std::thread pause([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    pausedAt = Clock::now();
    cancel_.Cancel();
  });
  EXPECT_THROW(engine.Update(Target(), check, {}, cancel_), Cancelled);
  const auto took = Clock::now() - pausedAt;
  pause.join();
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace dl::sources
