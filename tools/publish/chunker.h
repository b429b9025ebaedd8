// Content-defined chunking (FastCDC with normalized chunking): cut points depend on
// the bytes around them, not on their offset, so an insertion or deletion inside a
// large file moves the cut points only near the edit and every other chunk keeps its
// hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dl::publish {

// Size bounds of the chunker. averageSize must be a power of two; minSize must be
// below it and maxSize above it.
struct ChunkerOptions {
  std::size_t minSize = 0;
  std::size_t averageSize = 0;
  std::size_t maxSize = 0;
};

// The bounds the publishing tool uses: chunks of 64 KiB to 1 MiB around 256 KiB,
// far below the 16 MiB a manifest allows. Smaller chunks would follow edits more
// closely but make the manifest (fetched whole for every update) larger.
inline constexpr ChunkerOptions kDefaultChunkerOptions{64 * 1024, 256 * 1024, 1024 * 1024};

// Returns whether the options can be used: 64 <= minSize < averageSize < maxSize,
// averageSize a power of two between 256 bytes and 16 MiB, maxSize at most 16 MiB.
bool IsValidChunkerOptions(const ChunkerOptions& options);

// The 256 random 64-bit values of the gear hash, generated deterministically (the
// same values in every build, so the same input always gives the same chunks).
const std::array<std::uint64_t, 256>& GearTable();

// Returns the length of the chunk that starts at data[0]. data must hold at least
// options.maxSize bytes, or every byte left in the file. The result is between 1 and
// data.size(); it is data.size() when that is at most minSize. Throws
// std::invalid_argument for options that IsValidChunkerOptions refuses.
std::size_t NextChunkLength(std::span<const std::uint8_t> data, const ChunkerOptions& options);

// Returns the lengths of the chunks of a whole buffer, in order (none for an empty
// buffer).
std::vector<std::size_t> ChunkLengths(std::span<const std::uint8_t> data,
                                      const ChunkerOptions& options);

}  // namespace dl::publish
