/*
 * Builds indented JSON by appending to one string, while a stack records the kind of each open
 * container and whether it is still empty. Members and nested objects pass through BeginElement,
 * which places commas and line breaks. A call in the wrong order throws before it appends or
 * removes anything. The escapers hold no state; names and strings written by the writer go through
 * EscapeAscii, which keeps the document ASCII.
 */
#include "json/writer.h"

#include <charconv>
#include <stdexcept>

#include "text/encoding.h"

namespace dl::json {

namespace {

void AppendUnitEscape(unsigned unit, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// Returns the letter of the short escape of BS, TAB, LF, FF, CR and backslash, or 0.
char ShortEscape(unsigned unit) {
  static constexpr std::string_view kUnits = "\b\t\n\f\r\\";
  static constexpr std::string_view kLetters = "btnfr\\";
  // The range test comes first because narrowing to char would fold larger units onto ASCII:
  // 0x010A would become 0x0A and pass for a line feed. The index found serves both strings, so
  // their order must match.
  const std::size_t which =
      unit < 0x80 ? kUnits.find(static_cast<char>(unit)) : std::string_view::npos;
  return which == std::string_view::npos ? '\0' : kLetters[which];
}

// Both escapers share everything below 0x80 except the quotation mark and & ' + < >.
// Returns true when it wrote the unit.
bool AppendAsciiUnit(unsigned unit, std::string& out) {
  if (unit >= 0x80) return false;
  if (const char letter = ShortEscape(unit)) {
    out += '\\';
    out += letter;
  } else if (unit < 0x20 || unit == 0x7F) {
    AppendUnitEscape(unit, out);
  } else {
    out += static_cast<char>(unit);
  }
  return true;
}

// Needs cp >= 0x80, as there is no one-byte branch. The branches write all but the last byte,
// which has the same form for every length: 0x20AC gives E2 82, then AC.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The cast keeps the result within 0 to 0xFFFF even where wchar_t is signed or wider.
unsigned UnitAt(std::wstring_view text, std::size_t i) { return static_cast<char16_t>(text[i]); }

// A high surrogate that ends the text is no pair; the length test must precede the read of the
// next unit.
bool IsPairAt(std::wstring_view text, std::size_t i) {
  return text::IsHighSurrogate(UnitAt(text, i)) && i + 1 < text.size() &&
         text::IsLowSurrogate(UnitAt(text, i + 1));
}

}  // namespace

void EscapeAscii(std::wstring_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = UnitAt(text, i);
    // Escaped so that the text can stand inside HTML or a command line as it is.
    static constexpr std::string_view kAlwaysEscaped = "\"&'+<>";
    if (unit < 0x80 && kAlwaysEscaped.find(static_cast<char>(unit)) != std::string_view::npos) {
      AppendUnitEscape(unit, out);
      continue;
    }
    // Everything else outside ASCII, surrogates of pairs included, is one \uXXXX
    // per code unit.
    if (!AppendAsciiUnit(unit, out)) AppendUnitEscape(unit, out);
  }
}

void EscapeUtf8(std::wstring_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned unit = UnitAt(text, i);
    if (unit == '"') {
      out += "\\\"";
      continue;
    }
    if (AppendAsciiUnit(unit, out)) continue;
    if (IsPairAt(text, i)) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is then skipped, or the
      // next round would escape it as unpaired.
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (UnitAt(text, i + 1) - 0xDC00), out);
      ++i;
    } else if (text::IsHighSurrogate(unit) || text::IsLowSurrogate(unit)) {
      AppendUnitEscape(unit, out);  // has no UTF-8 form
    } else {
      AppendUtf8(unit, out);
    }
  }
}

void Writer::Indent(std::size_t depth) {
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

// The root gets neither comma nor line break. For the rest, the stack depth is the indentation
// level, so callers push a new container only after this call.
void Writer::BeginElement() {
  if (open_.empty()) return;
  OpenContainer& container = open_.back();
  if (!container.isEmpty) out_ += ',';
  container.isEmpty = false;
  Indent(open_.size());
}

void Writer::BeginMember(std::wstring_view key) {
  if (open_.empty() || !open_.back().isObject) {
    throw std::logic_error("json::Writer: a member needs an open object");
  }
  BeginElement();
  out_ += '"';
  EscapeAscii(key, out_);
  out_ += "\": ";
}

void Writer::BeginObject() {
  // With nothing open, text in out_ means a root was already written, so a second one is refused
  // until Finish empties the buffer.
  if (open_.empty() ? !out_.empty() : open_.back().isObject) {
    throw std::logic_error("json::Writer: an object must be the root or an array element");
  }
  BeginElement();
  out_ += '{';
  open_.push_back({true, true});
}

void Writer::BeginArray(std::wstring_view key) {
  BeginMember(key);
  out_ += '[';
  open_.push_back({false, true});
}

void Writer::WriteString(std::wstring_view key, std::wstring_view text) {
  BeginMember(key);
  out_ += '"';
  EscapeAscii(text, out_);
  out_ += '"';
}

void Writer::WriteInteger(std::wstring_view key, std::int64_t value) {
  BeginMember(key);
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room. to_chars adds no terminator, hence the append by range.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void Writer::WriteBoolean(std::wstring_view key, bool value) {
  BeginMember(key);
  out_ += value ? "true" : "false";
}

void Writer::Close(bool isObject) {
  if (open_.empty() || open_.back().isObject != isObject) {
    throw std::logic_error("json::Writer: close does not match the open container");
  }
  // Read before the pop discards it. An empty container closes on its own line as [] or {};
  // otherwise the bracket is indented at the depth left after the pop, level with the line that
  // opened it.
  const bool hadElements = !open_.back().isEmpty;
  open_.pop_back();
  if (hadElements) Indent(open_.size());
  out_ += isObject ? '}' : ']';
}

void Writer::EndArray() { Close(false); }

void Writer::EndObject() { Close(true); }

std::string Writer::Finish() {
  if (out_.empty() || !open_.empty()) {
    throw std::logic_error("json::Writer: the document is not complete");
  }
  std::string document = std::move(out_);
  // A moved-from string has unspecified content, and BeginObject accepts a new root only when out_
  // is empty.
  out_.clear();
  return document;
}

}  // namespace dl::json
