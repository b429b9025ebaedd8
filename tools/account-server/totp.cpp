/*
 * Turns a shared secret and a time into a short decimal code. Totp reduces the time to a step
 * number, Hotp encodes that number as the message for HmacSha1 and cuts digits out of the digest.
 * DecodeBase32 stands apart and turns a written secret into the raw key bytes the others take.
 * Nothing is kept between calls; HmacSha1 opens and releases its CNG handles each time.
 */
#include "totp.h"

#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

namespace dl::devserver {

namespace {

// NTSTATUS carries failure in its sign bit, so success and informational codes are zero or above.
bool Succeeded(NTSTATUS status) { return status >= 0; }

struct AlgorithmCloser {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~AlgorithmCloser() {
    if (handle) ::BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct HashCloser {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~HashCloser() {
    if (handle) ::BCryptDestroyHash(handle);
  }
};

// CNG takes non-const pointers even for input. HmacSha1 also uses this for its output, which works
// because digest is itself a writable string.
auto* Bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

std::optional<std::string> DecodeBase32(std::string_view text) {
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '-') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    if (padding) return std::nullopt;  // nothing but padding after padding
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a';
    } else if (c >= '2' && c <= '7') {
      value = c - '2' + 26;
    } else {
      return std::nullopt;
    }
    // Each letter adds 5 bits, and a byte leaves once 8 are present. "MY" is 12 and 24, giving 408
    // in 10 bits; shifted right by 2 that is 102, the byte "f", and the 2 bits left over are
    // dropped. Older bits shifted out at the top have already been written.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Also reached when the input is too short for one byte, such as a single letter.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  AlgorithmCloser algorithm;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA1_ALGORITHM, nullptr,
                                               BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    throw std::runtime_error("BCryptOpenAlgorithmProvider(HMAC-SHA1) failed");
  }
  // Declared after the algorithm, so it is destroyed before the provider it came from is closed.
  HashCloser hash;
  if (!Succeeded(::BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, Bytes(key),
                                    static_cast<ULONG>(key.size()), 0))) {
    throw std::runtime_error("BCryptCreateHash(HMAC-SHA1) failed");
  }
  if (!Succeeded(
          ::BCryptHashData(hash.handle, Bytes(message), static_cast<ULONG>(message.size()), 0))) {
    throw std::runtime_error("BCryptHashData failed");
  }
  std::string digest(20, '\0');
  if (!Succeeded(::BCryptFinishHash(hash.handle, Bytes(digest), 20, 0))) {
    throw std::runtime_error("BCryptFinishHash failed");
  }
  return digest;
}

std::string Hotp(std::string_view key, std::uint64_t counter, int digits) {
  std::string message(8, '\0');
  // Fills from the last byte backwards, because HOTP hashes the counter as 8 bytes with the
  // highest first.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<char>(counter & 0xFF);
    counter >>= 8;
  }
  const std::string digest = HmacSha1(key, message);
  // Dynamic truncation (RFC 4226, section 5.3).
  const int offset = digest[19] & 0x0F;
  // The offset is at most 15, so the four bytes end at index 18 at the latest, within the 20-byte
  // digest. Clearing the top bit keeps the number the same for signed and unsigned readers.
  const std::uint32_t binary =
      (static_cast<std::uint32_t>(digest[offset] & 0x7F) << 24) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 1])) << 16) |
      (static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 2])) << 8) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(digest[offset + 3]));
  // Nine digits are the most that work: 10 to the 9th fits 32 bits, 10 to the 10th does not.
  std::uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // Restores leading zeros lost in the conversion: 1234 with 6 digits becomes "001234".
  code.insert(0, static_cast<std::size_t>(digits) - code.size(), '0');
  return code;
}

std::string Totp(std::string_view key, std::int64_t unixSeconds, int digits, int stepSeconds) {
  // Times before 1970 all use step 0. With steps of 30 seconds, 59 gives step 1 and 60 gives step
  // 2.
  const std::int64_t step = unixSeconds >= 0 ? unixSeconds / stepSeconds : 0;
  return Hotp(key, static_cast<std::uint64_t>(step), digits);
}

}  // namespace dl::devserver
