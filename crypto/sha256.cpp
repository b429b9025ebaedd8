#include "crypto/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/handle.h"
#include "core/srw_lock.h"
#include "core/thread_name.h"
#include "crypto/cng.h"
#include "crypto/sha256_stream.h"
#include "fs/file_system.h"
#include "text/strings.h"

namespace dl::crypto {

namespace {

// Sha256FileHex reads this much per call: large enough that the per-call cost of
// CNG and ReadFile is negligible, small enough to stay in the cache.
constexpr std::size_t kFileReadSize = 1048576;

// Files of at least this size are read ahead on a second thread; for smaller ones
// starting a thread (about 2 ms under Wine) costs more than the overlap saves.
constexpr std::uint64_t kReadAheadFrom = 8 * kFileReadSize;

// Reads a file piece by piece on its own thread, a few pieces ahead of the caller,
// so that hashing never waits for a read: CNG's SHA-256 is the slower of the two,
// and with the reads overlapped it sets the pace alone.
class ReadAhead {
 public:
  ReadAhead(const fs::File& file, const sources::CancelToken& cancel)
      : file_(file), cancel_(cancel), thread_([this] { ReadAll(); }) {}

  ~ReadAhead() {
    {
      const std::lock_guard guard(lock_);
      stopping_ = true;
    }
    changed_.NotifyAll();
    thread_.join();
  }

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Returns the next piece, empty at the end of the file; valid until the next call.
  // Rethrows what stopped the reads (an IoError or Cancelled).
  std::string_view Next() {
    const std::lock_guard guard(lock_);
    if (holding_) {  // the piece handed out last time is free again
      holding_ = false;
      ++freed_;
      changed_.NotifyAll();
    }
    changed_.Wait(lock_, [&] { return filled_ > freed_ || ended_; });
    if (filled_ == freed_) {
      if (failure_) std::rethrow_exception(failure_);
      return {};
    }
    holding_ = true;
    const Piece& piece = pieces_[freed_ % kPieces];
    return {piece.bytes.data(), piece.size};
  }

 private:
  static constexpr std::size_t kPieces = 3;
  struct Piece {
    std::vector<char> bytes = std::vector<char>(kFileReadSize);
    std::size_t size = 0;
  };

  void ReadAll() noexcept {
    NameThisThread(L"file hash read-ahead");
    try {
      for (std::uint64_t next = 0;; ++next) {
        {
          const std::lock_guard guard(lock_);
          changed_.Wait(lock_, [&] { return next - freed_ < kPieces || stopping_; });
          if (stopping_) break;
        }
        cancel_.ThrowIfCancelled();
        Piece& piece = pieces_[next % kPieces];
        piece.size = fs::ReadSome(file_, piece.bytes);
        if (piece.size == 0) break;
        {
          std::lock_guard guard(lock_);
          filled_ = next + 1;
        }
        changed_.NotifyAll();
      }
    } catch (...) {
      std::lock_guard guard(lock_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard guard(lock_);
      ended_ = true;
    }
    changed_.NotifyAll();
  }

  const fs::File& file_;
  const sources::CancelToken& cancel_;
  std::array<Piece, kPieces> pieces_;
  SrwLock lock_;
  ConditionVariable changed_;
  std::uint64_t filled_ = 0;  // pieces read so far
  std::uint64_t freed_ = 0;   // pieces the caller is done with
  bool holding_ = false;      // the caller holds piece freed_
  bool ended_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: starts once everything above is ready
};

std::string_view AsText(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  if (bytes.size() <= 0xFFFFFFFFu) {
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (BCRYPT_SUCCESS(::BCryptHash(cng::Sha256Algorithm(), nullptr, 0, data,
                                    static_cast<ULONG>(bytes.size()), digest.data(),
                                    static_cast<ULONG>(digest.size())))) {
      return digest;
    }
  }
  Sha256Stream hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string Sha256Hex(std::string_view bytes) { return text::HexLower(AsText(Sha256(bytes))); }

std::string Sha256FileHex(const std::wstring& path, const ByteProgress& onBytes,
                          const sources::CancelToken& cancel) {
  const fs::File file = fs::OpenForRead(path);
  Sha256Stream hasher;
  if (fs::GetInfo(path).size >= kReadAheadFrom) {
    ReadAhead pieces(file, cancel);
    for (;;) {
      cancel.ThrowIfCancelled();
      const std::string_view piece = pieces.Next();
      if (piece.empty()) break;
      hasher.Update(piece);
      if (onBytes) onBytes(piece.size());
    }
    return hasher.FinishHex();
  }
  std::vector<char> buffer(kFileReadSize);
  for (;;) {
    cancel.ThrowIfCancelled();
    const std::size_t read = fs::ReadSome(file, buffer);
    if (read == 0) break;
    hasher.Update(std::string_view(buffer.data(), read));
    if (onBytes) onBytes(read);
  }
  return hasher.FinishHex();
}

}  // namespace dl::crypto
