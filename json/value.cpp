#include "json/value.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "json/document.h"

namespace dl::json {

namespace {

// Reads the code point of the stored sequence at p (written by the reader, so known
// to be complete) and moves p past it. A stored surrogate comes back as itself.
char32_t NextCodePoint(const unsigned char*& p) noexcept {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  if (lead < 0xE0) {
    const char32_t cp = static_cast<char32_t>(lead & 0x1F) << 6 | (p[0] & 0x3F);
    p += 1;
    return cp;
  }
  if (lead < 0xF0) {
    const char32_t cp = static_cast<char32_t>(lead & 0x0F) << 12 |
                        static_cast<char32_t>(p[0] & 0x3F) << 6 | (p[1] & 0x3F);
    p += 2;
    return cp;
  }
  const char32_t cp = static_cast<char32_t>(lead & 0x07) << 18 |
                      static_cast<char32_t>(p[0] & 0x3F) << 12 |
                      static_cast<char32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  p += 3;
  return cp;
}

constexpr wchar_t HighSurrogateOf(char32_t cp) {
  return static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
}
constexpr wchar_t LowSurrogateOf(char32_t cp) {
  return static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

// A UTF-16 code unit as a number, whatever the width and signedness of wchar_t.
constexpr char32_t UnitOf(wchar_t unit) { return static_cast<char32_t>(unit); }

}  // namespace

std::wstring TextView::ToUtf16() const {
  // No sequence gives more UTF-16 units than it has bytes: one allocation holds the
  // text, and cutting it to length afterwards keeps that buffer.
  std::wstring text(size_, L'\0');
  wchar_t* out = text.data();
  const auto* p = reinterpret_cast<const unsigned char*>(data_);
  const auto* const end = p + size_;
  while (p != end) {
    // Plain ASCII dominates real documents.
    if (*p < 0x80) {
      *out++ = static_cast<wchar_t>(*p++);
      continue;
    }
    const char32_t cp = NextCodePoint(p);
    if (cp < 0x10000) {
      *out++ = static_cast<wchar_t>(cp);
    } else {
      *out++ = HighSurrogateOf(cp);
      *out++ = LowSurrogateOf(cp);
    }
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

bool operator==(TextView text, std::wstring_view utf16) noexcept {
  if (utf16.size() > text.size_) return false;  // never more units than bytes
  const auto* p = reinterpret_cast<const unsigned char*>(text.data_);
  const auto* const end = p + text.size_;
  std::size_t unit = 0;
  while (p != end) {
    if (unit == utf16.size()) return false;
    const char32_t cp = NextCodePoint(p);
    if (cp < 0x10000) {
      if (UnitOf(utf16[unit++]) != cp) return false;
    } else {
      if (unit + 1 == utf16.size()) return false;
      if (UnitOf(utf16[unit++]) != UnitOf(HighSurrogateOf(cp))) return false;
      if (UnitOf(utf16[unit++]) != UnitOf(LowSurrogateOf(cp))) return false;
    }
  }
  return unit == utf16.size();
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.type() != b.type() || a.hasLoneSurrogate() != b.hasLoneSurrogate()) return false;
  if (a.text() != b.text()) return false;
  return std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end()) &&
         std::equal(a.members().begin(), a.members().end(), b.members().begin(), b.members().end(),
                    [](const Member& x, const Member& y) {
                      return x.name() == y.name() && x.value() == y.value();
                    });
}

const Value* Find(const Value& object, std::wstring_view name) noexcept {
  const std::span<const Member> members = object.members();
  // From the end: the last of several members with one name is the one that counts.
  for (std::size_t i = members.size(); i-- > 0;) {
    if (members[i].name() == name) return &members[i].value();
  }
  return nullptr;
}

std::optional<std::int64_t> AsInteger(const Value& value) noexcept {
  if (value.type() != ValueType::Number) return std::nullopt;
  std::string_view digits = value.text().bytes();
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;

  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;  // also '.', 'e' and 'E'
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

const Value Document::kNullRoot;

Document::Document(Document&& other) noexcept
    : arena_(std::move(other.arena_)), root_(std::exchange(other.root_, &kNullRoot)) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    arena_ = std::move(other.arena_);
    root_ = std::exchange(other.root_, &kNullRoot);
  }
  return *this;
}

}  // namespace dl::json
