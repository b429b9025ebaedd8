// What SigningKey asks of the platform's crypto library (signing_key_cng.cpp on
// Windows, signing_key_openssl.cpp in the native Linux build).
#pragma once

#include <memory>
#include <string>

#include "crypto/sha256.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/signing_key.h"

namespace dl::publish::backend {

using Key = std::unique_ptr<KeyHandle, KeyHandleFree>;

// Returns a fresh key and stores its public point (32 bytes each) in x and y.
Key GenerateKey(std::string& x, std::string& y);
// Returns the key of the pair; null when the library refuses it.
Key ImportKey(const P256KeyPair& pair);
// Returns the raw 64-byte r || s signature of the digest.
std::string SignDigest(const KeyHandle& key, const crypto::Sha256Digest& digest);
// Returns the private scalar and public point. The caller wipes d after use.
P256KeyPair ExportKey(const KeyHandle& key);

}  // namespace dl::publish::backend
