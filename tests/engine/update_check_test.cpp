/*
 * Drives an engine through checking a signed release against the disk, planning the work and
 * carrying it out. A test drafts a release, makes it available with Publish or Install, alters the
 * disk or the draft, and calls Check for a plan of builds, removals and downloads. Where the plan
 * is carried out, that same check object goes to Update, and ExpectInstalled compares the outcome
 * with the draft. The counters on source_ keep running, so tests that count chunks after an
 * install note the value first and compare the difference. A refused release or journal makes
 * Check throw an exact code and message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "engine_fixture.h"
#include "trust/release_trust.h"

namespace dl::engine::testing {
namespace {

using UpdateCheckTest = EngineTest;

// Keeps the order of the list it is given, so a comparison with a literal vector also tests the
// order of the plan, not just its members.
std::vector<std::wstring> PathsOf(const std::vector<release::ManifestFile>& files) {
  std::vector<std::wstring> paths;
  for (const auto& file : files) paths.push_back(file.path);
  return paths;
}

// ---- Planning against the disk ----

TEST_F(UpdateCheckTest, FirstInstallBuildsEverythingAndKeepsMatchingFiles) {
  // The draft and the manifest order their files differently: Game.exe is files[0] in the draft
  // but files[2] in the manifest, where Data/Maps/m1.map and Data/a.pak sort before it. An index
  // must not be carried from one to the other.
  ReleaseDraft draft = BaseRelease();
  Publish(draft);
  // A correct copy of one file is already there; another has the right size but
  // other bytes.
  dl::testing::WriteTestFile(installFolder_ + L"\\Game.exe", draft.files[0].content);
  dl::testing::WriteTestFile(installFolder_ + L"\\Data\\a.pak", PatternBytes(20000, 99));
  std::vector<Progress> reports;
  const UpdateCheck check = Engine().Check(
      Target(), VerifyMode::Quick, [&](const Progress& p) { reports.push_back(p); }, cancel_);
  EXPECT_FALSE(check.upToDate);
  EXPECT_FALSE(check.installedManifestSha256.has_value());
  EXPECT_EQ(PathsOf(check.filesToBuild),
            (std::vector<std::wstring>{L"Data/Maps/m1.map", L"Data/a.pak"}));
  EXPECT_TRUE(check.reuse.contains(check.manifest.files[2].chunks[0].sha256));  // Game.exe
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().phase, kPhaseChecking);
  EXPECT_EQ(reports.back().phase, kPhaseVerifying);
  // Only files present on disk have bytes to hash: 20000 for the wrong a.pak plus 10000 for
  // Game.exe. The missing m1.map adds nothing to the total.
  EXPECT_EQ(reports.back().done, 30000);
  EXPECT_EQ(reports.back().total, 30000);

  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(draft);
  // Chunks are 4096 bytes, so a.pak needs five: 4 * 4096 = 16384, and the last holds the remaining
  // 3616. The intact Game.exe costs no fetch, and the wrong a.pak has no usable chunk to save one.
  EXPECT_EQ(source_->ChunkFetches(), 5 + 2) << "a.pak (5 chunks) and m1.map (2 chunks)";
}

TEST_F(UpdateCheckTest, UntouchedInstallIsUpToDate) {
  Install(BaseRelease());
  const UpdateCheck check = Check();
  EXPECT_TRUE(check.upToDate);
  EXPECT_TRUE(check.filesToBuild.empty());
  EXPECT_TRUE(check.removals.empty());
  EXPECT_TRUE(check.downloads.empty());
  ASSERT_TRUE(check.installedManifestSha256.has_value());
  EXPECT_EQ(*check.installedManifestSha256, check.pointer.manifestSha256);
  // Update accepts a plan with nothing in it and still returns the installed release, so a caller
  // need not treat an up-to-date install as a special case.
  const InstalledRelease again = Engine().Update(Target(), check, {}, cancel_);
  EXPECT_EQ(again.sequence, 1);
}

TEST_F(UpdateCheckTest, TouchedFileIsHashedInQuickMode) {
  const ReleaseDraft draft = BaseRelease();
  Install(draft);
  // Same bytes, new last-write time (as after a copy).
  fs::RemoveFile(InstallPath(L"Data/a.pak"));
  dl::testing::WriteTestFile(InstallPath(L"Data/a.pak"), draft.files[1].content);
  const UpdateCheck check = Check();
  // The bytes are right but the file's time is no longer the recorded one, so the install is not
  // up to date even though there is nothing to build or download. A caller must therefore look at
  // upToDate and not take an empty filesToBuild to mean that no update is due.
  EXPECT_FALSE(check.upToDate);
  EXPECT_TRUE(check.filesToBuild.empty());
  EXPECT_TRUE(check.downloads.empty());
}

TEST_F(UpdateCheckTest, FullVerificationRepairsDamagedBytes) {
  const ReleaseDraft draft = BaseRelease();
  Install(draft);
  const std::wstring pak = InstallPath(L"Data/a.pak");
  const fs::FileInfo before = fs::GetInfo(pak);
  // Damage one byte in the middle, keeping size and last-write time.
  std::string damaged = draft.files[1].content;
  // Offset 12345 lies in the fourth chunk, which covers 12288 to 16383. Flipping one bit changes
  // that chunk's hash and leaves the other four intact, which is why a single fetch is expected at
  // the end.
  damaged[12345] ^= 1;
  fs::WriteFile(pak, damaged);
  FILETIME time{};
  // GetInfo counts ticks from an earlier epoch than FILETIME does, so the difference is taken off
  // before the value is split into its low and high 32 bits. The old time must be restored
  // exactly, or quick mode would notice the change and the next expectation would fail.
  const std::int64_t fileTime = before.lastWriteUtcTicks - fs::kFileTimeEpochTicks;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  {
    HANDLE handle =
        ::CreateFileW(pak.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The owner closes the handle at the end of this scope, before the checks below open the file.
    // If CreateFileW failed, SetFileTime fails on the bad handle and the assertion ends the test.
    const fs::File owner(handle);
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
  }

  EXPECT_TRUE(Check(VerifyMode::Quick).upToDate) << "quick mode trusts size and time";
  const UpdateCheck full = Check(VerifyMode::Full);
  EXPECT_FALSE(full.upToDate);
  EXPECT_EQ(PathsOf(full.filesToBuild), std::vector<std::wstring>{L"Data/a.pak"});
  // The damaged file's own chunks are listed for reuse; the damaged one fails its
  // hash when read and is fetched then, alone.
  EXPECT_TRUE(full.downloads.empty());
  const int fetchedBefore = source_->ChunkFetches();
  Engine().Update(Target(), full, {}, cancel_);
  ExpectInstalled(draft);
  EXPECT_EQ(source_->ChunkFetches() - fetchedBefore, 1);
}

// Files are hashed two at a time: the check must still name exactly the damaged
// files, and its reports of hashed bytes must only grow, up to the sum of the sizes.
TEST_F(UpdateCheckTest, FullVerificationOfManyFilesFindsExactlyTheDamagedOnes) {
  ReleaseDraft draft;
  draft.sequence = 1;
  std::int64_t total = 0;
  for (int i = 0; i < 12; ++i) {
    // Each file has its own size and pattern seed, so no two have the same content. The sizes run
    // from 20000 to 53000 bytes and add up to 12 * 20000 + 3000 * 66 = 438000.
    draft.files.push_back({L"Data/f" + std::to_wstring(i) + L".pak",
                           PatternBytes(20000 + 3000 * i, static_cast<std::uint32_t>(i))});
    total += 20000 + 3000 * i;
  }
  Install(draft);
  std::vector<std::wstring> damaged;
  for (int i : {2, 7, 11}) {
    std::string bytes = draft.files[i].content;
    bytes[bytes.size() / 2] ^= 1;
    fs::WriteFile(InstallPath(draft.files[i].path), bytes);
    damaged.push_back(draft.files[i].path);
  }
  std::mutex mutex;
  std::vector<Progress> reports;
  const UpdateCheck full = Engine().Check(
      Target(), VerifyMode::Full,
      [&](const Progress& p) {
        // Progress may be reported from more than one hashing thread, and push_back on a shared
        // vector is not thread-safe. The loop below reads the vector without the lock because
        // Check has returned by then.
        const std::lock_guard guard(mutex);
        reports.push_back(p);
      },
      cancel_);
  // The order is by text, not by number: f11 comes before f2 and f7 because '1' is less than '2'.
  std::sort(damaged.begin(), damaged.end());  // the manifest lists its files sorted
  EXPECT_EQ(PathsOf(full.filesToBuild), damaged);
  std::int64_t last = 0;
  for (const Progress& p : reports) {
    if (p.phase != kPhaseVerifying) continue;
    // Equal neighbours are allowed, since a report may repeat a count, but a lower value after a
    // higher one is not. If no verifying report came at all, last would stay 0 and the comparison
    // after the loop would fail.
    EXPECT_GE(p.done, last);
    EXPECT_EQ(p.total, total);
    last = p.done;
  }
  EXPECT_EQ(last, total);
  Engine().Update(Target(), full, {}, cancel_);
  ExpectInstalled(draft);
}

// ---- Chunks ----

TEST_F(UpdateCheckTest, ChunksComeFromOtherFilesAndSharedChunksOnce) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  const int fetchedBefore = source_->ChunkFetches();
  ReleaseDraft second = BaseRelease(2);
  // A new file made of a.pak's bytes plus one new chunk; two new files that share
  // one new chunk.
  const std::string shared = PatternBytes(4096, 50);
  second.files.push_back(
      {L"Data/b.pak", first.files[1].content.substr(0, 16384) + PatternBytes(4096, 51)});
  second.files.push_back({L"x1.bin", shared});
  second.files.push_back({L"x2.bin", shared});
  Publish(second);
  const UpdateCheck check = Check();
  EXPECT_EQ(PathsOf(check.filesToBuild),
            (std::vector<std::wstring>{L"Data/b.pak", L"x1.bin", L"x2.bin"}));
  // One download is the new tail of b.pak, the other is the chunk that x1.bin and x2.bin have in
  // common. Downloads are listed per distinct chunk, not per file that uses it.
  EXPECT_EQ(check.downloads.size(), 2u);
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(second);
  EXPECT_EQ(source_->ChunkFetches() - fetchedBefore, 2);
}

TEST_F(UpdateCheckTest, BytesFetchedAreExactlyTheChangedChunks) {
  ReleaseDraft first = BaseRelease();
  // 400 * 1024 bytes make exactly 100 chunks of 4096, numbered 0 to 99. The file is files[3]
  // because the base release already has three.
  first.files.push_back({L"big.pak", PatternBytes(400 * 1024, 7)});
  Install(first);
  const std::int64_t before = source_->ChunkBytes();
  ReleaseDraft second = first;
  second.sequence = 2;
  second.files[3].content.replace(8192, 4096, PatternBytes(4096, 70));  // one chunk
  // This changes 100 bytes inside chunk 99, the last one, while the edit above replaces the whole
  // of chunk 2. Both keep the length, so later bytes do not shift and the other 98 chunks keep
  // their hashes. A small edit still costs a full chunk, hence 2 * 4096 bytes below.
  second.files[3].content.replace(99 * 4096 + 10, 100, PatternBytes(100, 71));
  Publish(second);
  const UpdateCheck check = Check();
  EXPECT_EQ(check.downloads.size(), 2u);
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(second);
  EXPECT_EQ(source_->ChunkBytes() - before, 2 * 4096);
}

// ---- Removals and renames ----

TEST_F(UpdateCheckTest, RemovalsPruneEmptiedFolders) {
  Install(BaseRelease());
  ReleaseDraft second = BaseRelease(2);
  second.files.pop_back();  // Data/Maps/m1.map goes, and with it Data/Maps
  Publish(second);
  const UpdateCheck check = Check();
  EXPECT_EQ(check.removals, std::vector<std::wstring>{L"Data/Maps/m1.map"});
  EXPECT_TRUE(check.filesToBuild.empty());
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(second);
  EXPECT_FALSE(fs::IsDirectory(installFolder_ + L"\\Data\\Maps"));
  // Data still holds a.pak, so pruning has to stop at the first folder that is not empty.
  EXPECT_TRUE(fs::IsDirectory(installFolder_ + L"\\Data"));
}

TEST_F(UpdateCheckTest, CaseOnlyRenameIsNoRemoval) {
  Install(BaseRelease());
  ReleaseDraft second = BaseRelease(2);
  // Windows file names ignore case by default, so the old and new spelling name the same file.
  // Were the old spelling listed as a removal, Update would delete a file that the new release
  // needs. Of the two renamed files only m1.map also gets new bytes, so it alone is built.
  second.files[1].path = L"data/A.PAK";
  second.files[2].path = L"data/maps/m1.map";
  second.files[2].content = PatternBytes(5000, 33);
  Publish(second);
  const UpdateCheck check = Check();
  EXPECT_TRUE(check.removals.empty());
  EXPECT_EQ(PathsOf(check.filesToBuild), std::vector<std::wstring>{L"data/maps/m1.map"});
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(second);
}

// ---- Release rules ----

TEST_F(UpdateCheckTest, ReleaseRules) {
  // Release 7 stays installed through all the cases, which gives the offers something to be older
  // than, equal to or newer than. Each case publishes over the previous offer, and the recorded
  // state must stay byte for byte the same after each refusal.
  Install(BaseRelease(7));
  const std::string installedState = fs::ReadFile(StorePath(L"state.json"));

  struct {
    const char* name;
    std::function<void()> publish;
    std::int64_t now;
    const char* code;
    std::string message;
  } cases[] = {
      {"other channel",
       [&] {
         ReleaseDraft draft = BaseRelease(8);
         draft.channel = L"beta";
         const auto published = Publish(draft);
         // The envelope signed for beta is put unchanged where the live pointer is looked up, so
         // the signature still fits and the refusal has to come from comparing the channel inside
         // it.
         builder_.WriteDocument(release::PointerPath(L"duskmere", L"live"), published.envelope);
       },
       kNow, "RELEASE_PRODUCT_MISMATCH", "pointer is for duskmere/beta"},
      {"expired a second ago",
       [&] {
         ReleaseDraft draft = BaseRelease(8);
         draft.expiresUtc = "2029-12-31T23:59:59Z";
         Publish(draft);
       },
       kNow, "RELEASE_EXPIRED", "release 1.0.8 expired at 2029-12-31T23:59:59Z"},
      {"older sequence", [&] { Publish(BaseRelease(6)); }, kNow, "RELEASE_ROLLBACK",
       "offered release 6 is older than installed 7"},
      {"sequence reused",
       [&] {
         ReleaseDraft draft = BaseRelease(7);
         draft.files[0].content += "x";
         Publish(draft);
       },
       kNow, "RELEASE_SEQUENCE_REUSED", "release 7 names another manifest than the installed one"},
      {"manifest changed after signing",
       [&] {
         const auto published = Publish(BaseRelease(8));
         std::string bytes = published.manifestBytes;
         // Overwriting one byte keeps the length, so the size named by the pointer still agrees
         // and only the hash can tell the difference.
         bytes[bytes.size() - 2] = ' ';
         builder_.WriteDocument(release::ManifestPath(published.manifestSha256), bytes);
       },
       kNow, "MANIFEST_HASH_MISMATCH", "the manifest does not match the signed pointer"},
      {"manifest of another version",
       [&] {
         ReleaseDraft draft = BaseRelease(8);
         const std::string manifest =
             dl::testing::ManifestDocument(draft, builder_.WriteChunks(draft));
         const std::wstring hash = text::Utf8ToUtf16(crypto::Sha256Hex(manifest)).text;
         builder_.WriteDocument(release::ManifestPath(hash), manifest);
         // The version changes after the manifest text and its hash are settled, so the pointer
         // names the right bytes but another version. Signature, size and hash all pass, which
         // leaves the comparison of the two identities to refuse it.
         draft.version = L"9.9";
         builder_.WriteDocument(release::PointerPath(L"duskmere", L"live"),
                                dl::testing::SignedEnvelope(
                                    builder_.Signer(), builder_.Key().keyId,
                                    dl::testing::PointerBody(
                                        draft, hash, static_cast<std::int64_t>(manifest.size()))));
       },
       kNow, "MANIFEST_INVALID", "manifest identity differs from its pointer"},
      {"hostile path",
       [&] {
         ReleaseDraft draft = BaseRelease(8);
         draft.files.push_back({L"Data/../../evil.dll", "x"});
         const std::string manifest =
             dl::testing::ManifestDocument(draft, builder_.WriteChunks(draft));
         const std::wstring hash = text::Utf8ToUtf16(crypto::Sha256Hex(manifest)).text;
         builder_.WriteDocument(release::ManifestPath(hash), manifest);
         // The pointer is signed with the builder's key and carries the true hash and size of the
         // manifest. A valid signature does not exempt a manifest from the path rules.
         builder_.WriteDocument(release::PointerPath(L"duskmere", L"live"),
                                dl::testing::SignedEnvelope(
                                    builder_.Signer(), builder_.Key().keyId,
                                    dl::testing::PointerBody(
                                        draft, hash, static_cast<std::int64_t>(manifest.size()))));
       },
       kNow, "MANIFEST_PATH_INVALID", "'Data/../../evil.dll' is not a safe relative release path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    ExpectError(
        [&] { Engine(FastOptions(), c.now).Check(Target(), VerifyMode::Quick, {}, cancel_); },
        c.code, c.message);
    EXPECT_EQ(fs::ReadFile(StorePath(L"state.json")), installedState);
    EXPECT_FALSE(fs::IsDirectory(installFolder_ + L"\\..\\evil.dll"));
  }
}

// Names Windows opens as devices rather than files, in the top folder and in
// sub-folders: the manifest is refused and nothing in the install changes.
TEST_F(UpdateCheckTest, DeviceAliasPathsAreRefused) {
  Install(BaseRelease(7));
  const std::string installedState = fs::ReadFile(StorePath(L"state.json"));
  // The list mixes console names, superscript digits after COM and LPT, spaces before the
  // extension and lower case, because Windows can take such variants for the device too. A plain
  // comparison with names like CON or COM1 would let them through.
  const std::wstring paths[] = {
      L"CONOUT$",       L"CONIN$",   L"data/CONOUT$.log", L"COM\u00B9",
      L"LPT\u00B3.txt", L"con .txt", L"bin/AUX .dll",     L"Data/Maps/nul  .map"};
  for (const std::wstring& path : paths) {
    SCOPED_TRACE(text::Utf16ToUtf8(path));
    ReleaseDraft draft = BaseRelease(8);
    draft.files.push_back({path, "device"});
    const std::string manifest = dl::testing::ManifestDocument(draft, builder_.WriteChunks(draft));
    const std::wstring hash = text::Utf8ToUtf16(crypto::Sha256Hex(manifest)).text;
    builder_.WriteDocument(release::ManifestPath(hash), manifest);
    builder_.WriteDocument(
        release::PointerPath(L"duskmere", L"live"),
        dl::testing::SignedEnvelope(
            builder_.Signer(), builder_.Key().keyId,
            dl::testing::PointerBody(draft, hash, static_cast<std::int64_t>(manifest.size()))));
    ExpectError([&] { Check(); }, "MANIFEST_PATH_INVALID",
                "'" + text::Utf16ToUtf8(path) + "' is not a safe relative release path.");
    EXPECT_EQ(fs::ReadFile(StorePath(L"state.json")), installedState);
  }
}

TEST_F(UpdateCheckTest, RollbackIsRefusedBeforeTheManifestIsFetched) {
  Install(BaseRelease(7));
  const auto published = Publish(BaseRelease(6));
  ExpectError([&] { Check(); }, "RELEASE_ROLLBACK", "offered release 6 is older than installed 7");
  // The sequence number is in the pointer, so an older release can be refused without asking for
  // its manifest at all.
  EXPECT_EQ(source_->FetchCount(release::ManifestPath(published.manifestSha256)), 0);
}

TEST_F(UpdateCheckTest, ExpiryIsExactToTheSecond) {
  ReleaseDraft draft = BaseRelease();
  draft.expiresUtc = "2030-01-01T00:00:00Z";
  Publish(draft);
  // The expiry second itself still counts as valid: at kNow, which equals the expiry time, the
  // check passes, and one second later it fails.
  EXPECT_NO_THROW(Engine(FastOptions(), kNow).Check(Target(), VerifyMode::Quick, {}, cancel_));
  ExpectError(
      [&] { Engine(FastOptions(), kNow + 1).Check(Target(), VerifyMode::Quick, {}, cancel_); },
      "RELEASE_EXPIRED", "release 1.0.1 expired at 2030-01-01T00:00:00Z");
}

// ---- Corrupt records ----

TEST_F(UpdateCheckTest, CorruptStateCountsAsNothingInstalled) {
  const ReleaseDraft draft = BaseRelease();
  Install(draft);
  // An unreadable state file is not an error for the check. With no recorded sizes and times to
  // rely on, even quick mode has to hash the files, and the result is not up to date, so that an
  // update follows and the install is recorded again.
  fs::WriteFile(StorePath(L"state.json"), "{");
  const UpdateCheck check = Check();
  EXPECT_FALSE(check.installedManifestSha256.has_value());
  EXPECT_TRUE(check.filesToBuild.empty()) << "every file hashed and found intact";
  EXPECT_FALSE(check.upToDate);
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(draft);
}

// Unlike a damaged state file, a damaged journal is an error, and the check throws without
// removing it. Each case therefore finds the previous journal in place and writes over it.
TEST_F(UpdateCheckTest, UnreadableJournalStopsTheCheck) {
  Install(BaseRelease());
  struct {
    const char* name;
    std::string journal;
    std::string message;
  } cases[] = {
      {"not JSON", "{\"format\":", "apply journal is unreadable"},
      {"other format",
       "{\"format\": \"duskmere-apply-journal-v2\", \"sequence\": 1, \"entries\": []}",
       "unknown journal format"},
      {"missing entries", "{\"format\": \"duskmere-apply-journal-v1\", \"sequence\": 1}",
       "missing field 'entries'"},
      {"hostile path",
       "{\"format\": \"duskmere-apply-journal-v1\", \"sequence\": 2, \"entries\": [{\"path\": "
       "\"../outside.txt\", \"hadOriginal\": false, \"removal\": false}]}",
       "apply journal is unreadable"},
  };
  // The last journal names this file through a path that leaves the install folder. Its text must
  // survive all the cases, which shows that no entry was acted on before the journal was refused.
  dl::testing::WriteTestFile(temp_ / L"outside.txt", "keep me");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::WriteFile(StorePath(L"apply-journal.json"), c.journal);
    ExpectError([&] { Check(); }, "INSTALL_STATE_CORRUPT", c.message);
    EXPECT_TRUE(fs::IsFile(StorePath(L"apply-journal.json")));
  }
  EXPECT_EQ(fs::ReadFile(temp_ / L"outside.txt"), "keep me");
}

}  // namespace
}  // namespace dl::engine::testing
