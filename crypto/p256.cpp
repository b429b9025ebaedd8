#include "crypto/p256.h"

#include <array>
#include <cstdint>

namespace dl::crypto {

namespace {

// 256-bit numbers as eight 32-bit limbs, least significant first. Speed does not
// matter here (a few multiplications per key), so the code stays plain.
using U256 = std::array<std::uint32_t, 8>;

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1
constexpr U256 kPrime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                         0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
// b = 5ac635d8 aa3a93e7 b3ebbd55 769886bc 651d06b0 cc53b0f6 3bce3c3e 27d2604b
constexpr U256 kB = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0,
                     0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

U256 FromBigEndian(std::string_view bytes) {
  U256 value{};
  for (std::size_t i = 0; i < 32; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[31 - i]);
    value[i / 4] |= static_cast<std::uint32_t>(byte) << (8 * (i % 4));
  }
  return value;
}

bool LessThan(const U256& a, const U256& b) {
  for (int i = 7; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// a - b, dropping the final borrow (callers ensure or want modulo 2^256).
U256 Subtract(const U256& a, const U256& b) {
  U256 result{};
  std::int64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    const std::int64_t difference = static_cast<std::int64_t>(a[i]) - b[i] - borrow;
    result[i] = static_cast<std::uint32_t>(difference);
    borrow = difference < 0 ? 1 : 0;
  }
  return result;
}

// (a + b) mod p for a, b < p.
U256 AddMod(const U256& a, const U256& b) {
  U256 sum{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t total = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
    sum[i] = static_cast<std::uint32_t>(total);
    carry = total >> 32;
  }
  if (carry || !LessThan(sum, kPrime)) sum = Subtract(sum, kPrime);
  return sum;
}

// (a - b) mod p for a, b < p.
U256 SubMod(const U256& a, const U256& b) {
  return LessThan(a, b) ? Subtract(AddMod(a, Subtract(kPrime, b)), U256{}) : Subtract(a, b);
}

// (a * b) mod p: schoolbook product, then reduction bit by bit from the top.
U256 MulMod(const U256& a, const U256& b) {
  std::array<std::uint32_t, 16> product{};
  for (int i = 0; i < 8; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 8; ++j) {
      const std::uint64_t total = static_cast<std::uint64_t>(a[i]) * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(total);
      carry = total >> 32;
    }
    product[i + 8] = static_cast<std::uint32_t>(carry);
  }
  U256 remainder{};
  for (int bit = 511; bit >= 0; --bit) {
    // remainder = 2 * remainder + bit, then subtract p once if it reached p.
    const std::uint32_t overflow = remainder[7] >> 31;
    for (int i = 7; i > 0; --i) remainder[i] = (remainder[i] << 1) | (remainder[i - 1] >> 31);
    remainder[0] = (remainder[0] << 1) | ((product[bit / 32] >> (bit % 32)) & 1);
    if (overflow || !LessThan(remainder, kPrime)) remainder = Subtract(remainder, kPrime);
  }
  return remainder;
}

}  // namespace

bool IsP256Point(std::string_view x, std::string_view y) {
  if (x.size() != 32 || y.size() != 32) return false;
  const U256 px = FromBigEndian(x);
  const U256 py = FromBigEndian(y);
  if (!LessThan(px, kPrime) || !LessThan(py, kPrime)) return false;
  const U256 left = MulMod(py, py);
  const U256 threeX = AddMod(AddMod(px, px), px);
  const U256 right = AddMod(SubMod(MulMod(MulMod(px, px), px), threeX), kB);
  return left == right;
}

}  // namespace dl::crypto
