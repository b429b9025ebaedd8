/*
 * Checks an on-disk store of chunks through what one instance writes and a later instance on the
 * same folder reads back. A chunk is identified by its hash and size together, and its record is
 * appended to a numbered pack. Closing a cache and opening another stands for one update attempt
 * ending and the next beginning, so most tests write in an inner scope and read outside it.
 * Several of them damage or plant files between the two steps, to pin down which records a new
 * instance still lists and which pass the hash check.
 */
#include "engine/chunk_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::engine::testing {
namespace {

struct Chunk {
  release::ChunkRef ref;
  std::string bytes;
};

// The same size and seed give the same chunk, so a test can rebuild one instead of keeping it. The
// reference is filled in second because its hash is taken from the finished bytes.
Chunk MakeChunk(std::size_t size, std::uint32_t seed) {
  Chunk chunk{{}, dl::testing::PatternBytes(size, seed)};
  chunk.ref = {text::Utf8ToUtf16(crypto::Sha256Hex(chunk.bytes)).text,
               static_cast<std::int64_t>(size)};
  return chunk;
}

// The record as it is, or "(none)".
std::string RecordOf(const ChunkCache& cache, const release::ChunkRef& chunk) {
  std::string bytes;
  // Read returns a listed record without checking its hash, so a damaged one comes back as it is;
  // ReadChecked is the call that turns it down.
  return cache.Read(chunk, bytes) ? bytes : "(none)";
}

class ChunkCacheTest : public dl::testing::TempFolderTest {
 protected:
  ChunkCacheTest() : folder_(temp_ / L"chunks") {}

  // One attempt that adds the chunks and ends.
  void AddInOneAttempt(const std::vector<Chunk>& chunks) {
    // The cache is destroyed when this method returns, so each call that adds something leaves a
    // pack of its own: the first call 0.pack, the second 1.pack.
    ChunkCache cache(folder_);
    for (const Chunk& chunk : chunks) cache.Add(chunk.ref, chunk.bytes);
  }

  std::wstring Pack(int n) const { return folder_ + L"\\" + std::to_wstring(n) + L".pack"; }

  const std::wstring folder_;
};

TEST_F(ChunkCacheTest, TheNextAttemptReadsWhatEarlierAttemptsAdded) {
  const std::vector<Chunk> first{MakeChunk(1000, 1), MakeChunk(1, 2), MakeChunk(70000, 3)};
  const std::vector<Chunk> second{MakeChunk(500, 4)};
  EXPECT_FALSE(fs::IsDirectory(folder_)) << "nothing is created before the first chunk";
  { ChunkCache nothing(folder_); }
  EXPECT_FALSE(fs::IsDirectory(folder_));
  AddInOneAttempt(first);
  AddInOneAttempt(second);
  EXPECT_TRUE(fs::IsFile(Pack(0)));
  EXPECT_TRUE(fs::IsFile(Pack(1)));

  ChunkCache cache(folder_);
  for (const auto& chunks : {first, second}) {
    for (const Chunk& chunk : chunks) {
      std::string bytes;
      ASSERT_TRUE(cache.ReadChecked(chunk.ref, bytes));
      EXPECT_EQ(bytes, chunk.bytes);
    }
  }
  // The same hash with a size one larger must miss, as must the same size with other content.
  release::ChunkRef otherSize = first[0].ref;
  otherSize.size += 1;
  EXPECT_FALSE(cache.Contains(otherSize));
  EXPECT_FALSE(cache.Contains(MakeChunk(1000, 9).ref));
}

// What a crash or a damaged disk leaves in a pack, and what the next attempt still
// takes from it: the records before the damage, each checked when read.
TEST_F(ChunkCacheTest, DamagedPacksGiveTheirWholeRecordsOnly) {
  const std::vector<Chunk> chunks{MakeChunk(3000, 1), MakeChunk(4000, 2), MakeChunk(5000, 3)};
  // Records lie back to back, each a head followed by its bytes, so the second starts after one
  // head and 3000 bytes and the third after two heads and 7000 bytes.
  const std::size_t second = kRecordHeadBytes + 3000;
  const std::size_t third = second + kRecordHeadBytes + 4000;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::vector<bool> listed;  // per chunk, after the damage
    std::vector<bool> good;    // per chunk, read and checked
  };
  const std::vector<Case> cases{
      {"cut inside the last record's bytes",
       [&](std::string& pack) { pack.pop_back(); },
       {true, true, false},
       {true, true, false}},
      {"cut inside the last record's head",
       [&](std::string& pack) { pack.resize(third + 20); },
       {true, true, false},
       {true, true, false}},
      {"zeros where the second record was reserved",
       [&](std::string& pack) { pack.replace(second, third - second, third - second, '\0'); },
       {true, false, false},
       {true, false, false}},
      {"a size in a head larger than any chunk",
       [&](std::string& pack) { pack.replace(second + 8 + 7, 1, 1, '\x7f'); },
       {true, false, false},
       {true, false, false}},
      {"a byte of the second chunk changed",
       [&](std::string& pack) {
         const std::size_t at = second + kRecordHeadBytes + 10;
         // Flipping the lowest bit guarantees a different byte. The heads stay whole, so all three
         // records are still listed and only the hash check catches the second.
         pack.replace(at, 1, 1, static_cast<char>(pack[at] ^ 1));
       },
       {true, true, true},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh folder, the next attempt would write a pack with a higher number and the
    // damage would hit the old 0.pack.
    fs::RemoveTree(folder_);
    AddInOneAttempt(chunks);
    std::string pack = fs::ReadFile(Pack(0));
    c.damage(pack);
    fs::WriteFile(Pack(0), pack);
    ChunkCache cache(folder_);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      SCOPED_TRACE(i);
      // Contains and RecordOf have to be asked before ReadChecked, which drops a wrong record from
      // the list.
      EXPECT_EQ(cache.Contains(chunks[i].ref), c.listed[i]);
      EXPECT_EQ(RecordOf(cache, chunks[i].ref) != "(none)", c.listed[i]);
      std::string bytes;
      EXPECT_EQ(cache.ReadChecked(chunks[i].ref, bytes), c.good[i]);
      if (c.good[i]) {
        EXPECT_EQ(bytes, chunks[i].bytes);
      }
      // A wrong record is forgotten, so that the chunk is fetched again.
      EXPECT_EQ(cache.Contains(chunks[i].ref), c.good[i]);
    }
  }
}

