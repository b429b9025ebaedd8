// SHA-256 (CNG on Windows, libcrypto elsewhere), and the checks of SHA-256 hexadecimal text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dl::sources {
class CancelToken;
}  // namespace dl::sources

namespace dl::crypto {

// A SHA-256 digest; its text form is 64 lower-case hexadecimal characters.
using Sha256Digest = std::array<std::uint8_t, 32>;

// Called with the byte count of each piece Sha256FileHex has hashed.
using ByteProgress = std::function<void(std::uint64_t)>;

// Returns the SHA-256 of the bytes. Throws std::runtime_error when the platform fails.
Sha256Digest Sha256(std::string_view bytes);

// Returns the SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view bytes);

// Returns the SHA-256 of a file as lower-case hex, reading it in 1 MiB pieces.
// Checks the token before each read (throws Cancelled) and reports each piece's
// size to onBytes when it is set. Throws fs::IoError when the file cannot be read.
std::string Sha256FileHex(const std::wstring& path, const ByteProgress& onBytes,
                          const sources::CancelToken& cancel);

// Returns whether the text is exactly 64 characters of 0-9 and a-f (upper-case
// letters are refused).
bool IsSha256Hex(std::string_view text);
bool IsSha256Hex(std::wstring_view text);

}  // namespace dl::crypto
