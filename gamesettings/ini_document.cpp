/*
 * Holds an INI file as a list of raw text lines and edits single lines, so comments, order and
 * unknown entries survive a load and save. ParseIni picks the encoding from the byte order mark,
 * decodes and splits; SerializeIni joins the lines and puts the same mark back in front.
 * FindKeyLines is the one search that reading and writing share, and sections and keys are worked
 * out from the lines on every call, with no index to keep up to date.
 */
#include "gamesettings/ini_document.h"

#include <cstdint>
#include <stdexcept>

#include "text/case.h"
#include "text/encoding.h"
#include "text/strings.h"

namespace dl::gamesettings {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// Lines starting with one of these are comments or the engine's array operations
// ("+Paths=...", "-Paths=...", ".Paths=...", "!Paths=ClearArray"); they are never
// key lines even when they hold a "=".
constexpr std::wstring_view kNonKeyStarts = L"+-.!;#";

// Trim without the copy: FindKeyLines looks at every line of the file per lookup.
std::wstring_view TrimmedView(std::wstring_view line) {
  // The result points into the caller's text, so it must not be used after that line is changed or
  // freed.
  std::size_t begin = 0, end = line.size();
  while (begin < end && text::IsSpace(line[begin])) ++begin;
  while (end > begin && text::IsSpace(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

bool IsBlank(std::wstring_view line) { return TrimmedView(line).empty(); }

// The opening bracket alone ends the previous section, even when the closing one is missing.
bool IsHeader(std::wstring_view trimmed) { return !trimmed.empty() && trimmed.front() == L'['; }

// The size test comes first and guarantees at least two characters for front and back. Section
// names must match in case, unlike key names: "[ScalabilityGroups]" has 19 characters, the 17 of
// the name plus 2.
bool IsHeaderOf(std::wstring_view trimmed, std::wstring_view section) {
  return trimmed.size() == section.size() + 2 && trimmed.front() == L'[' &&
         trimmed.back() == L']' && trimmed.substr(1, section.size()) == section;
}

// Returns the key name of a trimmed line inside a section, or nothing when the
// line is not a key line.
std::optional<std::wstring_view> KeyName(std::wstring_view trimmed) {
  if (trimmed.empty() || kNonKeyStarts.find(trimmed.front()) != std::wstring_view::npos) {
    return std::nullopt;
  }
  // The first "=" separates name and value, so "A=b=c" is the key A with the value "b=c".
  const std::size_t equals = trimmed.find(L'=');
  if (equals == std::wstring_view::npos || equals == 0) return std::nullopt;
  return TrimmedView(trimmed.substr(0, equals));
}

// Returns 0 for a byte that cannot start a longer sequence, such as a continuation byte 0x80 to
// 0xBF.
std::size_t Utf8SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

// The game and text editors sometimes leave stray bytes in these files; one bad
// byte must not cost the whole file, so each bad byte becomes one U+FFFD.
std::wstring DecodeUtf8Leniently(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<wchar_t>(byte));
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(byte);
    // The remaining length is checked first, because substr would quietly return a shorter piece
    // at the end of the text.
    if (length != 0 && bytes.size() - i >= length &&
        text::AppendUtf8AsUtf16(bytes.substr(i, length), out)) {
      i += length;
    } else {
      // Only one byte is skipped, so good text after a bad byte is kept: E2 41 at the end of the
      // file becomes U+FFFD and "A".
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::wstring out;
  out.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<std::uint8_t>(bytes[i]);
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    // Surrogates are copied as they come, without checking for pairs.
    out.push_back(static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  // An odd last byte is half a unit and becomes one U+FFFD.
  if (i < bytes.size()) out.push_back(kReplacement);
  return out;
}

std::string EncodeUtf16(std::wstring_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const wchar_t unit : text) {
    const auto value = static_cast<std::uint16_t>(unit);
    const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  // substr stops at the end of the text, so input shorter than the prefix simply compares unequal.
  return bytes.substr(0, prefix.size()) == prefix;
}

void ValidateSetArguments(std::wstring_view section, std::wstring_view key,
                          std::wstring_view value) {
  // A key with white space at either end would be written as a line whose trimmed
  // name never matches it again, so every later set would add one more line.
  if (key.empty() || key.find_first_of(L"=[]\r\n") != std::wstring_view::npos ||
      kNonKeyStarts.find(key.front()) != std::wstring_view::npos ||
      TrimmedView(key).size() != key.size()) {
    throw std::invalid_argument("invalid ini key");
  }
  if (value.find_first_of(L"\r\n") != std::wstring_view::npos) {
    throw std::invalid_argument("an ini value must be one line");
  }
  // A line break in a section name would write extra lines into the file.
  if (section.find_first_of(L"\r\n") != std::wstring_view::npos) {
    throw std::invalid_argument("invalid ini section");
  }
}

// Closes the gaps in one pass, which needs the indexes in ascending order without duplicates, as
// FindKeyLines delivers them. Removing 1 and 2 from a, b, c, d moves d to index 1 and cuts the
// list to two lines.
void RemoveLines(std::vector<std::wstring>& lines, const std::vector<std::size_t>& sortedIndexes) {
  std::size_t next = 0, kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (next < sortedIndexes.size() && sortedIndexes[next] == i) {
      ++next;
      continue;
    }
    // The test avoids moving a string onto itself, which could lose its text.
    if (kept != i) lines[kept] = std::move(lines[i]);
    ++kept;
  }
  lines.resize(kept);
}

// Returns where a new key of the section whose first header is at index header
// goes: right after the section's last non-blank line.
std::size_t InsertionPoint(const std::vector<std::wstring>& lines, std::size_t header) {
  // With a header at 0, a key at 1, a blank line at 2 and the next header at 3, the scan stops at
  // 3 and steps back to 2, so the blank line still separates the sections. A section without keys
  // gives the line after its header.
  std::size_t end = header + 1;
  while (end < lines.size() && !IsHeader(TrimmedView(lines[end]))) ++end;
  while (end > header + 1 && IsBlank(lines[end - 1])) --end;
  return end;
}

}  // namespace

IniDocument ParseIni(std::string_view bytes) {
  IniDocument document;
  std::wstring text;
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    document.prefix = bytes.substr(0, 3);
    text = DecodeUtf8Leniently(bytes.substr(3));
  } else if (StartsWith(bytes, "\xFF\xFE")) {
    document.encoding = IniEncoding::Utf16Le;
    document.prefix = bytes.substr(0, 2);
    text = DecodeUtf16(bytes.substr(2), false);
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    document.encoding = IniEncoding::Utf16Be;
    document.prefix = bytes.substr(0, 2);
    text = DecodeUtf16(bytes.substr(2), true);
  } else {
    text = DecodeUtf8Leniently(bytes);
  }

  // One CR LF anywhere decides for the whole file, so a file with mixed line endings is saved with
  // CR LF throughout. Without a line break the document keeps its initial ending.
  if (text.find(L"\r\n") != std::wstring::npos) {
    document.lineEnding = L"\r\n";
  } else if (text.find(L'\n') != std::wstring::npos) {
    document.lineEnding = L"\n";
  }

  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find(L'\n', start);
    const std::size_t end = feed == std::wstring::npos ? text.size() : feed;
    // A final line break ends the last line and does not start another: "a\n" gives one line.
    // Empty text still gives one empty line, because start is 0 there.
    if (feed == std::wstring::npos && start == text.size() && start != 0) break;
    std::wstring_view piece = std::wstring_view(text).substr(start, end - start);
    if (!piece.empty() && piece.back() == L'\r') piece.remove_suffix(1);
    document.lines.emplace_back(piece);
    if (feed == std::wstring::npos) break;
    start = feed + 1;
  }
  return document;
}

std::string SerializeIni(const IniDocument& document) {
  std::wstring text;
  std::size_t size = 0;
  // The last line gets an ending too, so a file that lacked the final line break gains one when
  // saved.
  for (const std::wstring& line : document.lines) size += line.size() + document.lineEnding.size();
  text.reserve(size);
  for (const std::wstring& line : document.lines) {
    text += line;
    text += document.lineEnding;
  }
  std::string bytes = document.prefix;
  switch (document.encoding) {
    case IniEncoding::Utf16Le:
      return bytes + EncodeUtf16(text, false);
    case IniEncoding::Utf16Be:
      return bytes + EncodeUtf16(text, true);
    case IniEncoding::Utf8:
      break;
  }
  return bytes + text::Utf16ToUtf8(text);
}

// Lines before the first header belong to no section, and a section whose header appears twice is
// searched in both places. The indexes come out ascending.
std::vector<std::size_t> FindKeyLines(const IniDocument& document, std::wstring_view section,
                                      std::wstring_view key) {
  std::vector<std::size_t> found;
  bool inSection = false;
  for (std::size_t i = 0; i < document.lines.size(); ++i) {
    const std::wstring_view trimmed = TrimmedView(document.lines[i]);
    if (IsHeader(trimmed)) {
      inSection = IsHeaderOf(trimmed, section);
      continue;
    }
    if (!inSection) continue;
    const std::optional<std::wstring_view> name = KeyName(trimmed);
    if (name && text::EqualsIgnoreCase(*name, key)) found.push_back(i);
  }
  return found;
}

std::optional<std::wstring> GetIniValue(const IniDocument& document, std::wstring_view section,
                                        std::wstring_view key) {
  const std::vector<std::size_t> found = FindKeyLines(document, section, key);
  if (found.empty()) return std::nullopt;
  // The first of several matching lines supplies the value. The "=" is sure to be there, since
  // KeyName accepts no line without it; quotes stay part of the value, and "Key=" gives an empty
  // string rather than nothing.
  const std::wstring_view trimmed = TrimmedView(document.lines[found.front()]);
  return std::wstring(TrimmedView(trimmed.substr(trimmed.find(L'=') + 1)));
}

bool SetIniValue(IniDocument& document, std::wstring_view section, std::wstring_view key,
                 std::wstring_view value) {
  ValidateSetArguments(section, key, value);
  std::wstring line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append(1, L'=').append(value);

  std::vector<std::wstring>& lines = document.lines;
  const std::vector<std::size_t> found = FindKeyLines(document, section, key);
  if (!found.empty()) {
    // Must be worked out before line is moved away. The whole text is compared, so "Key = 1"
    // counts as changed against "Key=1", and so does a duplicate line that is about to be removed.
    const bool changed = found.size() != 1 || lines[found.front()] != line;
    lines[found.front()] = std::move(line);
    RemoveLines(lines, std::vector<std::size_t>(found.begin() + 1, found.end()));
    return changed;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The key was not found, so it goes into the first section of that name.
    if (IsHeaderOf(TrimmedView(lines[i]), section)) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(InsertionPoint(lines, i)),
                   std::move(line));
      return true;
    }
  }

  std::wstring header;
  header.reserve(section.size() + 2);
  header.append(1, L'[').append(section).append(1, L']');
  // Build the new tail first so an allocation failure leaves the document as it was.
  std::vector<std::wstring> tail;
  // Puts a blank line before the new section unless the document already ends with one.
  if (!lines.empty() && !IsBlank(lines.back())) tail.emplace_back();
  tail.push_back(std::move(header));
  tail.push_back(std::move(line));
  lines.insert(lines.end(), std::make_move_iterator(tail.begin()),
               std::make_move_iterator(tail.end()));
  return true;
}

}  // namespace dl::gamesettings
