// The standard base64 codec (RFC 4648 alphabet, always padded), strict on input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dl::crypto {

// Returns the base64 text of the bytes, padded with '=' to a multiple of 4.
std::string Base64Encode(std::string_view bytes);

// Returns the decoded bytes, or nothing when the text is not canonical base64.
// TAB, LF, CR and SPACE are ignored anywhere; everything else must be the standard
// alphabet, with '=' only as the last one or two characters and zero padding bits.
std::optional<std::string> Base64Decode(std::wstring_view utf16Text);

}  // namespace dl::crypto
