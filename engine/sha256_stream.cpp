/*
 * Keeps one CNG hash object from construction on, feeds it each piece in call order, and turns the
 * finished digest into text; FinishHex ends the object's use.
 */
#include "engine/sha256_stream.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "crypto/cng.h"
#include "text/strings.h"

namespace dl::engine {

Sha256Stream::Sha256Stream() {
  // The null buffer of size 0 lets CNG allocate the hash object's memory itself.
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(crypto::cng::Sha256Algorithm(), hash_.Put(), nullptr, 0,
                                         nullptr, 0, 0))) {
    throw std::runtime_error("BCryptCreateHash(SHA256) failed");
  }
}

void Sha256Stream::Update(std::string_view bytes) {
  // Chunks are at most 16 MiB, far below the ULONG limit of one call.
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  // CNG's parameter is not const, but the input is only read.
  if (!BCRYPT_SUCCESS(::BCryptHashData(hash_.Get(), data, static_cast<ULONG>(bytes.size()), 0))) {
    throw std::runtime_error("BCryptHashData failed");
  }
}

std::string Sha256Stream::FinishHex() {
  std::array<unsigned char, 32> digest{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash_.Get(), digest.data(), 32, 0))) {
    throw std::runtime_error("BCryptFinishHash failed");
  }
  return text::HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), 32));
}

}  // namespace dl::engine
