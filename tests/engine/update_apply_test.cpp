/*
 * Publishes small releases, has the engine check and update an install folder, and compares the
 * installed files, the store's leftovers and the chunk fetch counts with what should remain. The
 * usual path is Publish, then Check, whose UpdateCheck is the plan that Update carries out; a plan
 * holds only for the install state it was made from. Trouble is brought in between or during these
 * steps: a held file, wrong or missing chunks, a damaged pack, a cancel from a callback. The tests
 * share source_ and cancel_ with their fixture, so a run after a cancel needs a fresh token, and
 * fetches of a second run are counted as a difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/apply.h"
#include "engine/chunk_cache.h"
#include "engine_fixture.h"
#include "sources/http_source.h"
#include "support/file_holder.h"
#include "support/http_test_server.h"

namespace dl::engine::testing {
namespace {

using UpdateApplyTest = EngineTest;

// Returns every file under the folder with its content, for "nothing changed".
std::map<std::wstring, std::string> Snapshot(const std::wstring& folder) {
  // Walks the tree with a list of pending folders instead of recursion. Keys are paths relative to
  // the folder, with a leading backslash, so two snapshots compare equal only when names and
  // contents both match. Empty folders leave no trace in the result.
  std::map<std::wstring, std::string> files;
  std::vector<std::wstring> pending{folder};
  while (!pending.empty()) {
    const std::wstring current = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(fs::LongPath(current + L"\\*").c_str(), &data);
    // A folder that cannot be listed is skipped without an error, so a missing root gives an empty
    // map.
    if (find == INVALID_HANDLE_VALUE) continue;
    // Closes the search handle when this round of the outer loop ends, also when ReadFile throws.
    const UniqueFindHandle owner(find);
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = current + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back(path);
      } else if (name != L"install.lock") {
        // Files named install.lock are left out at any depth, so taking or creating the lock does
        // not count as a change.
        files[path.substr(folder.size())] = fs::ReadFile(path);
      }
    } while (::FindNextFileW(find, &data));
  }
  return files;
}

// The second release covers the three kinds of change at once: two files replaced, one added, one
// removed. It holds 10000 + 6000 + 3000 = 19000 bytes in three files.
ReleaseDraft SecondRelease() {
  ReleaseDraft draft = BaseRelease(2);
  draft.files[0].content = PatternBytes(10000, 11);  // Game.exe changes
  draft.files[2].content = PatternBytes(6000, 13);   // m1.map changes
  draft.files.push_back({L"Data/new/added.bin", PatternBytes(3000, 14)});
  // The erase comes last because the indexes above refer to the order of the base release; done
  // first, it would move m1.map from index 2 to 1.
  draft.files.erase(draft.files.begin() + 1);  // Data/a.pak goes
  return draft;
}

// ---- Files in use ----

TEST_F(UpdateApplyTest, FileHeldOpenRollsBack) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  Publish(SecondRelease());
  // The plan is made before the file is held, so the failure falls into the update and not into
  // the check.
  const UpdateCheck check = Check();
  // The last file to be replaced is held, so others were replaced before the failure.
  dl::testing::FileHolder game(InstallPath(L"Data/Maps/m1.map"), dl::testing::HoldMode::kExclusive);
  ASSERT_TRUE(game.Holding());
  try {
    Engine().Update(Target(), check, {}, cancel_);
    ADD_FAILURE() << "the update went through";
  } catch (const UpdateError& error) {
    // A failed replacement has its own code, which tells the caller that the old files are back in
    // place.
    EXPECT_STREQ(error.Code(), "APPLY_FAILED_ROLLED_BACK");
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with(
        "APPLY_FAILED_ROLLED_BACK: files could not be replaced (is the game running?); the "
        "previous version was restored (move '"))
        << text;
    // Win32 32 is the sharing violation caused by the holder. Only the start and the end of the
    // text are compared, which leaves the paths in the middle open.
    EXPECT_TRUE(text.ends_with("' failed (Win32 32))")) << text;
  }
  // The holder has the file open exclusively, so it must let go before the content can be
  // compared.
  game.Release();
  ExpectInstalled(first);
  // A rollback also takes away files that only the new release has, and the backup folder made for
  // the attempt.
  EXPECT_FALSE(fs::IsFile(InstallPath(L"Data/new/added.bin")));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"backup\\2")));
  // The next attempt goes through, from the cached chunks.
  const int fetched = source_->ChunkFetches();
  // Makes a new plan for the second attempt. The unchanged fetch count below shows that the chunks
  // came from the cache, and the staging folders are gone only after this success.
  Engine().Update(Target(), Check(), {}, cancel_);
  ExpectInstalled(SecondRelease());
  EXPECT_EQ(source_->ChunkFetches(), fetched);
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\chunks")));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\files")));
  // Only one manifest may remain, so the one of the replaced release has to be deleted.
  EXPECT_EQ(fs::ListFiles(StorePath(L"manifests")).size(), 1u);
}

TEST_F(UpdateApplyTest, AnotherLauncherHoldsTheLock) {
  Install(BaseRelease());
  Publish(SecondRelease());
  // Check takes the same lock, as the second ExpectError shows, so the plan has to exist before
  // the other process holds it.
  const UpdateCheck check = Check();
  const auto before = Snapshot(installFolder_);
  dl::testing::FileHolder other(StorePath(L"install.lock"), dl::testing::HoldMode::kLock);
  ASSERT_TRUE(other.Holding());
  ExpectError([&] { Engine().Update(Target(), check, {}, cancel_); }, "INSTALL_LOCKED",
              "another launcher is updating this install");
  ExpectError([&] { Check(); }, "INSTALL_LOCKED", "another launcher is updating this install");
  EXPECT_EQ(Snapshot(installFolder_), before);
}

// The first Update uses up the plan: it changes the install state, so the same plan is refused the
// second time, although it was made for this very folder.
TEST_F(UpdateApplyTest, PlanOfAnotherInstallIsStale) {
  Publish(BaseRelease());
  const UpdateCheck firstCheck = Check();
  Engine().Update(Target(), firstCheck, {}, cancel_);
  ExpectError([&] { Engine().Update(Target(), firstCheck, {}, cancel_); }, "PLAN_STALE",
              "the install changed since the check");
}

// ---- Chunk retries ----

TEST_F(UpdateApplyTest, WrongChunkIsRetriedWithGrowingWaits) {
  // One file of 1000 bytes fits into a single chunk, so the fetch count of that chunk is the
  // number of attempts.
  ReleaseDraft draft;
  draft.files = {{L"one.bin", PatternBytes(1000, 5)}};
  const auto published = Publish(draft);
  const std::wstring chunk = release::ChunkPath(published.manifest.files[0].chunks[0].sha256);
  source_->ServeWrongBytes(chunk, 2);
  EngineOptions options = FastOptions();
  // The wait doubles from one retry to the next: two wrong answers cost 200 + 400 = 600 ms before
  // the third fetch succeeds. The clock also covers the check, which does no harm because only a
  // lower bound is tested.
  options.retryDelayMs = 200;
  const auto start = std::chrono::steady_clock::now();
  const UpdateCheck check = Engine(options).Check(Target(), VerifyMode::Quick, {}, cancel_);
  Engine(options).Update(Target(), check, {}, cancel_);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(source_->FetchCount(chunk), 3);
  EXPECT_GE(elapsed, std::chrono::milliseconds(600)) << "waits of 200 and 400 ms";
  ExpectInstalled(draft);
}

// Three wrong answers use up the three attempts. The message carries the first 12 characters of
// the hash, and since this is a first install, neither the file nor state.json may exist
// afterwards.
TEST_F(UpdateApplyTest, ChunkWrongEveryTimeEndsTheUpdate) {
  ReleaseDraft draft;
  draft.files = {{L"one.bin", PatternBytes(1000, 5)}};
  const auto published = Publish(draft);
  const std::wstring hash = published.manifest.files[0].chunks[0].sha256;
  source_->ServeWrongBytes(release::ChunkPath(hash), 3);
  const UpdateCheck check = Check();
  ExpectError([&] { Engine().Update(Target(), check, {}, cancel_); }, "CHUNK_HASH_MISMATCH",
              "chunk " + text::Utf16ToUtf8(hash.substr(0, 12)) + " failed verification");
  EXPECT_EQ(source_->FetchCount(release::ChunkPath(hash)), 3);
  EXPECT_FALSE(fs::IsFile(InstallPath(L"one.bin")));
  EXPECT_FALSE(fs::IsFile(StorePath(L"state.json")));
}

// Fetched chunks are first taken unchecked, the file's hash vouching for them: a
// wrong one, fetched or left in the cache by an earlier attempt, makes the file be
// built again with each chunk checked, and only that chunk is fetched again.
TEST_F(UpdateApplyTest, AWrongChunkOfALargeFileIsFetchedAgainAndNoOtherIs) {
  ReleaseDraft draft;
  draft.files = {{L"big.pak", PatternBytes(5 * 4096, 5)}, {L"small.bin", PatternBytes(100, 6)}};
  const auto published = Publish(draft);
  // The manifest need not keep the order of the draft, so the large file is looked up by its path.
  const auto& chunks = published.manifest.files[0].path == L"big.pak"
                           ? published.manifest.files[0].chunks
                           : published.manifest.files[1].chunks;
  // 5 * 4096 bytes give five chunks, and the wrong one sits in the middle with good neighbours on
  // both sides.
  ASSERT_EQ(chunks.size(), 5u);
  const std::wstring wrong = release::ChunkPath(chunks[2].sha256);
  source_->ServeWrongBytes(wrong, 1);
  Engine().Update(Target(), Check(), {}, cancel_);
  ExpectInstalled(draft);
  for (const release::ChunkRef& chunk : chunks) {
    const std::wstring path = release::ChunkPath(chunk.sha256);
    // The good chunks are fetched once even though the file is built twice, so the second build
    // must take them from the cache.
    EXPECT_EQ(source_->FetchCount(path), path == wrong ? 2 : 1);
  }
}

TEST_F(UpdateApplyTest, AChunkDamagedInTheCacheIsFetchedAgain) {
  Install(BaseRelease());
  const auto second = Publish(SecondRelease());
  // Cancelling once some bytes have been built leaves a filled pack in staging for the test to
  // damage.
  const auto progress = [&](const Progress& p) {
    if (p.phase == kPhaseBuilding && p.done > 0) cancel_.Cancel();
  };
  EXPECT_THROW(Engine().Update(Target(), Check(), progress, cancel_), Cancelled);
  // Every byte of every record's chunk changed: the heads still list them.
  const std::wstring pack = StorePath(L"staging\\chunks\\0.pack");
  std::string bytes = fs::ReadFile(pack);
  // Walks the pack record by record. Bytes 8 and 9 of a head hold the length of the data, low byte
  // first: 0x00 0x10 means 4096. The casts to unsigned char keep a byte of 0x80 or more from
  // turning into a huge value by sign extension.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = static_cast<unsigned char>(bytes[at + 8]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 9]))
                                 << 8;
    // Flipping the lowest bit changes each data byte but no length, so the heads stay valid and
    // the records can still be found.
    for (std::size_t i = at + kRecordHeadBytes; i < at + kRecordHeadBytes + size; ++i)
      bytes[i] ^= 1;
    at += kRecordHeadBytes + size;
  }
  fs::WriteFile(pack, bytes);

  // cancel_ stays set after the first run, so the check and the update that follow need a token of
  // their own.
  sources::CancelToken fresh;
  const UpdateCheck resumed = Engine().Check(Target(), VerifyMode::Quick, {}, fresh);
  const int fetched = source_->ChunkFetches();
  Engine().Update(Target(), resumed, {}, fresh);
  ExpectInstalled(SecondRelease());
  // The plan trusts the heads and lists the damaged chunks as cached; the damage comes out while
  // building, and the extra fetches show that they were replaced.
  EXPECT_GT(source_->ChunkFetches(), fetched);
}

TEST_F(UpdateApplyTest, MissingChunkIsNotRetriedForever) {
  ReleaseDraft draft;
  draft.files = {{L"one.bin", PatternBytes(1000, 5)}};
  const auto published = Publish(draft);
  const std::wstring path = release::ChunkPath(published.manifest.files[0].chunks[0].sha256);
  // A chunk path has the form chunks/xx/..., with slashes at positions 6 and 9. Both become
  // backslashes to name the file in the source folder.
  fs::RemoveFile(sourceFolder_ + L"\\" +
                 std::wstring(path).replace(6, 1, L"\\").replace(9, 1, L"\\"));
  const UpdateCheck check = Check();
  ExpectError([&] { Engine().Update(Target(), check, {}, cancel_); }, "SOURCE_UNAVAILABLE",
              "cannot read '" + text::Utf16ToUtf8(path) + "'");
  // A missing chunk gets the same three attempts as a wrong one and then ends the update.
  EXPECT_EQ(source_->FetchCount(path), 3);
}

// ---- Cancellation ----

TEST_F(UpdateApplyTest, CancelDuringDownloadLeavesTheInstallAlone) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  Publish(SecondRelease());
  const UpdateCheck check = Check();
  // Atomic because fetches may run on several threads. The increment gives the value 2 to exactly
  // one of them, so the cancel comes with the second chunk; fetches of other paths are not
  // counted.
  std::atomic<int> chunkFetches{0};
  source_->OnFetch([&](const std::wstring& path) {
    if (path.starts_with(L"chunks/") && ++chunkFetches == 2) cancel_.Cancel();
  });
  EXPECT_THROW(Engine().Update(Target(), check, {}, cancel_), Cancelled);
  ExpectInstalled(first);
  EXPECT_FALSE(fs::IsFile(InstallPath(L"Data/new/added.bin")));
}

// A source whose transfers do not end when the token is set, as a WinHTTP read that
// runs inline under Wine does not: it fetches with a token of its own.
class UnstoppableSource final : public sources::ReleaseSource {
 public:
  explicit UnstoppableSource(std::shared_ptr<sources::ReleaseSource> inner)
      : inner_(std::move(inner)) {}
  std::string Fetch(const std::wstring& path, std::uint64_t maxBytes,
                    const sources::CancelToken&) override {
    // The caller's token is dropped on purpose; the new one is not set by anybody, so the inner
    // fetch runs to its end.
    return inner_->Fetch(path, maxBytes, sources::CancelToken());
  }

 private:
  std::shared_ptr<sources::ReleaseSource> inner_;
};

// Pause while chunks are in flight at a server that goes on sending them for seconds:
// the update ends within half a second, and the abandoned transfers, when they end,
// put nothing into the chunk cache.
TEST_F(UpdateApplyTest, PauseEndsTheUpdateWhileAChunkIsStillInFlight) {
  ReleaseDraft draft;
  draft.files = {{L"one.bin", PatternBytes(3 * 4096, 5)}};
  Publish(draft);
  dl::testing::HttpTestServer server;
  constexpr int kRestAfterMs = 2500;
  server.SetHandler([&](const dl::testing::ReceivedRequest& request, std::size_t) {
    // Turns a target such as /chunks/ab/cd into chunks\ab\cd below the source folder; the first
    // character, the slash, is skipped.
    std::wstring relative(request.target.begin() + 1, request.target.end());
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    const std::string bytes = fs::ReadFile(sourceFolder_ + L"\\" + relative);
    if (!request.target.starts_with("/chunks/")) return dl::testing::Reply::Ok(bytes);
    // The head promises the full length, but only 100 bytes follow before the pause of 2.5
    // seconds, so the client is left in the middle of a transfer. Other paths are answered at
    // once, which keeps the check fast.
    return dl::testing::Reply::Head(200, {{"Content-Length", std::to_string(bytes.size())}})
        .Send(bytes.substr(0, 100))
        .Pause(kRestAfterMs)
        .Send(bytes.substr(100));
  });
  const UpdateEngine engine(
      std::make_shared<UnstoppableSource>(std::make_shared<sources::HttpSource>(server.Url(L"/"))),
      builder_.Trust(), FastOptions(), [] { return kNow; });
  const UpdateCheck check = engine.Check(Target(), VerifyMode::Quick, {}, cancel_);
  ASSERT_EQ(check.downloads.size(), 3u);

  std::chrono::steady_clock::time_point pausedAt;
  // Waits for five requests, two from the check and three for chunks, and then 200 ms more so that
  // the transfers are under way. That is well within the pause of 2500 ms.
  std::thread pause([&] {
    server.WaitForRequests(2 + 3, 5000);  // pointer, manifest, the three chunks
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pausedAt = std::chrono::steady_clock::now();
    cancel_.Cancel();
  });
  EXPECT_THROW(engine.Update(Target(), check, {}, cancel_), Cancelled);
  // The end is taken before the join, so that waiting for the thread does not count. The join must
  // still come before pausedAt is read, because the other thread writes it.
  const auto ended = std::chrono::steady_clock::now();
  pause.join();
  EXPECT_LT(ended - pausedAt, std::chrono::milliseconds(500));

  // The server has sent every chunk by now; none of them may have reached the cache.
  std::this_thread::sleep_for(std::chrono::milliseconds(kRestAfterMs + 500));
  const InstallStore store(installFolder_);
  // The folder may be missing or empty; both mean that no late transfer stored a chunk.
  if (fs::IsDirectory(store.ChunkCacheFolder())) {
    EXPECT_TRUE(fs::ListFiles(store.ChunkCacheFolder()).empty());
  }
  EXPECT_FALSE(fs::IsFile(InstallPath(L"one.bin")));
}

TEST_F(UpdateApplyTest, CancelDuringBuildLeavesTheInstallAlone) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  Publish(SecondRelease());
  const UpdateCheck check = Check();
  const auto progress = [&](const Progress& p) {
    if (p.phase == kPhaseBuilding && p.done > 0) cancel_.Cancel();
  };
  EXPECT_THROW(Engine().Update(Target(), check, progress, cancel_), Cancelled);
  ExpectInstalled(first);
  // The chunks stay cached for the next attempt.
  sources::CancelToken fresh;
  const int fetched = source_->ChunkFetches();
  // Check and Update both get the fresh token. The fetch count must not grow, so the second
  // attempt works from the cache alone.
  Engine().Update(Target(), Engine().Check(Target(), VerifyMode::Quick, {}, fresh), {}, fresh);
  ExpectInstalled(SecondRelease());
  EXPECT_EQ(source_->ChunkFetches(), fetched);
}

// ---- Downloading while building ----

TEST_F(UpdateApplyTest, FilesAreBuiltWhileLaterChunksAreStillDownloading) {
  ReleaseDraft draft;
  draft.files = {{L"Game.exe", PatternBytes(4096, 1)}, {L"Data/big.pak", PatternBytes(40960, 2)}};
  const auto published = Publish(draft);
  const auto& files = published.manifest.files;
  // Finds the small file by its size, as the manifest order is not assumed. With two files, 1 -
  // small is the index of the large one, whose 40960 bytes make ten chunks.
  const std::size_t small = files[0].size == 4096 ? 0 : 1;
  const std::wstring lastChunk = release::ChunkPath(files[1 - small].chunks.back().sha256);
  const std::wstring firstStaged = InstallStore(installFolder_).StagedFile(small);
  std::atomic<bool> builtMeanwhile{false};
  source_->OnFetch([&](const std::wstring& path) {
    if (path != lastChunk) return;
    // The last chunk waits until the first file stands complete in staging.
    for (int i = 0; i < 250 && !builtMeanwhile; ++i) {
      const fs::FileInfo info = fs::GetInfo(firstStaged);
      builtMeanwhile = info.exists && info.size == 4096;
      if (!builtMeanwhile) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Engine().Update(Target(), Check(), {}, cancel_);
  EXPECT_TRUE(builtMeanwhile.load());
  ExpectInstalled(draft);
}

// ---- Staging layout ----

TEST_F(UpdateApplyTest, CachedChunksLieInOnePackAndStagedFilesInFoldersByPrefix) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  const auto second = Publish(SecondRelease());
  const auto progress = [&](const Progress& p) {
    if (p.phase == kPhaseBuilding && p.done > 0) cancel_.Cancel();
  };
  // Staging has to be looked at after a cancel, because a finished update removes it.
  EXPECT_THROW(Engine().Update(Target(), Check(), progress, cancel_), Cancelled);
  const std::wstring chunks = StorePath(L"staging\\chunks");
  EXPECT_EQ(fs::ListFiles(chunks), std::vector<std::wstring>{chunks + L"\\0.pack"});
  EXPECT_TRUE(ChunkCache(chunks).Contains(second.manifest.files.back().chunks.front()));
  // The staged file with index 0 lies in a subfolder that is also named 0.
  EXPECT_TRUE(fs::IsFile(StorePath(L"staging\\files\\0\\0.file")));
}

// A crash while chunks were written leaves the last record of the pack cut short:
// the next attempt takes the whole records and fetches only the rest.
TEST_F(UpdateApplyTest, APackCutShortByACrashGivesItsWholeRecords) {
  Install(BaseRelease());
  Publish(SecondRelease());
  const UpdateCheck planned = Check();
  const auto progress = [&](const Progress& p) {
    if (p.phase == kPhaseBuilding && p.done > 0) cancel_.Cancel();
  };
  EXPECT_THROW(Engine().Update(Target(), planned, progress, cancel_), Cancelled);
  const std::wstring pack = StorePath(L"staging\\chunks\\0.pack");
  // Counts the planned chunks that reached the pack before the cancel, since the cancel may come
  // before all are stored.
  const std::size_t cached = static_cast<std::size_t>(std::count_if(
      planned.downloads.begin(), planned.downloads.end(),
      [&](const auto& chunk) { return ChunkCache(fs::Parent(pack)).Contains(chunk); }));
  ASSERT_GE(cached, 1u);
  const std::string whole = fs::ReadFile(pack);
  // Ten bytes less spoil the last record only; the records before it stay whole.
  fs::WriteFile(pack, whole.substr(0, whole.size() - 10));

  sources::CancelToken fresh;
  const UpdateCheck resumed = Engine().Check(Target(), VerifyMode::Quick, {}, fresh);
  // The cut record counts as missing again, hence the + 1: with 6 chunks planned and 5 cached, 6 -
  // 5 + 1 = 2 must be fetched.
  const std::size_t missing = planned.downloads.size() - cached + 1;
  EXPECT_EQ(resumed.downloads.size(), missing);
  const int fetched = source_->ChunkFetches();
  Engine().Update(Target(), resumed, {}, fresh);
  ExpectInstalled(SecondRelease());
  EXPECT_EQ(source_->ChunkFetches(), fetched + static_cast<int>(missing));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\chunks")));
}

TEST_F(UpdateApplyTest, StagingLeftInTheFlatLayoutIsCleanedUp) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  // What an interrupted update of an earlier version left: flat staging folders.
  const auto second = Publish(SecondRelease());
  const std::wstring hash = second.manifest.files.back().chunks.front().sha256;
  fs::CreateDirectories(StorePath(L"staging\\chunks"));
  fs::CreateDirectories(StorePath(L"staging\\files"));
  // The name is that of a chunk the update needs, but the content is not, so taking the leftover
  // for the real chunk would spoil the installed file.
  fs::WriteFile(StorePath(L"staging\\chunks\\" + hash + L".chunk"), "left over");
  fs::WriteFile(StorePath(L"staging\\files\\0.file"), "left over");
  Engine().Update(Target(), Check(), {}, cancel_);
  ExpectInstalled(SecondRelease());
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\chunks")));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\files")));
}

// ---- Disk space ----

TEST_F(UpdateApplyTest, DiskSpaceMargin) {
  Publish(BaseRelease());
  const UpdateCheck check = Check();
  const std::int64_t free = fs::FreeSpace(temp_.Path());
  ASSERT_GE(free, 0);
  EngineOptions options = FastOptions();
  // The margin alone exceeds the free space by 1 MiB, so the update must be refused on a disk of
  // any size.
  options.diskSpaceMargin = free + 1048576;
  const std::int64_t work = 35000 + 35000;  // files to build + chunks to download
  // Both figures are rounded down to whole MiB. With exactly 100 MiB free, the need is 101 MiB
  // plus 70000 bytes, which reads "needs 101 MiB free, has 100 MiB".
  ExpectError([&] { Engine(options).Update(Target(), check, {}, cancel_); }, "DISK_SPACE_LOW",
              "needs " + std::to_string((options.diskSpaceMargin + work) / 1048576) +
                  " MiB free, has " + std::to_string(fs::FreeSpace(temp_.Path()) / 1048576) +
                  " MiB");
  // The space is checked before the first chunk is fetched.
  EXPECT_EQ(source_->ChunkFetches(), 0);
}

// Nothing to build or download: only the state file is written, so no free space is
// required, however little the disk has left.
TEST_F(UpdateApplyTest, RecordsAreRefreshedOnANearlyFullDisk) {
  const ReleaseDraft draft = BaseRelease();
  Install(draft);
  EngineOptions options = FastOptions();
  options.diskSpaceMargin = fs::FreeSpace(temp_.Path()) + 1048576;
  const struct {
    const char* name;
    VerifyMode mode;
    bool touch;  // a new last-write time: the Quick check hashes and refreshes the record
  } cases[] = {
      {"full verify of an intact install", VerifyMode::Full, false},
      {"quick check refreshing a record", VerifyMode::Quick, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.touch) {
      // Writes the same content again, so only the last-write time differs from the record.
      dl::testing::WriteTestFile(InstallPath(L"Game.exe"), draft.files[0].content);
    }
    const UpdateCheck check = Engine(options).Check(Target(), c.mode, {}, cancel_);
    // Not up to date, yet with nothing to build or download: what is left for Update is to write
    // the records.
    ASSERT_FALSE(check.upToDate);
    ASSERT_TRUE(check.filesToBuild.empty());
    ASSERT_TRUE(check.downloads.empty());
    EXPECT_NO_THROW(Engine(options).Update(Target(), check, {}, cancel_));
    // A Quick check that now finds nothing to do proves that the records were saved.
    EXPECT_TRUE(Engine(options).Check(Target(), VerifyMode::Quick, {}, cancel_).upToDate);
  }
  ExpectInstalled(draft);
}

// ---- Progress ----

TEST_F(UpdateApplyTest, ProgressPhases) {
  Publish(BaseRelease());
  const UpdateCheck check = Check();
  std::mutex mutex;
  std::vector<Progress> reports;
  Engine().Update(
      Target(), check,
      [&](const Progress& p) {
        // Reports may come from several threads, so the list is guarded.
        const std::lock_guard<std::mutex> guard(mutex);
        reports.push_back(p);
      },
      cancel_);
  // At least one report is expected from each of the four phases: downloading, building, applying
  // and finished.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports.front().phase, kPhaseDownloading);
  EXPECT_EQ(reports.front().total, 35000);
  const Progress& applying = reports[reports.size() - 2];
  EXPECT_EQ(applying.phase, kPhaseApplying);
  // Applying counts files, three in the base release, while downloading and building count bytes.
  EXPECT_EQ(applying.total, 3);
  EXPECT_EQ(reports.back().phase, kPhaseFinished);
  EXPECT_EQ(reports.back().done, 1);
  std::int64_t built = 0;
  for (const Progress& p : reports) {
    // Keeps the last building report; its count is a running sum and must end at the full 35000
    // bytes.
    if (p.phase == kPhaseBuilding) built = p.done;
  }
  EXPECT_EQ(built, 35000);
}

// ---- The signed pointer kept with the installed manifest ----

TEST_F(UpdateApplyTest, TheSignedPointerOfTheInstalledManifestIsKeptAndOnlyThatOne) {
  const InstalledRelease first = Install(BaseRelease());
  const InstallStore store(installFolder_);
  EXPECT_TRUE(InstalledManifestIsSigned(installFolder_, first, builder_.Trust()));
  EXPECT_EQ(fs::ListFiles(store.PointersFolder()).size(), 1u);

  Publish(SecondRelease());
  const InstalledRelease second = Engine().Update(Target(), Check(), {}, cancel_);
  EXPECT_TRUE(InstalledManifestIsSigned(installFolder_, second, builder_.Trust()));
  // The stored pointer is found by the hash of its manifest, so after the update the one left must
  // belong to the second release.
  EXPECT_EQ(fs::ListFiles(store.PointersFolder()),
            std::vector<std::wstring>{store.StoredPointerPath(second.manifestSha256)});
  EXPECT_EQ(fs::ListFiles(store.ManifestsFolder()).size(), 1u);

  // Not with another publisher's keys, nor for a state that names the release otherwise.
  const dl::testing::ReleaseBuilder stranger(temp_ / L"stranger");
  EXPECT_FALSE(InstalledManifestIsSigned(installFolder_, second, stranger.Trust()));
  InstalledRelease renamed = second;
  // Changing the sequence alone must be enough for a refusal, even though the manifest hash still
  // matches.
  renamed.sequence = 7;
  EXPECT_FALSE(InstalledManifestIsSigned(installFolder_, renamed, builder_.Trust()));
}

TEST_F(UpdateApplyTest, ACheckKeepsThePointerOfAnInstallThatHasNone) {
  const InstalledRelease installed = Install(BaseRelease());
  const InstallStore store(installFolder_);
  fs::RemoveTree(store.PointersFolder());
  EXPECT_FALSE(InstalledManifestIsSigned(installFolder_, installed, builder_.Trust()));
  // Even a check that finds nothing to do puts the pointer back, so an install without one is
  // mended without an update.
  EXPECT_TRUE(Check().upToDate);
  EXPECT_TRUE(InstalledManifestIsSigned(installFolder_, installed, builder_.Trust()));
}

// ---- Long paths ----

TEST_F(UpdateApplyTest, InstallFolderLongerThan260Characters) {
  // Each round adds 26 characters, so the folder ends up between 280 and 305 long and the paths
  // inside it are longer still.
  installFolder_ = temp_.Path();
  while (installFolder_.size() < 280) installFolder_ += L"\\a-rather-long-folder-name";
  const ReleaseDraft first = BaseRelease();
  Install(first);
  ExpectInstalled(first);
  Publish(SecondRelease());
  Engine().Update(Target(), Check(), {}, cancel_);
  ExpectInstalled(SecondRelease());
  EXPECT_TRUE(Check().upToDate);
}

}  // namespace
}  // namespace dl::engine::testing
