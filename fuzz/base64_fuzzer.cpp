// Base64Decode on arbitrary text: it must never crash, and whatever it accepts must
// be canonical, i.e. encoding the result gives the input back without its blanks.
// Encoding arbitrary bytes must decode to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An odd first byte reads the rest as UTF-16LE units (reaching units above 0xFF),
  // an even one widens each byte.
  std::wstring text;
  if (size > 0 && (data[0] & 1)) {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
  } else {
    for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  }

  const auto decoded = dl::crypto::Base64Decode(text);
  if (decoded) {
    std::string canonical;
    for (const wchar_t unit : text) {
      if (unit == L'\t' || unit == L'\n' || unit == L'\r' || unit == L' ') continue;
      canonical.push_back(static_cast<char>(unit));
    }
    if (dl::crypto::Base64Encode(*decoded) != canonical) std::abort();
  }

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = dl::crypto::Base64Encode(bytes);
  const auto back = dl::crypto::Base64Decode(std::wstring(encoded.begin(), encoded.end()));
  if (!back || *back != bytes) std::abort();
  return 0;
}
