// SHA-256 through OpenSSL's libcrypto: the backend of the native Linux build.
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "core/cancel.h"
#include "crypto/openssl_util.h"
#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "fs/file_system.h"
#include "text/strings.h"

namespace dl::crypto {

namespace {

// Sha256FileHex reads this much per call, as the Windows build does.
constexpr std::size_t kFileReadSize = 1048576;

std::string HexOf(const Sha256Digest& digest) {
  return text::HexLower({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// Both failures throw, and the context is already owned when initialisation runs, so a failed one
// is freed on the way out.
openssl::MdContext NewContext() {
  openssl::MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), openssl::Sha256Md(), nullptr) != 1) {
    throw std::runtime_error("EVP_DigestInit(SHA256) failed");
  }
  return context;
}

}  // namespace

namespace openssl {

const EVP_MD* Sha256Md() {
  // Fetched once, on first use, and kept for the life of the process. A failed fetch is kept as
  // null too, so later calls throw again without another lookup.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) throw std::runtime_error("libcrypto has no SHA-256");
  return md;
}

}  // namespace openssl

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // The size libcrypto reports must equal the 32 bytes of the array; anything else counts as
  // failure.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, openssl::Sha256Md(), nullptr) !=
          1 ||
      size != digest.size()) {
    throw std::runtime_error("EVP_Digest(SHA256) failed");
  }
  return digest;
}

std::string Sha256Hex(std::string_view bytes) { return HexOf(Sha256(bytes)); }

std::string Sha256FileHex(const std::wstring& path, const ByteProgress& onBytes,
                          const sources::CancelToken& cancel) {
  const fs::File file = fs::OpenForRead(path);
  Sha256Stream hasher;
  std::vector<char> buffer(kFileReadSize);
  for (;;) {
    // Looked at before each read, so a cancel waits for at most one read and its hashing.
    cancel.ThrowIfCancelled();
    const std::size_t read = fs::ReadSome(file, buffer);
    if (read == 0) break;
    hasher.Update(std::string_view(buffer.data(), read));
    // Receives the size of this piece, not a running total; the caller has to add them up.
    if (onBytes) onBytes(read);
  }
  return hasher.FinishHex();
}

struct Sha256Stream::State {
  openssl::MdContext context = NewContext();
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
// Defaulted here and not in the header, because unique_ptr can destroy State only where the type
// is complete.
Sha256Stream::~Sha256Stream() = default;
// A moved-from stream has no state, so it must be assigned to again before Update or Finish.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("EVP_DigestUpdate failed");
  }
}

Sha256Digest Sha256Stream::Finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Finalising ends the context's use, so it is initialised again at once for the next message. If
  // that fails, the finished digest is lost to the exception.
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) != 1 ||
      size != digest.size() ||
      EVP_DigestInit_ex(state_->context.get(), openssl::Sha256Md(), nullptr) != 1) {
    throw std::runtime_error("EVP_DigestFinal failed");
  }
  return digest;
}

std::string Sha256Stream::FinishHex() { return HexOf(Finish()); }

}  // namespace dl::crypto