// A chunk is added again only after the copy listed proved wrong: the later copy is
// the one the next attempt reads, also when its pack sorts first by name.
TEST_F(ChunkCacheTest, TheLaterCopyOfAChunkWins) {
  const Chunk chunk = MakeChunk(3000, 1);
  // Nine attempts fill 0.pack to 8.pack, which pushes the two copies into 9.pack and 10.pack. As
  // text "10.pack" sorts before "9.pack", so reading the packs in name order would let the wrong
  // copy win.
  for (std::uint32_t i = 0; i < 9; ++i) AddInOneAttempt({MakeChunk(100, 10 + i)});
  {
    ChunkCache cache(folder_);
    // The wrong copy has the right length, so only its hash gives it away.
    cache.Add(chunk.ref, std::string(chunk.bytes.size(), 'x'));  // into 9.pack
  }
  {
    ChunkCache cache(folder_);
    std::string bytes;
    ASSERT_FALSE(cache.ReadChecked(chunk.ref, bytes));
    cache.Add(chunk.ref, chunk.bytes);  // into 10.pack
  }
  ChunkCache cache(folder_);
  EXPECT_EQ(RecordOf(cache, chunk.ref), chunk.bytes);
}

TEST_F(ChunkCacheTest, AFullPackIsFollowedByTheNext) {
  std::vector<Chunk> chunks;
  for (std::uint32_t i = 0; i < 7; ++i) chunks.push_back(MakeChunk(3000, i + 1));
  {
    ChunkCache cache(folder_, 7000);  // two records a pack
    for (const Chunk& chunk : chunks) cache.Add(chunk.ref, chunk.bytes);
  }
  // Seven records at two a pack make 2 + 2 + 2 + 1, hence four packs, the last of them 3.pack.
  EXPECT_EQ(fs::ListFiles(folder_).size(), 4u);
  EXPECT_TRUE(fs::IsFile(Pack(3)));
  ChunkCache cache(folder_);
  for (const Chunk& chunk : chunks) EXPECT_EQ(RecordOf(cache, chunk.ref), chunk.bytes);
}

TEST_F(ChunkCacheTest, FilesThatAreNotPacksAreIgnoredAndRemovedWithTheFolder) {
  const Chunk chunk = MakeChunk(2000, 1);
  fs::CreateDirectories(folder_ + L"\\ab");
  // Chunk files of earlier versions, flat and by prefix, and names near a pack's.
  fs::WriteFile(folder_ + L"\\" + chunk.ref.sha256 + L".chunk", chunk.bytes);
  fs::WriteFile(folder_ + L"\\ab\\" + chunk.ref.sha256 + L".chunk", chunk.bytes);
  fs::WriteFile(folder_ + L"\\x.pack", "DLCHUNK1");
  fs::WriteFile(folder_ + L"\\7.pack.tmp", "DLCHUNK1");
  ChunkCache cache(folder_);
  // The chunk's bytes are in the folder twice, but not in a pack, so the cache must not offer
  // them.
  EXPECT_FALSE(cache.Contains(chunk.ref));
  cache.Add(chunk.ref, chunk.bytes);
  // Numbering starts at 0, so 7.pack.tmp was not taken for pack 7.
  EXPECT_TRUE(fs::IsFile(Pack(0)));
  EXPECT_EQ(RecordOf(cache, chunk.ref), chunk.bytes);
  cache.Remove();
  EXPECT_FALSE(fs::IsDirectory(folder_));
}

TEST_F(ChunkCacheTest, ThreadsAddAndReadAtOnce) {
  constexpr std::size_t kThreads = 6;
  constexpr std::size_t kEach = 40;
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < kThreads * kEach; ++i) {
    // The sizes run from 100 to 8943 bytes, so records of very different lengths are interleaved.
    chunks.push_back(MakeChunk(100 + i * 37 % 9000, static_cast<std::uint32_t>(i)));
  }
  // Each thread counts in its own element, which needs no lock; the totals are read only after the
  // joins.
  std::vector<int> wrong(kThreads, 0);
  {
    ChunkCache cache(folder_);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      // The index t is captured by value because the loop goes on changing it while the threads
      // run.
      threads.emplace_back([&, t] {
        // Thread t takes chunks t, t + 6, t + 12 and so on, so no chunk is added twice.
        for (std::size_t i = t; i < chunks.size(); i += kThreads) {
          cache.Add(chunks[i].ref, chunks[i].bytes);
          if (RecordOf(cache, chunks[i].ref) != chunks[i].bytes) ++wrong[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));

  // A new instance has only the files to go by, so this shows that the concurrent writes left
  // every record whole on disk.
  ChunkCache next(folder_);
  for (const Chunk& chunk : chunks) {
    std::string bytes;
    EXPECT_TRUE(next.ReadChecked(chunk.ref, bytes));
  }
}

}  // namespace
}  // namespace dl::engine::testing
