/*
 * Prepares news text for display: strips chat-style markup, splits text into headings, paragraphs
 * and list items, cuts summaries and writes dates in words. StripMarkup has to run first, because
 * SplitBlocks removes no markup except list markers. Summarize builds on SplitBlocks, so a change
 * to the block rules also changes the summaries.
 */
#include "news/news_text.h"

#include <optional>

#include "text/encoding.h"
#include "text/strings.h"

namespace dl::news {

namespace {

constexpr wchar_t kBullet = L'\x2022';
constexpr wchar_t kEnDash = L'\x2013';
constexpr wchar_t kEllipsis = L'\x2026';

// A short paragraph ending in one of these reads as a sentence, not as a heading; a
// summary must not end in one right before the ellipsis.
constexpr std::wstring_view kClosingPunctuation = L".!?:;,\x2026";

constexpr std::size_t kMaxHeadingLength = 70;

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsTagNameChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || IsAsciiDigit(c) || c == L'_';
}

bool IsEmphasisMarker(wchar_t c) { return c == L'*' || c == L'_' || c == L'~' || c == L'|'; }

bool EndsWithClosingPunctuation(std::wstring_view text) {
  return !text.empty() && kClosingPunctuation.find(text.back()) != std::wstring_view::npos;
}

// Returns the length of the custom emoji or mention tag that starts at pos
// ("<:name:123456789>" or "<a:name:123456789>"), or 0 when none starts there.
std::size_t TagLengthAt(std::wstring_view text, std::size_t pos) {
  // Walks the parts in order and gives up at the first mismatch. "<:ok:12345>" has a name of 2 and
  // 5 digits, and returns 11.
  std::size_t i = pos;
  if (i >= text.size() || text[i] != L'<') return 0;
  ++i;
  if (i < text.size() && text[i] == L'a') ++i;
  if (i >= text.size() || text[i] != L':') return 0;
  ++i;
  const std::size_t nameStart = i;
  while (i < text.size() && i - nameStart <= 32 && IsTagNameChar(text[i])) ++i;
  // The scan may run one character past the limit, so a name that is too long shows as 33 and is
  // refused.
  const std::size_t nameLength = i - nameStart;
  if (nameLength < 2 || nameLength > 32) return 0;
  if (i >= text.size() || text[i] != L':') return 0;
  ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && i - digitsStart <= 25 && IsAsciiDigit(text[i])) ++i;
  const std::size_t digitCount = i - digitsStart;
  if (digitCount < 5 || digitCount > 25) return 0;
  if (i >= text.size() || text[i] != L'>') return 0;
  return i + 1 - pos;
}

// Reads "- text", "* text", bullet or en dash lists and "12. text" or "3) text".
std::optional<NewsBlock> ReadListItem(std::wstring_view line) {
  // The blank after the marker is required, so "-5 degrees" stays paragraph text.
  if (line.size() >= 3 &&
      (line[0] == L'-' || line[0] == L'*' || line[0] == kBullet || line[0] == kEnDash) &&
      line[1] == L' ') {
    std::wstring itemText = text::Trim(line.substr(2));
    if (itemText.empty()) return std::nullopt;
    return NewsBlock{NewsBlockKind::ListItem, std::move(itemText), std::wstring(1, kBullet)};
  }
  // Counting goes up to four so that longer numbers can be told apart: "2026. text" is refused,
  // while "12. text" gives the marker "12.".
  std::size_t digits = 0;
  while (digits < line.size() && digits < 4 && IsAsciiDigit(line[digits])) ++digits;
  if (digits < 1 || digits > 3) return std::nullopt;
  if (line.size() < digits + 2 || (line[digits] != L'.' && line[digits] != L')') ||
      line[digits + 1] != L' ') {
    return std::nullopt;
  }
  std::wstring itemText = text::Trim(line.substr(digits + 2));
  if (itemText.empty()) return std::nullopt;
  return NewsBlock{NewsBlockKind::ListItem, std::move(itemText),
                   std::wstring(line.substr(0, digits + 1))};
}

