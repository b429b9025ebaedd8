// The P-256 curve equation, checked in portable code: some CNG implementations
// (Wine's) import any 64 bytes as a public point without checking it.
#pragma once

#include <string_view>

namespace dl::crypto {

// Returns whether (x, y), 32 big-endian bytes each, is a point of NIST P-256:
// both coordinates below the field prime and y^2 = x^3 - 3x + b (mod p).
bool IsP256Point(std::string_view x, std::string_view y);

}  // namespace dl::crypto
