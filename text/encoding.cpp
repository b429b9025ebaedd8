/*
 * Both directions work one code point at a time. DecodeSequence alone decides what counts as valid
 * multi-byte UTF-8, and AppendUtf8AsUtf16 and IsWellFormedUtf8 both rely on it, so the converting
 * and the checking path agree. Utf8ToUtf16 wraps the appending form, and Utf8ToUtf16OrThrow wraps
 * that in turn. Utf16ToUtf8 pairs surrogates itself and replaces lone ones, so callers that must
 * detect such text ask HasLoneSurrogate first.
 */
#include "text/encoding.h"

#include <cstdint>
#include <stdexcept>

namespace dl::text {

namespace {

// Decodes one sequence starting at bytes[i]; returns its length, or 0 when invalid.
size_t DecodeSequence(std::string_view bytes, size_t i, char32_t& cp) {
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t length;
  char32_t minimum;
  if (lead >= 0xC0 && lead <= 0xDF) {
    // The mask strips the length marker from the lead byte. E2 82 AC starts as 0x02, becomes 0x82
    // and then 0x20AC, which passes the three-byte minimum of 0x800.
    length = 2, minimum = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4, minimum = 0x10000, cp = lead & 0x07;
  } else {
    return 0;  // stray continuation byte or F8-FF
  }
  // A sequence cut off by the end of the input is invalid. The caller keeps i below the size, so
  // the subtraction cannot wrap.
  if (bytes.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The bit patterns alone admit more than UTF-8 does: C0 80 decodes to 0, ED A0 80 to D800 and F4
  // 90 80 80 to 0x110000. All three end here.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Writes the UTF-16 of one code point at out; returns the units written.
size_t WriteCodePoint(char32_t cp, wchar_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<wchar_t>(cp);
    return 1;
  }
  // U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
  // The caller must have room for both units.
  cp -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

}  // namespace

bool AppendUtf8AsUtf16(std::string_view bytes, std::wstring& out) {
  // Every sequence yields no more units than it has bytes, so one resize up front
  // lets the loop write through a pointer; the text is cut to size at the end.
  const size_t start = out.size();
  out.resize(start + bytes.size());
  // Taken only after the resize, which may move the buffer.
  wchar_t* const begin = out.data() + start;
  wchar_t* write = begin;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  bool ok = true;
  while (i < size) {
    // ASCII runs dominate real documents; widen them without the general decoder.
    while (i < size && in[i] < 0x80) *write++ = static_cast<wchar_t>(in[i++]);
    // The ASCII run may have used up the input, and DecodeSequence must not read past it.
    if (i == size) break;
    char32_t cp;
    const size_t length = DecodeSequence(bytes, i, cp);
    if (length == 0) {
      ok = false;
      break;
    }
    write += WriteCodePoint(cp, write);
    i += length;
  }
  // Runs on failure too, so the unused tail is cut off and the text decoded so far stays.
  out.resize(start + static_cast<size_t>(write - begin));
  return ok;
}

bool IsWellFormedUtf8(std::string_view bytes) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    if (in[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t length = DecodeSequence(bytes, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

DecodeResult Utf8ToUtf16(std::string_view bytes) {
  DecodeResult result;
  result.ok = AppendUtf8AsUtf16(bytes, result.text);
  return result;
}

std::wstring Utf8ToUtf16OrThrow(std::string_view bytes) {
  DecodeResult result = Utf8ToUtf16(bytes);
  if (!result.ok) throw std::invalid_argument("invalid UTF-8");
  // A member of a local is not moved implicitly, so without std::move the text would be copied.
  return std::move(result.text);
}

std::string Utf16ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast keeps 16 bits, because wchar_t is wider than that on some hosts.
    char32_t cp = static_cast<char16_t>(text[i]);
    if (IsHighSurrogate(cp) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then skipped so it is
      // not taken for a lone one.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool HasLoneSurrogate(std::wstring_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = static_cast<char16_t>(text[i]);
    if (IsHighSurrogate(unit)) {
      if (i + 1 < text.size() && IsLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
        ++i;
        continue;
      }
      return true;
    }
    // Pairs are consumed whole above, so a low surrogate met here has no high one before it.
    if (IsLowSurrogate(unit)) return true;
  }
  return false;
}

}  // namespace dl::text
