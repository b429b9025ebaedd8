#include "crypto/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/cancel.h"
#include "core/handle.h"
#include "crypto/cng.h"
#include "fs/file_system.h"
#include "text/strings.h"

namespace dl::crypto {

namespace {

// The hash object fallback feeds at most this much per call (ULONG sizes).
constexpr std::size_t kMaxHashPiece = 0x40000000;
// Sha256FileHex reads this much per call: large enough that the per-call cost of
// CNG and ReadFile is negligible, small enough to stay in the cache.
constexpr std::size_t kFileReadSize = 1048576;

std::string_view AsText(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// An incremental SHA-256 on a CNG hash object.
class Hasher {
 public:
  Hasher() {
    if (!BCRYPT_SUCCESS(
            ::BCryptCreateHash(cng::Sha256Algorithm(), hash_.Put(), nullptr, 0, nullptr, 0, 0))) {
      throw std::runtime_error("BCryptCreateHash(SHA256) failed");
    }
  }

  void Update(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t piece = std::min(bytes.size(), kMaxHashPiece);
      auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
      if (!BCRYPT_SUCCESS(::BCryptHashData(hash_.Get(), data, static_cast<ULONG>(piece), 0))) {
        throw std::runtime_error("BCryptHashData failed");
      }
      bytes.remove_prefix(piece);
    }
  }

  Sha256Digest Finish() {
    Sha256Digest digest{};
    if (!BCRYPT_SUCCESS(
            ::BCryptFinishHash(hash_.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
      throw std::runtime_error("BCryptFinishHash failed");
    }
    return digest;
  }

 private:
  UniqueBcryptHash hash_;
};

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
  Hasher hasher;
  hasher.Update(bytes);
  return hasher.Finish();
}

std::string Sha256Hex(std::string_view bytes) { return text::HexLower(AsText(Sha256(bytes))); }

std::string Sha256FileHex(const std::wstring& path, const ByteProgress& onBytes,
                          const sources::CancelToken& cancel) {
  const fs::File file = fs::OpenForRead(path);
  Hasher hasher;
  std::vector<char> buffer(kFileReadSize);
  for (;;) {
    cancel.ThrowIfCancelled();
    const std::size_t read = fs::ReadSome(file, buffer);
    if (read == 0) break;
    hasher.Update(std::string_view(buffer.data(), read));
    if (onBytes) onBytes(read);
  }
  return text::HexLower(AsText(hasher.Finish()));
}

}  // namespace dl::crypto
