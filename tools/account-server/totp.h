// Time-based one-time passwords (RFC 6238 over RFC 4226 HOTP with HMAC-SHA-1), the
// codes an authenticator app shows, and the base32 form in which their secrets are
// written down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dl::devserver {

// Returns the bytes of an RFC 4648 base32 text (A-Z, 2-7; lower case, blanks and
// '=' padding are accepted), or nothing when it is not base32.
std::optional<std::string> DecodeBase32(std::string_view text);

// Returns HMAC-SHA-1 of the message under the key, through CNG. Throws
// std::runtime_error when CNG refuses.
std::string HmacSha1(std::string_view key, std::string_view message);

// Returns the HOTP value of the counter with the given number of digits (6 to 9),
// zero-padded on the left.
std::string Hotp(std::string_view key, std::uint64_t counter, int digits);

// Returns the TOTP code for the Unix time: HOTP of floor(unixSeconds / stepSeconds).
std::string Totp(std::string_view key, std::int64_t unixSeconds, int digits = 6,
                 int stepSeconds = 30);

}  // namespace dl::devserver
