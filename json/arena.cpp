#include "json/arena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace dl::json {

// Each block starts with this header; the memory handed out follows it.
struct Arena::Block {
  Block* previous;
  std::size_t bytes;  // the whole block, header included
};

namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kHeaderBytes = (sizeof(void*) * 2 + kAlignment - 1) / kAlignment * kAlignment;

}  // namespace

Arena::Arena(Arena&& other) noexcept
    : last_(std::exchange(other.last_, nullptr)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)),
      wipeOnRelease_(other.wipeOnRelease_) {}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    Release();
    last_ = std::exchange(other.last_, nullptr);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    reserved_ = std::exchange(other.reserved_, 0);
    wipeOnRelease_ = other.wipeOnRelease_;
  }
  return *this;
}

Arena::~Arena() { Release(); }

void* Arena::AllocateAligned(std::size_t bytes) {
  // Values are 8-byte aligned; texts in between leave next_ anywhere.
  constexpr std::uintptr_t kValueAlignment = alignof(void*);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(next_) & (kValueAlignment - 1);
  const std::size_t padding = misalignment ? kValueAlignment - misalignment : 0;
  if (static_cast<std::size_t>(end_ - next_) >= padding + bytes) {
    next_ += padding;
    return Allocate(bytes);
  }
  return AllocateInNewBlock(bytes);  // a new block starts aligned
}

char* Arena::AllocateText(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - next_) >= bytes) return Allocate(bytes);
  return AllocateInNewBlock(bytes);
}

void Arena::ShrinkLast(const char* start, std::size_t used) noexcept {
  next_ = const_cast<char*>(start) + used;
}

char* Arena::Allocate(std::size_t bytes) {
  char* memory = next_;
  next_ += bytes;
  return memory;
}

char* Arena::AllocateInNewBlock(std::size_t bytes) {
  // Each block is as large as all before it together, up to the largest size, so
  // the number of blocks grows with the logarithm of the document's size.
  const std::size_t grown = std::clamp(reserved_, kFirstBlockBytes, kLargestBlockBytes);
  const std::size_t blockBytes = std::max(grown, kHeaderBytes + bytes);
  auto* block = static_cast<Block*>(::operator new(blockBytes));
  block->previous = last_;
  block->bytes = blockBytes;
  last_ = block;
  reserved_ += blockBytes;
  next_ = reinterpret_cast<char*>(block) + kHeaderBytes;
  end_ = reinterpret_cast<char*>(block) + blockBytes;
  return Allocate(bytes);
}

void Arena::Release() noexcept {
  while (last_ != nullptr) {
    Block* const block = last_;
    last_ = block->previous;
    if (wipeOnRelease_) {
      // Through a volatile pointer, so the stores are not dropped as dead.
      volatile char* bytes = reinterpret_cast<char*>(block) + kHeaderBytes;
      const std::size_t size = block->bytes - kHeaderBytes;
      for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
    }
    ::operator delete(block);
  }
  next_ = end_ = nullptr;
  reserved_ = 0;
}

}  // namespace dl::json
