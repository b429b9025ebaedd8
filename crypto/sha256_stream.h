// Incremental SHA-256 through CNG, for data that arrives piece by piece (a file while
// it is chunked or assembled), so it is hashed in the same pass and never read back.
#pragma once

#include <string>
#include <string_view>

#include "core/handle.h"
#include "crypto/sha256.h"

namespace dl::crypto {

class Sha256Stream {
 public:
  // Throws std::runtime_error when CNG cannot create the hash object.
  Sha256Stream();
  // Adds bytes to the hash.
  void Update(std::string_view bytes);
  // Returns the digest of everything added and starts over.
  Sha256Digest Finish();
  // Finish, as 64 lower-case hex characters.
  std::string FinishHex();

 private:
  UniqueBcryptHash hash_;
};

}  // namespace dl::crypto
