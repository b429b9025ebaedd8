// What the key reader asks of the platform's ECDSA backend (CNG on Windows,
// libcrypto elsewhere); not part of the public API.
#pragma once

#include <string_view>

namespace dl::crypto::backend {

// Returns whether the backend accepts (x, y), 32 big-endian bytes each and already
// known to lie on P-256, as a public key for ECDSA verification.
bool ImportsP256PublicKey(std::string_view x, std::string_view y) noexcept;

}  // namespace dl::crypto::backend
