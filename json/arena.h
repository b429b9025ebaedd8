// The memory of one parsed document: its values, member names and texts are handed
// out from a few large blocks and given back all at once, so a tree of a million
// values costs a few allocations instead of a million, and freeing it is one step.
#pragma once

#include <cstddef>

namespace dl::json {

class Arena {
 public:
  // Memory handed out is never smaller than this block; a document of a few hundred
  // bytes (a release pointer, an account answer) lives in one block.
  static constexpr std::size_t kFirstBlockBytes = 4096;
  // Blocks grow with the arena up to this size: a 64 MiB manifest takes about a
  // hundred blocks. Windows commits the whole of a large heap block at once, so a
  // bounded block size also bounds the committed memory the last block leaves unused.
  static constexpr std::size_t kLargestBlockBytes = std::size_t{1} << 20;

  // wipeOnRelease: overwrite every block with zeros before it is given back (the
  // document holds secrets).
  explicit Arena(bool wipeOnRelease = false) noexcept : wipeOnRelease_(wipeOnRelease) {}
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Returns bytes of uninitialised memory aligned for any value the reader stores.
  void* AllocateAligned(std::size_t bytes);
  // Returns bytes of uninitialised memory for text, without alignment.
  char* AllocateText(std::size_t bytes);
  // Gives back the end of the most recent allocation, which began at start and now
  // needs only used bytes: a text is given room for its worst case first.
  void ShrinkLast(const char* start, std::size_t used) noexcept;

 private:
  struct Block;

  char* Allocate(std::size_t bytes);
  char* AllocateInNewBlock(std::size_t bytes);
  void Release() noexcept;

  Block* last_ = nullptr;  // the block being filled; each block links to the one before
  char* next_ = nullptr;   // the first free byte of the last block
  char* end_ = nullptr;    // the end of the last block
  std::size_t reserved_ = 0;
  bool wipeOnRelease_;
};

}  // namespace dl::json
