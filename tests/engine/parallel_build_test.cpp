// Building files on several threads at once: files that share chunks whose copies on
// disk changed after the check, and the progress the building reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "sources/http_source.h"
#include "support/http_test_server.h"

namespace dl::engine::testing {
namespace {

constexpr std::size_t kChunkBytes = 4096;  // the release builder's chunk size
constexpr int kSharedChunks = 8;
constexpr int kFilesSharing = 16;

class ParallelBuildTest : public EngineTest {
 protected:
  // The first release holds one file whose chunks the second release's files all
  // share; the second release drops that file.
  static ReleaseDraft WithSharedFile() {
    ReleaseDraft draft;
    draft.sequence = 1;
    draft.files = {{L"Game.exe", PatternBytes(3000, 1)},
                   {L"Data/shared.pak", PatternBytes(kChunkBytes * kSharedChunks, 2)}};
    return draft;
  }

  static ReleaseDraft SharingRelease() {
    ReleaseDraft draft;
    draft.sequence = 2;
    draft.files = {{L"Game.exe", PatternBytes(3000, 1)}};
    const std::string shared = PatternBytes(kChunkBytes * kSharedChunks, 2);
    for (int i = 0; i < kFilesSharing; ++i) {
      // A chunk of its own first, so that the threads meet the shared chunks in
      // different orders.
      const auto own = static_cast<std::uint32_t>(100 + i);
      draft.files.push_back({L"Data/copies/" + std::to_wstring(i) + L".pak",
                             PatternBytes(kChunkBytes, own) + shared});
    }
    return draft;
  }
};

// The check plans to take the shared chunks from Data/shared.pak; the file is then
// changed (same size), so every file being built has to fetch them from the source.
// Every round must succeed, fetch each chunk once, and build what a build of one file
// after the other builds.
TEST_F(ParallelBuildTest, FilesSharingChunksChangedOnDiskAfterTheCheck) {
  const std::wstring base = installFolder_;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    installFolder_ = base + L"-" + std::to_wstring(round);
    Install(WithSharedFile());
    Publish(SharingRelease());
    const UpdateCheck check = Check();
    ASSERT_EQ(check.filesToBuild.size(), static_cast<std::size_t>(kFilesSharing));
    ASSERT_EQ(check.downloads.size(), static_cast<std::size_t>(kFilesSharing));
    dl::testing::WriteTestFile(InstallPath(L"Data/shared.pak"),
                               PatternBytes(kChunkBytes * kSharedChunks, 99));

    const int fetchedBefore = source_->ChunkFetches();
    ASSERT_NO_THROW(Engine().Update(Target(), check, {}, cancel_));
    ExpectInstalled(SharingRelease());
    EXPECT_EQ(source_->ChunkFetches() - fetchedBefore, kFilesSharing + kSharedChunks);
  }
}

// The shared chunks' planned reuse breaks and the source does not have them: the
// thread that fetches one first fails after its attempts, and the threads waiting for
// the same chunk get that failure instead of fetching it again one after the other.
TEST_F(ParallelBuildTest, AChunkTheSourceNeverDeliversIsAskedForOnce) {
  Install(WithSharedFile());
  const dl::testing::PublishedRelease published = Publish(SharingRelease());
  const std::wstring shared = published.manifest.files[1].chunks[1].sha256;
  const std::wstring missing = release::ChunkPath(shared);
  dl::testing::HttpTestServer server;
  server.SetHandler([&](const dl::testing::ReceivedRequest& request, std::size_t) {
    const std::string target = request.target.substr(1);  // without the leading '/'
    std::wstring relative(target.begin(), target.end());
    if (relative == missing) return dl::testing::Reply::Status(404);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    return dl::testing::Reply::Ok(fs::ReadFile(sourceFolder_ + L"\\" + relative));
  });
  EngineOptions options = FastOptions();
  options.retryDelayMs = 100;
  const UpdateEngine engine(std::make_shared<sources::HttpSource>(server.Url(L"/")),
                            builder_.Trust(), options, [] { return kNow; });
  const UpdateCheck check = engine.Check(Target(), VerifyMode::Quick, {}, cancel_);
  ASSERT_EQ(check.reuse.count(shared), 1u);
  dl::testing::WriteTestFile(InstallPath(L"Data/shared.pak"),
                             PatternBytes(kChunkBytes * kSharedChunks, 99));

  const auto start = std::chrono::steady_clock::now();
  ExpectError([&] { engine.Update(Target(), check, {}, cancel_); }, "SOURCE_UNAVAILABLE",
              "GET " + text::Utf16ToUtf8(server.Url(L"/") + missing) + " answered 404");
  const auto took = std::chrono::steady_clock::now() - start;
  std::size_t asked = 0;
  for (const auto& request : server.Requests()) {
    if (request.target == "/" + text::Utf16ToUtf8(missing)) ++asked;
  }
  EXPECT_EQ(asked, static_cast<std::size_t>(options.maxAttempts));
  // Three attempts with waits of 100 and 200 ms, once.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(InstallStore(installFolder_).LoadInstalled()->sequence, 1);
}

// Reports of one phase never go back, however the threads interleave, and count
// each byte once: also when the chunks on disk changed after the check, so that every
// file is written a second time with each chunk checked.
TEST_F(ParallelBuildTest, ProgressNeverGoesBack) {
  for (int round = 0; round < 6; ++round) {
    const bool changedOnDisk = round % 2 == 1;
    SCOPED_TRACE(::testing::Message() << "round " << round << (changedOnDisk ? ", changed" : ""));
    installFolder_ = temp_ / (L"install-" + std::to_wstring(round));
    Install(WithSharedFile());
    Publish(SharingRelease());
    const UpdateCheck check = Check();
    if (changedOnDisk) {
      dl::testing::WriteTestFile(InstallPath(L"Data/shared.pak"),
                                 PatternBytes(kChunkBytes * kSharedChunks, 99));
    }
    std::mutex mutex;
    std::vector<Progress> reports;
    Engine().Update(
        Target(), check,
        [&](const Progress& p) {
          // A callback that takes a varying time, as posting to a window does, lets
          // the threads overtake one another on their way here.
          std::this_thread::sleep_for(std::chrono::milliseconds(p.done / kChunkBytes % 3));
          const std::lock_guard<std::mutex> guard(mutex);
          reports.push_back(p);
        },
        cancel_);
    std::map<std::int32_t, std::int64_t> lastDone;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const Progress& p = reports[i];
      SCOPED_TRACE(::testing::Message() << "report " << i << " phase " << p.phase);
      const auto last = lastDone.find(p.phase);
      if (last != lastDone.end()) {
        EXPECT_GE(p.done, last->second);
      }
      lastDone[p.phase] = p.done;
      EXPECT_LE(p.done, p.total);
    }
    EXPECT_EQ(lastDone[kPhaseBuilding],
              static_cast<std::int64_t>(kFilesSharing * (kChunkBytes * (kSharedChunks + 1))));
    ExpectInstalled(SharingRelease());
  }
}

