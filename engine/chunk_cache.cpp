/*
 * Keeps chunks in append-only pack files, with an in-memory map from each chunk's hash to the
 * place of its bytes. The constructor fills the map by scanning the packs already on disk, and
 * those are only read from then on, since adding begins a pack of its own. Lookups copy a record
 * out under the lock and read the file after releasing it. Adding reserves a range under the lock,
 * writes it unlocked and lists the record last, so readers in this process find only finished
 * records. Removal closes the files, so it must not overlap with reads or adds.
 */
#include "engine/chunk_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "fs/io_error.h"
#include "text/encoding.h"

namespace dl::engine {
namespace {

constexpr char kMagic[8] = {'D', 'L', 'C', 'H', 'U', 'N', 'K', '1'};
// The magic fills bytes 0 to 7, the size 8 to 15 and the hash 16 to 79, which together make the 80
// of kRecordHeadBytes.
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kHashAt = 16;
constexpr std::size_t kHashChars = 64;
constexpr std::wstring_view kPackSuffix = L".pack";

using Head = std::array<char, kRecordHeadBytes>;

Head MakeHead(const release::ChunkRef& chunk) {
  Head head{};
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  auto size = static_cast<std::uint64_t>(chunk.size);
  // Lowest byte first: a size of 0x1234 is stored as 34 12 and six zero bytes.
  for (std::size_t i = 0; i < 8; ++i, size >>= 8) {
    head[kSizeAt + i] = static_cast<char>(size & 0xff);
  }
  for (std::size_t i = 0; i < kHashChars && i < chunk.sha256.size(); ++i) {
    head[kHashAt + i] = static_cast<char>(chunk.sha256[i]);
  }
  return head;
}

// The chunk a head names, or nothing when it is not one: a pack read past what was
// written (a crash between reserving a record and writing it leaves zeros).
std::optional<release::ChunkRef> ParseHead(const Head& head) {
  if (std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint64_t size = 0;
  for (std::size_t i = 8; i-- > 0;) {
    // Goes from the highest byte down, so 34 12 00... gives 0x1234 again. The unsigned cast keeps
    // a byte of 0x80 or more from being sign-extended over the other bits.
    size = size << 8 | static_cast<unsigned char>(head[kSizeAt + i]);
  }
  const std::string_view hash(head.data() + kHashAt, kHashChars);
  if (size == 0 || size > static_cast<std::uint64_t>(release::kMaxChunkBytes) ||
      !crypto::IsSha256Hex(hash)) {
    return std::nullopt;
  }
  return release::ChunkRef{std::wstring(hash.begin(), hash.end()), static_cast<std::int64_t>(size)};
}

// The number of a pack file name ("<n>.pack"), or nothing for any other name.
std::optional<std::uint64_t> PackNumber(std::wstring_view name) {
  if (!name.ends_with(kPackSuffix)) return std::nullopt;
  name.remove_suffix(kPackSuffix.size());
  // At most nine digits, so the number cannot overflow and the increment after it has room.
  if (name.empty() || name.size() > 9) return std::nullopt;
  std::uint64_t number = 0;
  for (const wchar_t c : name) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return number;
}

void ReadFullAt(const fs::File& file, std::uint64_t offset, std::span<char> buffer) {
  while (!buffer.empty()) {
    const std::size_t got = fs::ReadSomeAt(file, offset, buffer);
    // A read of nothing means the file has ended; without the throw this loop would not finish.
    if (got == 0) throw fs::IoError("unexpected end of file", 0);
    buffer = buffer.subspan(got);
    offset += got;
  }
}

}  // namespace

bool ChunkMatches(std::string_view bytes, const release::ChunkRef& chunk) {
  return static_cast<std::int64_t>(bytes.size()) == chunk.size &&
         text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text == chunk.sha256;
}

ChunkCache::ChunkCache(std::wstring folder, std::uint64_t mostPackBytes)
    : folder_(std::move(folder)), mostPackBytes_(mostPackBytes) {
  std::vector<std::pair<std::uint64_t, std::wstring>> found;
  for (const std::wstring& path : fs::ListFiles(folder_)) {
    const std::size_t slash = path.find_last_of(L"\\/");
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
    const auto number = PackNumber(std::wstring_view(path).substr(slash + 1));
    if (number) found.emplace_back(*number, path);
  }
  // Oldest first, so that a later copy of a chunk wins (see Scan).
  std::sort(found.begin(), found.end());
  for (const auto& [number, path] : found) {
    // Set before the open, so that the number of an unreadable pack is not reused either: after
    // 0.pack and 3.pack the next is 4.pack.
    nextNumber_ = number + 1;
    try {
      packs_.push_back(fs::OpenForRead(path));
    } catch (const fs::IoError&) {
      continue;  // what cannot be read is fetched again
    }
    Scan(packs_.size() - 1);
  }
}

// Lists the pack's records up to the first that is not whole. A later record of a
// chunk wins over an earlier one: a chunk is added again only when the copy listed
// was missing or proved wrong.
void ChunkCache::Scan(std::size_t pack) {
  const fs::File& file = packs_[pack];
  try {
    const std::uint64_t end = fs::SizeOf(file);
    std::uint64_t offset = 0;
    Head head{};
    while (end - offset >= kRecordHeadBytes) {
      ReadFullAt(file, offset, head);
      const auto chunk = ParseHead(head);
      const std::uint64_t bytesAt = offset + kRecordHeadBytes;
      // This check keeps offset at or below end, so the unsigned subtractions cannot wrap. In a
      // pack of 300 bytes, a first chunk of 100 moves offset to 180; a second head ends at 260,
      // and a chunk of more than 40 there ends the scan.
      if (!chunk || static_cast<std::uint64_t>(chunk->size) > end - bytesAt) return;
      records_.insert_or_assign(chunk->sha256, Record{pack, bytesAt, chunk->size});
      offset = bytesAt + static_cast<std::uint64_t>(chunk->size);
    }
  } catch (const fs::IoError&) {
    // The records listed so far stand; the rest is fetched again.
  }
}

bool ChunkCache::Find(const release::ChunkRef& chunk, Record& record) const {
  const std::lock_guard guard(lock_);
  const auto found = records_.find(chunk.sha256);
  if (found == records_.end() || found->second.size != chunk.size) return false;
  record = found->second;
  return true;
}

bool ChunkCache::Contains(const release::ChunkRef& chunk) const {
  Record record;
  return Find(chunk, record);
}

void ChunkCache::ReadRecord(const Record& record, std::string& bytes) const {
  const fs::File* file = nullptr;
  {
    const std::lock_guard guard(lock_);
    // The pointer outlives the lock because a deque's push_back leaves existing elements where
    // they are.
    file = &packs_[record.pack];
  }
  bytes.resize(static_cast<std::size_t>(record.size));
  ReadFullAt(*file, record.offset, bytes);
}

bool ChunkCache::ReadChecked(const release::ChunkRef& chunk, std::string& bytes) {
  Record record;
  if (!Find(chunk, record)) return false;
  try {
    ReadRecord(record, bytes);
    if (ChunkMatches(bytes, chunk)) return true;
  } catch (const fs::IoError&) {
  }
  Forget(chunk);
  return false;
}

bool ChunkCache::Read(const release::ChunkRef& chunk, std::string& bytes) const {
  Record record;
  if (!Find(chunk, record)) return false;
  try {
    ReadRecord(record, bytes);
    return true;
  } catch (const fs::IoError&) {
    return false;
  }
}

void ChunkCache::Forget(const release::ChunkRef& chunk) {
  const std::lock_guard guard(lock_);
  records_.erase(chunk.sha256);
}

// The bytes must be exactly chunk.size long: the space is reserved by their length, but the record
// is listed with chunk.size.
void ChunkCache::Add(const release::ChunkRef& chunk, std::string_view bytes) {
  const fs::File* file = nullptr;
  std::size_t pack = 0;
  std::uint64_t offset = 0;
  {
    const std::lock_guard guard(lock_);
    const std::uint64_t recordBytes = kRecordHeadBytes + bytes.size();
    // With a limit of 1000 and writeEnd_ at 900, a chunk of 50 needs 130 and begins a new pack. An
    // empty pack takes a record of any size, so one above the limit still finds a place.
    if (writing_ == 0 || (writeEnd_ > 0 && writeEnd_ + recordBytes > mostPackBytes_)) {
      fs::CreateDirectories(folder_);
      packs_.push_back(
          fs::CreateForReadWrite(folder_ + L"\\" + std::to_wstring(nextNumber_++) + L".pack"));
      writing_ = packs_.size();
      writeEnd_ = 0;
    }
    pack = writing_ - 1;
    file = &packs_[pack];
    offset = writeEnd_;
    // Moving the end here gives each thread a range of its own. If a write below throws, the range
    // stays used and the chunk unlisted.
    writeEnd_ += recordBytes;
  }
  // Written outside the lock: other threads write their own records meanwhile.
  const Head head = MakeHead(chunk);
  fs::WriteAt(*file, offset, std::string_view(head.data(), head.size()));
  fs::WriteAt(*file, offset + kRecordHeadBytes, bytes);
  const std::lock_guard guard(lock_);
  records_.insert_or_assign(chunk.sha256, Record{pack, offset + kRecordHeadBytes, chunk.size});
}

void ChunkCache::Remove() {
  {
    const std::lock_guard guard(lock_);
    // Records hold indexes into packs_, so both are emptied together. nextNumber_ is kept, and a
    // later Add begins a new pack under a fresh number.
    records_.clear();
    packs_.clear();
    writing_ = 0;
    writeEnd_ = 0;
  }
  fs::RemoveTree(folder_);
}

}  // namespace dl::engine
