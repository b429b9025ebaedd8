/*
 * Checks the content-defined chunker on buffers that are the same in each run: option limits, the
 * fixed gear table, chunk sizes, and how few chunks change after an edit. The helpers turn the
 * lengths from ChunkLengths into the chunks' contents and add up those an earlier version lacks.
 * That sum is what the last tests limit, since it is the data an update would bring anew. Seeds
 * are fixed, so a failure can be repeated.
 */
#include "tools/publish/chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace dl::publish {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(size);
  // Keeps the low byte of each 64-bit draw. The standard fixes this generator's sequence, so a
  // seed gives the same bytes on every platform.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The chunks of a buffer as (content) strings, to compare two versions.
std::vector<std::string> Chunks(const std::vector<std::uint8_t>& data,
                                const ChunkerOptions& options) {
  std::vector<std::string> chunks;
  std::size_t offset = 0;
  // The lengths carry no positions; each chunk starts where the lengths before it end.
  for (const std::size_t length : ChunkLengths(data, options)) {
    chunks.emplace_back(reinterpret_cast<const char*>(data.data()) + offset, length);
    offset += length;
  }
  return chunks;
}

// Bytes of the new version's chunks that the old version does not have.
std::size_t NewBytes(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  // Chunks are matched by content and not by position, so a chunk that merely moved costs nothing.
  // A new chunk that occurs twice is counted twice.
  const std::set<std::string> known(before.begin(), before.end());
  std::size_t bytes = 0;
  for (const std::string& chunk : after) {
    if (!known.count(chunk)) bytes += chunk.size();
  }
  return bytes;
}

// Minimum, average and maximum. Small sizes give hundreds of chunks from a few megabytes, enough
// for the average to settle.
constexpr ChunkerOptions kSmall{1024, 4096, 16384};

// ---- Options ----

TEST(ChunkerOptionsTest, DefaultsAreValidAndFarBelowTheManifestLimit) {
  EXPECT_TRUE(IsValidChunkerOptions(kDefaultChunkerOptions));
  EXPECT_LE(kDefaultChunkerOptions.maxSize, 16u * 1024 * 1024 / 8);
}

TEST(ChunkerOptionsTest, RefusesBadBounds) {
  const struct {
    const char* name;
    ChunkerOptions options;
  } cases[] = {
      {"average not a power of two", {1024, 3000, 16384}},
      {"min equals average", {4096, 4096, 16384}},
      {"max equals average", {1024, 4096, 4096}},
      {"min below the hash window", {32, 4096, 16384}},
      {"max above 16 MiB", {1024, 4096, 16 * 1024 * 1024 + 1}},
      {"average too small", {64, 128, 1024}},
  };
  const std::vector<std::uint8_t> data(100000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsValidChunkerOptions(c.options));
    EXPECT_THROW(NextChunkLength(data, c.options), std::invalid_argument);
  }
}

// ---- Gear table ----

TEST(GearTableTest, IsFixedAndHasNoRepeats) {
  const auto& table = GearTable();
  EXPECT_EQ(std::set<std::uint64_t>(table.begin(), table.end()).size(), 256u);
  // The first value of the generator: changing the table would change every chunk
  // of every release already published.
  EXPECT_EQ(table[0], 0xF8F5BCD9FAE9B2B6ull) << std::hex << table[0];
}

// ---- Bounds ----

