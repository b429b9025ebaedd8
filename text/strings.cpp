/*
 * These are single-pass helpers that return new strings and leave their input alone. Trim and
 * TrimEnd share IsSpace as their one definition of white space, and HexLowerWide widens the result
 * of HexLower.
 */
#include "text/strings.h"

namespace dl::text {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}  // namespace

bool IsSpace(wchar_t unit) {
  switch (static_cast<char16_t>(unit)) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The remaining white space is one contiguous block, tested as a range.
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

std::wstring Trim(std::wstring_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

std::wstring TrimEnd(std::wstring_view text) {
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  return std::wstring(text.substr(0, end));
}

std::wstring NormalizeLineEnds(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the CR next to the LF goes: CR CR LF becomes CR LF, and a CR at the very end stays.
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::wstring> Split(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  // The index runs one past the text so that its end closes the last piece. Empty text therefore
  // gives one empty piece.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string HexLower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned, since a negative char would shift to a negative table index.
  for (unsigned char b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

std::wstring HexLowerWide(std::string_view bytes) {
  const std::string narrow = HexLower(bytes);
  return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace dl::text
