#include "tools/publish/chunker.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace dl::publish {

namespace {

// SplitMix64: a fixed, well-mixed sequence, so the table needs no literal block of
// 256 numbers and no random source at build time.
constexpr std::array<std::uint64_t, 256> MakeGearTable() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x4475736B6D657265;  // "Duskmere"
  for (std::uint64_t& entry : table) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    entry = z ^ (z >> 31);
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();

// Bytes hashed before minSize so that a cut decision depends only on the 64 bytes
// before it (the gear hash shifts every older byte out), never on where the chunk
// began: two copies of the same content then cut at the same places.
constexpr std::size_t kWindow = 64;

// A mask of the top `bits` bits. The top bits of the gear hash mix the last 64
// bytes; its low bits only the last few, which would make cuts far too regular.
constexpr std::uint64_t TopBits(unsigned bits) { return ~std::uint64_t{0} << (64 - bits); }

}  // namespace

bool IsValidChunkerOptions(const ChunkerOptions& o) {
  return o.minSize >= kWindow && o.minSize < o.averageSize && o.averageSize < o.maxSize &&
         std::has_single_bit(o.averageSize) && o.averageSize >= 256 &&
         o.maxSize <= 16 * 1024 * 1024;
}

const std::array<std::uint64_t, 256>& GearTable() { return kGear; }

std::size_t NextChunkLength(std::span<const std::uint8_t> data, const ChunkerOptions& options) {
  if (!IsValidChunkerOptions(options)) throw std::invalid_argument("bad chunker options");
  const std::size_t size = data.size();
  if (size <= options.minSize) return size;

  // Normalized chunking: a harder condition before the average size and an easier
  // one after it pulls the sizes together around the average.
  const unsigned bits = static_cast<unsigned>(std::countr_zero(options.averageSize));
  const std::uint64_t strictMask = TopBits(bits + 2);
  const std::uint64_t looseMask = TopBits(bits - 2);
  const std::size_t end = std::min(size, options.maxSize);
  const std::size_t normal = std::min(end, options.averageSize);

  std::uint64_t hash = 0;
  std::size_t i = options.minSize - kWindow;
  for (; i < options.minSize; ++i) hash = (hash << 1) + kGear[data[i]];
  for (; i < normal; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & strictMask) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if ((hash & looseMask) == 0) return i + 1;
  }
  return end;
}

std::vector<std::size_t> ChunkLengths(std::span<const std::uint8_t> data,
                                      const ChunkerOptions& options) {
  std::vector<std::size_t> lengths;
  while (!data.empty()) {
    const std::size_t length = NextChunkLength(data, options);
    lengths.push_back(length);
    data = data.subspan(length);
  }
  return lengths;
}

}  // namespace dl::publish
