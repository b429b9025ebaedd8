#include "support/heap_scan.h"

#include <windows.h>

#include <cstring>

namespace dl::testing {
namespace {

bool BlockHolds(const PROCESS_HEAP_ENTRY& entry, const char* bytes, std::size_t size) {
  if (entry.cbData < size) return false;
  const char* data = static_cast<const char*>(entry.lpData);
  const std::size_t last = entry.cbData - size;
  for (std::size_t at = 0; at <= last; ++at) {
    // The text looked for may itself be on a heap: that copy does not count.
    if (data + at == bytes) continue;
    if (data[at] == bytes[0] && std::memcmp(data + at, bytes, size) == 0) return true;
  }
  return false;
}

// Walks one heap under its lock. Nothing here allocates: an allocation from the heap
// being walked would change it under the walk.
bool HeapHolds(HANDLE heap, const char* bytes, std::size_t size) {
  if (!::HeapLock(heap)) return false;
  bool found = false;
  PROCESS_HEAP_ENTRY entry{};
  while (!found && ::HeapWalk(heap, &entry)) {
    if ((entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) != 0) continue;
    found = BlockHolds(entry, bytes, size);
  }
  ::HeapUnlock(heap);
  return found;
}

}  // namespace

bool HeapsHold(std::string_view bytes) {
  if (bytes.empty()) return false;
  HANDLE heaps[256];
  const DWORD count = ::GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (HeapHolds(heaps[i], bytes.data(), bytes.size())) return true;
  }
  return false;
}

bool HeapsHold(std::wstring_view text) {
  return HeapsHold(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

}  // namespace dl::testing
