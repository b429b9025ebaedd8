/*
 * Decides whether narrow or wide text has the form of a SHA-256 digest, with one template behind
 * both overloads so that their rules cannot differ.
 */
#include "crypto/sha256.h"

namespace dl::crypto {

namespace {

template <typename CharT>
bool IsLowerHex64(std::basic_string_view<CharT> text) {
  if (text.size() != 64) return false;
  for (const CharT c : text) {
    const bool digit = c >= CharT('0') && c <= CharT('9');
    const bool letter = c >= CharT('a') && c <= CharT('f');
    if (!digit && !letter) return false;
  }
  return true;
}

}  // namespace

bool IsSha256Hex(std::string_view text) { return IsLowerHex64(text); }
bool IsSha256Hex(std::wstring_view text) { return IsLowerHex64(text); }

}  // namespace dl::crypto
