/*
 * Builds one-time passwords in layers: Totp turns a time into a counter, Hotp cuts a decimal code
 * out of the counter's HMAC, HmacSha1 hashes twice with Sha1, and Sha1 feeds 64-byte blocks to
 * Sha1Block. Digests and keys travel as raw bytes in strings, so they may hold NULs. No state is
 * kept between calls.
 */
#include "support/totp_oracle.h"

#include <array>

namespace dl::testing::oracle {

namespace {

// Needs bits from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void Sha1Block(std::array<std::uint32_t, 5>& state, const unsigned char* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = temp;
  }
  // Adding to the old state, not replacing it, chains each block to the ones before.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

std::string Sha1(std::string_view bytes) {
  std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string padded(bytes);
  // Taken before padding, since the length field counts only the message's own bits.
  const std::uint64_t bitLength = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Padding to 56 modulo 64 leaves eight bytes for the length. A message of 55 bytes fits one
  // block (55 + 1 + 8); one of 56 takes two.
  padded += '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) {
    padded += static_cast<char>((bitLength >> shift) & 0xFF);
  }
  for (std::size_t offset = 0; offset < padded.size(); offset += 64) {
    Sha1Block(state, reinterpret_cast<const unsigned char*>(padded.data() + offset));
  }
  std::string digest;
  for (std::uint32_t word : state) {
    for (int shift = 24; shift >= 0; shift -= 8)
      digest += static_cast<char>((word >> shift) & 0xFF);
  }
  return digest;
}

std::string HmacSha1(std::string_view key, std::string_view message) {
  // A key of exactly 64 bytes is used as it is; a longer one shrinks to 20 bytes before the zeros
  // fill it up.
  std::string block = key.size() > 64 ? Sha1(key) : std::string(key);
  block.resize(64, '\0');
  std::string inner(64, '\0');
  std::string outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5C);
  }
  return Sha1(outer + Sha1(inner + std::string(message)));
}

std::string Hotp(std::string_view key, std::uint64_t counter, int digits) {
  std::string message;
  for (int shift = 56; shift >= 0; shift -= 8)
    message += static_cast<char>((counter >> shift) & 0xFF);
  const std::string mac = HmacSha1(key, message);
  // The low four bits give 0 to 15, so the last byte read below is at most mac[18] of 20.
  const int offset = static_cast<unsigned char>(mac[19]) & 0x0F;
  // Masking the top bit keeps the value below 2^31.
  const std::uint32_t binary = ((static_cast<unsigned char>(mac[offset]) & 0x7F) << 24) |
                               (static_cast<unsigned char>(mac[offset + 1]) << 16) |
                               (static_cast<unsigned char>(mac[offset + 2]) << 8) |
                               static_cast<unsigned char>(mac[offset + 3]);
  // 64 bits wide because 10^10 no longer fits in 32.
  std::uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  // Restores leading zeros: 42 with six digits becomes "000042". Needs digits of at least 1, as
  // the remainder has at least one digit itself.
  return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
}

std::string Totp(std::string_view key, std::int64_t unixSeconds, int digits, int stepSeconds) {
  return Hotp(key, static_cast<std::uint64_t>(unixSeconds / stepSeconds), digits);
}

std::optional<std::string> Base32Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // Only the low `bits` bits still count; older ones shift out at the top. "MY" is 12 and 24, so
    // buffer is 408 with 10 bits, and 408 >> 2 gives 102, 'f'. The two bits left over are dropped.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace dl::testing::oracle