std::wstring CollapseWhiteSpace(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (wchar_t c : text) {
    if (text::IsSpace(c)) {
      // A blank is owed only after some text and written only before more text, so neither end
      // gets one: " a  b " becomes "a b".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(L' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

// Strips closing punctuation and white space from the end until neither is left,
// so that "word ,." never leaves a comma in front of the ellipsis.
void TrimSummaryEnd(std::wstring& text) {
  while (!text.empty() && (EndsWithClosingPunctuation(text) || text::IsSpace(text.back()))) {
    text.pop_back();
  }
}

}  // namespace

std::wstring StripMarkup(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  // Holds until the first character of a line that is not a space or tab. Only there is ">" a
  // quote mark, so "a > b" keeps it.
  bool lineStart = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      out.push_back(c);
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart) {
      if (c == L' ' || c == L'\t') {
        out.push_back(c);
        ++i;
        continue;
      }
      lineStart = false;
      if (c == L'>') {
        // One mark is removed per line, as lineStart is already false: ">> text" becomes "> text".
        i += text.substr(i, 3) == L">>>" ? 3 : 1;
        if (i < text.size() && text[i] == L' ') ++i;
        continue;
      }
    }
    if (c == L'<') {
      if (const std::size_t tagLength = TagLengthAt(text, i); tagLength != 0) {
        i += tagLength;
        // The tag stood between two words: keep one blank of the two around it.
        if (!out.empty() && out.back() == L' ') {
          // "hi <:ok:12345> all" becomes "hi all" by skipping the blank after the tag. At the end
          // of the text the blank before it goes instead; before a line feed it stays.
          if (i == text.size()) {
            out.pop_back();
          } else if (text[i] == L' ') {
            ++i;
          }
        }
        continue;
      }
    }
    if (IsEmphasisMarker(c)) {
      // Taken as three at once; removing a pair first would leave the third asterisk in the text.
      if (c == L'*' && text.substr(i, 3) == L"***") {
        i += 3;
        continue;
      }
      // Only doubled markers are dropped. A single one is kept, so "snake_case", "2 * 3" and the
      // "* " of a list item survive.
      if (i + 1 < text.size() && text[i + 1] == c) {
        i += 2;
        continue;
      }
    } else if (c == L'`') {
      ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::vector<NewsBlock> SplitBlocks(std::wstring_view text) {
  std::vector<NewsBlock> blocks;
  std::wstring paragraph;
  const auto endParagraph = [&] {
    if (paragraph.empty()) return;
    blocks.push_back(NewsBlock{NewsBlockKind::Paragraph, std::move(paragraph), {}});
    // A moved-from string has an unspecified value, so it is cleared before the next paragraph is
    // collected.
    paragraph.clear();
  };
  for (const std::wstring& line : text::Split(text::NormalizeLineEnds(text), L'\n')) {
    const std::wstring trimmed = text::Trim(line);
    if (trimmed.empty()) {
      endParagraph();
    } else if (std::optional<NewsBlock> item = ReadListItem(trimmed)) {
      // Ends the paragraph above the item. An unmarked line after the item starts a new paragraph
      // and does not continue the item.
      endParagraph();
      blocks.push_back(std::move(*item));
    } else {
      if (!paragraph.empty()) paragraph.push_back(L' ');
      paragraph += trimmed;
    }
  }
  endParagraph();

  // A second pass, because a heading needs a block after it. The last block is left out, so a body
  // of one short line stays a paragraph. Writing i + 1 avoids the wrap of size() - 1 when there
  // are no blocks.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    NewsBlock& block = blocks[i];
    if (block.kind == NewsBlockKind::Paragraph && block.text.size() <= kMaxHeadingLength &&
        !EndsWithClosingPunctuation(block.text)) {
      block.kind = NewsBlockKind::Heading;
    }
  }
  return blocks;
}

std::wstring Summarize(std::wstring_view text, std::size_t limit) {
  std::wstring summary;
  for (const NewsBlock& block : SplitBlocks(text)) {
    // The last block is never a heading, so text with at least one block finds a match here.
    if (block.kind != NewsBlockKind::Heading) {
      summary = CollapseWhiteSpace(block.text);
      break;
    }
  }
  if (summary.size() <= limit) return summary;

  // One unit is set aside for the ellipsis. With a limit of 0, text that is not empty still gives
  // the ellipsis alone.
  std::size_t keep = limit > 0 ? limit - 1 : 0;
  // Half of a surrogate pair would be drawn as a replacement box.
  if (keep > 0 && text::IsHighSurrogate(static_cast<unsigned>(summary[keep - 1]))) --keep;
  summary.resize(keep);
  const std::size_t lastBlank = summary.rfind(L' ');
  // Cuts at a word end only if that keeps about half the limit. With limit 10, "ab abcdefghij" is
  // first cut to "ab abcdef"; its blank at 2 is below 5, so the word stays cut.
  if (lastBlank != std::wstring::npos && lastBlank >= limit / 2) summary.resize(lastBlank);
  TrimSummaryEnd(summary);
  summary.push_back(kEllipsis);
  return summary;
}

std::wstring FormatNewsDate(const NewsDate& date) {
  static constexpr const wchar_t* kMonthNames[] = {
      L"January", L"February", L"March",     L"April",   L"May",      L"June",
      L"July",    L"August",   L"September", L"October", L"November", L"December"};
  // Widened to 64 bits before the sign is dropped, since negating the smallest 32-bit value would
  // overflow.
  std::wstring year = std::to_wstring(date.year < 0 ? -static_cast<std::int64_t>(date.year)
                                                    : static_cast<std::int64_t>(date.year));
  // Padding comes before the sign, so 7 gives "0007" and -7 gives "-0007".
  if (year.size() < 4) year.insert(0, 4 - year.size(), L'0');
  if (date.year < 0) year.insert(0, 1, L'-');
  // A month outside 1 to 12 would index outside the names, so it is written as a number.
  const std::wstring month = date.month >= 1 && date.month <= 12
                                 ? std::wstring(kMonthNames[date.month - 1])
                                 : std::to_wstring(date.month);
  return std::to_wstring(date.day) + L" " + month + L" " + year;
}

}  // namespace dl::news
