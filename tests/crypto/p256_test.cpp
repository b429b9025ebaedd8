/*
 * Checks that IsP256Point accepts exactly 32-byte big-endian coordinates that are below the field
 * prime and satisfy the curve equation. The cases are kept as hexadecimal text and turned into
 * bytes by FromHex just before the call.
 */
#include "crypto/p256.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::crypto {
namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Takes two digits at a time, so 64 digits give 32 bytes; an odd last digit would be dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The generator G of P-256 and the field prime p.
const std::string kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
const std::string kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const std::string kP = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";

TEST(IsP256PointTest, Cases) {
  // The "off by one" entries change only the last digit of a generator coordinate, for example f5
  // to f4 in y. A coordinate equal to p is refused although it equals 0 modulo p, because
  // coordinates must already be reduced.
  const struct {
    const char* name;
    std::string x;
    std::string y;
    bool expected;
  } cases[] = {
      {"generator", kGx, kGy, true},
      // -G = (Gx, p - Gy)
      {"negated generator", kGx, "b01cbd1c01e58065711814b583f061e9d431cca994cea1313449bf97c840ae0a",
       true},
      // Public keys from Wycheproof with extreme coordinates.
      {"small x", "00000003fa15f963949d5f03a6f5c7f86f9e0015eeb23aebbff1173937ba748e",
       "1099872070e8e87c555fa13659cca5d7fadcfcb0023ea889548ca48af2ba7e71", true},
      {"large y", "bcbb2914c79f045eaa6ecbbc612816b3be5d2d6796707d8125e9f851c18af015",
       "fffffffeecad44b6f05d15b33146549c2297b522a5eed8430cff596758e6c43d", true},
      {"y off by one", kGx, "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f4",
       false},
      {"x off by one", "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c297", kGy,
       false},
      {"origin", std::string(64, '0'), std::string(64, '0'), false},
      {"x equals p", kP, kGy, false},
      {"y equals p", kGx, kP, false},
      {"all ones", std::string(64, 'f'), std::string(64, 'f'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsP256Point(FromHex(c.x), FromHex(c.y)), c.expected);
  }
}

TEST(IsP256PointTest, WrongSizesAreNotPoints) {
  // Dropping the first byte leaves 31, and the appended NUL further down makes 33. Neither may be
  // padded or cut to fit.
  EXPECT_FALSE(IsP256Point(FromHex(kGx).substr(1), FromHex(kGy)));
  EXPECT_FALSE(IsP256Point("", ""));
  EXPECT_FALSE(IsP256Point(FromHex(kGx) + '\0', FromHex(kGy)));
}

}  // namespace
}  // namespace dl::crypto
