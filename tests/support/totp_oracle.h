// An independent one-time-password oracle for testing the dev account server: SHA-1
// (FIPS 180-4), HMAC (RFC 2104), HOTP (RFC 4226) and TOTP (RFC 6238) written out
// here in plain C++, sharing no code with the server (which hashes through CNG).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::testing::oracle {

// Returns the 20-byte SHA-1 digest of the bytes.
std::string Sha1(std::string_view bytes);
// Returns HMAC-SHA-1 of the message under the key.
std::string HmacSha1(std::string_view key, std::string_view message);
// Returns the HOTP value of the counter with the given number of digits.
std::string Hotp(std::string_view key, std::uint64_t counter, int digits);
// Returns the TOTP value at the Unix time (T0 = 0).
std::string Totp(std::string_view key, std::int64_t unixSeconds, int digits = 6,
                 int stepSeconds = 30);
// Returns the bytes of an RFC 4648 base32 text (upper case, no padding needed).
std::optional<std::string> Base32Decode(std::string_view text);

}  // namespace dl::testing::oracle
