// The chunk cache of one install: the chunks an update fetched, kept until the
// update is committed so that a paused, failed or rolled-back attempt need not
// fetch them again.
//
// Chunks are appended to pack files in the cache folder ("<n>.pack"), packs of their
// own for each attempt, each chunk as a record: a head of kRecordHeadBytes (the magic "DLCHUNK1",
// the size as 64-bit little-endian, the SHA-256 as 64 lower-case hex characters)
// followed by the chunk's bytes. One file per chunk cost a create and a delete of
// its own, and under Wine those were the largest cost of a first install after
// the hashes (1.3 to 2.9 ms a chunk, and 0.7 to 1.0 s to delete 1,785 of them).
//
// Packs are not flushed: a record of an earlier attempt is checked by its hash, or
// by the hash of the file built from it, before that file is used, and a pack cut
// short by a crash ends at its last whole record. Anything else in the folder (chunk files of
// earlier versions) is ignored, and removed with the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/srw_lock.h"
#include "fs/file.h"
#include "release/manifest.h"

namespace dl::engine {

inline constexpr std::size_t kRecordHeadBytes = 80;
// A pack grows to about this size before the next is begun: a volume formatted FAT32
// (a USB drive) holds no file of 4 GiB.
inline constexpr std::uint64_t kMostPackBytes = std::uint64_t{1} << 30;

// Whether bytes are the chunk: its size and its SHA-256.
bool ChunkMatches(std::string_view bytes, const release::ChunkRef& chunk);

class ChunkCache {
 public:
  // Lists the records of the packs in folder; creates nothing.
  explicit ChunkCache(std::wstring folder, std::uint64_t mostPackBytes = kMostPackBytes);

  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;

  // Whether a record of the chunk's hash and size is listed.
  bool Contains(const release::ChunkRef& chunk) const;

  // Reads the chunk's record into bytes and checks its hash; false when none is
  // listed or the record is unreadable or wrong (it is then forgotten).
  bool ReadChecked(const release::ChunkRef& chunk, std::string& bytes);

  // Reads the chunk's record into bytes as it is; false when none is listed or it
  // cannot be read. The caller checks the bytes, or the hash of what it builds does.
  bool Read(const release::ChunkRef& chunk, std::string& bytes) const;

  // Forgets the chunk's record: the next Add of the chunk lists its own.
  void Forget(const release::ChunkRef& chunk);

  // Appends the chunk to this attempt's pack (created at the first call). Several
  // threads may add and read at once.
  void Add(const release::ChunkRef& chunk, std::string_view bytes);

  // Closes the packs and removes the folder with everything in it (best effort).
  void Remove();

 private:
  struct Record {
    std::size_t pack = 0;
    std::uint64_t offset = 0;  // of the bytes, after the head
    std::int64_t size = 0;
  };

  void Scan(std::size_t pack);
  bool Find(const release::ChunkRef& chunk, Record& record) const;
  void ReadRecord(const Record& record, std::string& bytes) const;

  std::wstring folder_;
  std::uint64_t mostPackBytes_;
  mutable SrwLock lock_;
  std::deque<fs::File> packs_;                        // guarded by lock_ (handles stay put)
  std::unordered_map<std::wstring, Record> records_;  // guarded by lock_
  std::size_t writing_ = 0;       // guarded by lock_: the index of the pack written + 1
  std::uint64_t writeEnd_ = 0;    // guarded by lock_: where the next record goes in it
  std::uint64_t nextNumber_ = 0;  // guarded by lock_: the number of the next pack begun
};

}  // namespace dl::engine
