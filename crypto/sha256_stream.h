// Incremental SHA-256 for data that arrives piece by piece (a file while it is
// chunked or assembled), so it is hashed in the same pass and never read back. The
// hash object is the platform's (CNG on Windows, libcrypto elsewhere).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "crypto/sha256.h"

namespace dl::crypto {

class Sha256Stream {
 public:
  // Throws std::runtime_error when the platform cannot create the hash object.
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  // Adds bytes to the hash.
  void Update(std::string_view bytes);
  // Returns the digest of everything added and starts over.
  Sha256Digest Finish();
  // Finish, as 64 lower-case hex characters.
  std::string FinishHex();

 private:
  struct State;  // defined by the backend
  std::unique_ptr<State> state_;
};

}  // namespace dl::crypto