TEST(ChunkerTest, ChunkSizesStayWithinBoundsAndCoverTheInput) {
  const auto data = RandomBytes(3'000'000, 1);
  const auto lengths = ChunkLengths(data, kSmall);
  ASSERT_FALSE(lengths.empty());
  // The typed zero makes the sum run in size_t; a plain 0 would add up in int.
  EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), data.size());
  // Leaves out the last chunk, which holds whatever remains and may be shorter than the minimum.
  // The others are strictly longer than minSize, so the earliest cut is at 1025 bytes.
  for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
    EXPECT_GT(lengths[i], kSmall.minSize);
    EXPECT_LE(lengths[i], kSmall.maxSize);
  }
  EXPECT_LE(lengths.back(), kSmall.maxSize);
  const double average = static_cast<double>(data.size()) / lengths.size();
  // The band is 2867.2 to 6144 bytes, which for 3000000 bytes means between 489 and 1046 chunks.
  EXPECT_GT(average, kSmall.averageSize * 0.7);
  EXPECT_LT(average, kSmall.averageSize * 1.5);
}

TEST(ChunkerTest, SmallAndEmptyInputs) {
  const struct {
    std::size_t size;
    std::size_t chunks;
  } cases[] = {{0, 0}, {1, 1}, {kSmall.minSize, 1}};
  // Empty input gives no chunk at all, not one of length zero, and input of exactly minSize stays
  // whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ChunkLengths(RandomBytes(c.size, 2), kSmall).size(), c.chunks);
  }
}

TEST(ChunkerTest, UniformBytesCutAtTheMaximum) {
  // Zero bytes never satisfy the cut condition by chance in a useful way: the
  // chunker must still stop at maxSize.
  const std::vector<std::uint8_t> zeros(100000, 0);
  for (const std::size_t length : ChunkLengths(zeros, kSmall)) EXPECT_LE(length, kSmall.maxSize);
}

TEST(ChunkerTest, SameInputGivesSameChunks) {
  const auto data = RandomBytes(500'000, 3);
  EXPECT_EQ(ChunkLengths(data, kSmall), ChunkLengths(data, kSmall));
}

// ---- Resistance to shifts ----

TEST(ChunkerTest, EditsInsideALargeBufferChangeFewChunks) {
  const auto original = RandomBytes(4'000'000, 4);
  const struct {
    const char* name;
    std::size_t offset;
    std::size_t removed;
    std::size_t inserted;
  } cases[] = {
      {"one byte changed", 2'000'000, 1, 1},
      {"one byte inserted", 1'234'567, 0, 1},
      {"one byte deleted", 3'000'001, 1, 0},
      {"1000 bytes inserted at the start", 0, 0, 1000},
      {"5000 bytes removed near the end", 3'900'000, 5000, 0},
  };
  const auto before = Chunks(original, kSmall);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the prefix, the inserted bytes, then the original from offset + removed. Removing one
    // byte and inserting one therefore replaces it and keeps the length.
    std::vector<std::uint8_t> edited(original.begin(), original.begin() + c.offset);
    const auto inserted = RandomBytes(c.inserted, 5);
    edited.insert(edited.end(), inserted.begin(), inserted.end());
    edited.insert(edited.end(), original.begin() + c.offset + c.removed, original.end());
    const std::size_t fresh = NewBytes(before, Chunks(edited, kSmall));
    // The chunk holding the edit, and at most a neighbour whose cut it moved.
    EXPECT_LE(fresh, 3 * kSmall.maxSize) << fresh;
    // Guards the test itself: zero would mean the edit left no trace in the chunks and the upper
    // limit proved nothing.
    EXPECT_GT(fresh, 0u);
  }
}

TEST(ChunkerTest, ContentKeepsItsChunksWhenMovedToAnotherFileOffset) {
  // A pack file rebuilt with a new header keeps the chunks of its body.
  const auto body = RandomBytes(1'000'000, 6);
  // 777 bytes is less than minSize, so the first chunk must also take in part of the body, and the
  // cuts have to fall back into step after it.
  std::vector<std::uint8_t> moved = RandomBytes(777, 7);
  moved.insert(moved.end(), body.begin(), body.end());
  const auto a = Chunks(body, kSmall);
  const auto b = Chunks(moved, kSmall);
  EXPECT_LT(NewBytes(a, b), 3 * kSmall.maxSize);
}

}  // namespace
}  // namespace dl::publish
