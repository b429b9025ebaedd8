// CNG details shared by the hash and signature code (not part of the public API).
#pragma once

#include <windows.h>

#include <bcrypt.h>

namespace dl::crypto::cng {

// Documented values of the CNG algorithm pseudo-handles (Windows 10 and later);
// MinGW's bcrypt.h does not define them. They need no provider to be opened.
inline BCRYPT_ALG_HANDLE Sha256Algorithm() { return reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41); }
inline BCRYPT_ALG_HANDLE EcdsaP256Algorithm() { return reinterpret_cast<BCRYPT_ALG_HANDLE>(0x2e1); }

// Returns the ECDSA P-256 provider, opened on first use and kept for the life of
// the process; null if it cannot be opened. Used where the pseudo-handle is
// refused (Wine rejects it in BCryptImportKeyPair).
BCRYPT_ALG_HANDLE EcdsaP256Provider();

}  // namespace dl::crypto::cng
