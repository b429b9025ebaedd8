// An incremental SHA-256 for files assembled piece by piece, so they are hashed in
// the same pass that writes them and never read back.
#pragma once

#include <string>
#include <string_view>

#include "core/handle.h"

namespace dl::engine {

class Sha256Stream {
 public:
  // Throws std::runtime_error when CNG refuses the hash object.
  Sha256Stream();
  // Adds bytes to the digest.
  void Update(std::string_view bytes);
  // Returns the digest as 64 lower-case hex characters; the stream is spent.
  std::string FinishHex();

 private:
  UniqueBcryptHash hash_;
};

}  // namespace dl::engine
