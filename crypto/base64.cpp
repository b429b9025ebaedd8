/*
 * Turns bytes into padded base64 and back, with one alphabet behind both directions: the decode
 * table is computed from it at compile time. Decoding runs in two passes. The first drops blanks
 * and maps each character to a 6-bit value or the padding mark; the second joins groups of four
 * values into bytes and refuses misplaced padding and non-zero spare bits, so a byte string has
 * just one accepted spelling apart from blanks.
 */
#include "crypto/base64.h"

#include <array>
#include <cstdint>

namespace dl::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both marks lie above 63, so neither can be mistaken for a 6-bit value.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 128> MakeDecodeTable() {
  std::array<std::uint8_t, 128> table{};
  for (auto& value : table) value = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

std::uint8_t DecodeUnit(wchar_t unit) {
  // Units of 128 and up must be turned away before the lookup, as the table covers ASCII alone.
  const auto value = static_cast<std::uint32_t>(unit);
  return value < kDecode.size() ? kDecode[value] : kInvalid;
}

bool IsIgnoredBlank(wchar_t unit) {
  return unit == L'\t' || unit == L'\n' || unit == L'\r' || unit == L' ';
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: the single byte 0x66 gives the values 25 and 32, then
    // two '=', so Zg==.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::wstring_view utf16Text) {
  std::basic_string<std::uint8_t> values;
  values.reserve(utf16Text.size());
  for (const wchar_t unit : utf16Text) {
    if (IsIgnoredBlank(unit)) continue;
    const std::uint8_t value = DecodeUnit(unit);
    if (value == kInvalid) return std::nullopt;
    values.push_back(value);
  }
  // Padding counts here, blanks do not. Empty or all-blank text passes and decodes to an empty
  // string.
  if (values.size() % 4 != 0) return std::nullopt;

  std::string bytes;
  bytes.reserve(values.size() / 4 * 3);
  for (std::size_t i = 0; i < values.size(); i += 4) {
    const bool last = i + 4 == values.size();
    const std::uint8_t a = values[i], b = values[i + 1], c = values[i + 2], d = values[i + 3];
    if (a == kPad || b == kPad) return std::nullopt;
    if (c == kPad || d == kPad) {
      // Padding only in the last group, "==" or "x=", never "=x".
      if (!last || (c == kPad && d != kPad)) return std::nullopt;
    }
    if (c == kPad) {
      // Two '=': one byte; the unused low 4 bits of b must be zero.
      if (b & 0x0F) return std::nullopt;
      // For Zg==, a is 25 and b is 32: 100 | 2 gives 0x66.
      bytes += static_cast<char>((a << 2) | (b >> 4));
    } else if (d == kPad) {
      // One '=': two bytes; the unused low 2 bits of c must be zero.
      if (c & 0x03) return std::nullopt;
      bytes += static_cast<char>((a << 2) | (b >> 4));
      bytes += static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
    } else {
      bytes += static_cast<char>((a << 2) | (b >> 4));
      bytes += static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
      bytes += static_cast<char>(((c & 0x03) << 6) | d);
    }
  }
  return bytes;
}

}  // namespace dl::crypto
