/*
 * Feeds data of any length piecewise into a CNG hash object and returns the SHA-256 digest. Each
 * stream owns one hash object through its State. Update adds to it; Finish reads the digest and
 * puts a new object in place, so the stream can be used again.
 */
#include "crypto/sha256_stream.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "core/handle.h"
#include "crypto/cng.h"
#include "text/strings.h"

namespace dl::crypto {

namespace {

// CNG takes ULONG sizes.
constexpr std::size_t kMaxPiece = 0x40000000;

UniqueBcryptHash NewHash() {
  UniqueBcryptHash hash;
  if (!BCRYPT_SUCCESS(
          ::BCryptCreateHash(cng::Sha256Algorithm(), hash.Put(), nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("BCryptCreateHash(SHA256) failed");
  }
  return hash;
}

}  // namespace

struct Sha256Stream::State {
  UniqueBcryptHash hash = NewHash();
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::Update(std::string_view bytes) {
  // A view of 0xA0000000 bytes goes in as 0x40000000, 0x40000000 and 0x20000000; an empty one
  // makes no call.
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxPiece);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!BCRYPT_SUCCESS(::BCryptHashData(state_->hash.Get(), data, static_cast<ULONG>(piece), 0))) {
      throw std::runtime_error("BCryptHashData failed");
    }
    bytes.remove_prefix(piece);
  }
}

Sha256Digest Sha256Stream::Finish() {
  Sha256Digest digest{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash.Get(), digest.data(),
                                         static_cast<ULONG>(digest.size()), 0))) {
    throw std::runtime_error("BCryptFinishHash failed");
  }
  // A finished CNG hash takes no more data, so it is replaced. If that throws, the digest is not
  // returned.
  state_->hash = NewHash();
  return digest;
}

std::string Sha256Stream::FinishHex() {
  const Sha256Digest digest = Finish();
  return text::HexLower({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

}  // namespace dl::crypto
