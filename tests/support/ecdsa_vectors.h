// Wycheproof's ECDSA P-256 / SHA-256 test vectors in raw r||s form, read from the
// copy the build places beside each test program that uses them.
#pragma once

#include <string>
#include <vector>

namespace dl::testing {

struct EcdsaVector {
  std::string tcId;
  std::string result;     // "valid", "invalid" or "acceptable"
  std::wstring keyPem;    // the group's public key
  std::string message;    // bytes
  std::string signature;  // bytes, nominally 64
};

// Returns every vector of the file in order; fails the test when the file is missing.
std::vector<EcdsaVector> LoadEcdsaP256Vectors();

// Returns whether Wine 8's CNG wrongly refuses this valid vector (Windows verifies it).
bool IsKnownWineFalseNegative(const EcdsaVector& vector);

}  // namespace dl::testing
