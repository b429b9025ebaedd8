// Ownership of libcrypto objects for the OpenSSL backend (not part of the public
// API, and never included by the Windows build).
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

namespace dl::crypto::openssl {

struct Free {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
  void operator()(ECDSA_SIG* p) const noexcept { ECDSA_SIG_free(p); }
  void operator()(BIGNUM* p) const noexcept { BN_clear_free(p); }
};

using MdContext = std::unique_ptr<EVP_MD_CTX, Free>;
using PrivateOrPublicKey = std::unique_ptr<EVP_PKEY, Free>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Free>;
using Signature = std::unique_ptr<ECDSA_SIG, Free>;
using BigNumber = std::unique_ptr<BIGNUM, Free>;

// The SHA-256 implementation, fetched once for the life of the process (a fetch
// per call costs a lookup in the provider tables).
const EVP_MD* Sha256Md();

}  // namespace dl::crypto::openssl