// Counts the chunk fetches under way at once; each takes a while, so that the
// building threads reach chunks no download thread has fetched yet.
class ConcurrencyCountingSource : public sources::ReleaseSource {
 public:
  explicit ConcurrencyCountingSource(std::shared_ptr<sources::ReleaseSource> inner)
      : inner_(std::move(inner)) {}

  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const sources::CancelToken& cancel) override {
    if (!relativePath.starts_with(L"chunks/")) return inner_->Fetch(relativePath, maxBytes, cancel);
    const int now = ++running_;
    for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    std::string bytes = inner_->Fetch(relativePath, maxBytes, cancel);
    --running_;
    return bytes;
  }

  int Most() const { return most_.load(); }

 private:
  std::shared_ptr<sources::ReleaseSource> inner_;
  std::atomic<int> running_{0};
  std::atomic<int> most_{0};
};

// The download threads and the building threads together fetch no more chunks at
// once than the options allow, however many files are built at the same time.
TEST_F(ParallelBuildTest, NoMoreChunksAreFetchedAtOnceThanTheOptionsAllow) {
  ReleaseDraft draft;
  for (int i = 0; i < 12; ++i) {
    draft.files.push_back({L"Data/" + std::to_wstring(i) + L".pak",
                           PatternBytes(kChunkBytes * 6, static_cast<std::uint32_t>(i + 1))});
  }
  Publish(draft);
  const auto counting = std::make_shared<ConcurrencyCountingSource>(source_);
  for (const int most : {1, 3}) {
    SCOPED_TRACE(most);
    fs::RemoveTree(installFolder_);
    EngineOptions options = FastOptions();
    options.parallelDownloads = most;
    const UpdateEngine engine(counting, builder_.Trust(), options, [] { return kNow; });
    engine.Update(Target(), engine.Check(Target(), VerifyMode::Quick, {}, cancel_), {}, cancel_);
    ExpectInstalled(draft);
    EXPECT_LE(counting->Most(), most);
  }
  EXPECT_EQ(counting->Most(), 3) << "the fetches did run side by side";
}

}  // namespace
}  // namespace dl::engine::testing
