/*
 * Pins down how announcement text becomes what a reader sees: stripping chat markup, splitting
 * into headings, paragraphs and list items, cutting a summary and writing out a date. Each of
 * these four steps has a table of named inputs and expected results, and separate tests add long
 * runs and cuts at awkward places. Results are mostly converted to UTF-8 before they are compared,
 * and block lists are first flattened into one string. The tables fix the exact rules for blanks,
 * markers and limits, so a changed rule shows up as a failing row.
 */
#include "news/news_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/encoding.h"

namespace dl::news {
namespace {

// Used on both sides of a comparison, so that a failure prints as text and wide results can be
// checked against plain literals, as the date and long-paragraph tests do.
std::string Narrow(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// ---------------------------------------------------------------------------
// StripMarkup: announcement texts as they come out of a chat channel
// ---------------------------------------------------------------------------

TEST(StripMarkupTest, AnnouncementTexts) {
  // Markers are taken from the left, three asterisks before two. Four in a row therefore lose
  // three as one unit and keep the last as a single, while five vanish as three and two. No
  // matching partner is needed for a marker to go. Single asterisks, underscores, tildes and bars
  // stay, because they also occur in plain text such as sums and names.
  struct Case {
    const char* name;
    // A quote marker counts only at the start of a line, after optional blanks and tabs, and takes
    // at most one blank with it. One or three signs form a marker, so two signs are one marker
    // plus a sign of text, and four are the multi-line marker plus a sign.
    std::wstring text;
    // A removed tag takes the following blank along only when a blank already stands before it, so
    // a tag between two words leaves one blank and a tag starting a line leaves its own. The blank
    // of a quote marker does not count as standing before. At the end of the text the blank before
    // the tag goes too, but before a line feed it stays. Names of 2 to 32 characters and ids of 5
    // to 25 make a tag; one fewer or one more leaves it as text.
    std::wstring expected;
  } cases[] = {
      // Emphasis
      {"bold", L"**Patch 1.2** is live", L"Patch 1.2 is live"},
      {"strike-through", L"~~Tuesday~~ Wednesday", L"Tuesday Wednesday"},
      {"underline", L"__Read this__", L"Read this"},
      {"spoiler", L"The boss is ||a dragon||.", L"The boss is a dragon."},
      {"bold italic as one unit", L"***Huge*** news", L"Huge news"},
      {"single markers stay", L"5 * 3 = 15, a_b, ~2 h, a | b", L"5 * 3 = 15, a_b, ~2 h, a | b"},
      {"nested markers", L"**bold ~~struck __under__~~**", L"bold struck under"},
      {"bold italic wrapped in underline", L"__***x***__", L"x"},
      {"five asterisks", L"*****", L""},
      {"four asterisks: three as one unit, one stays", L"a****b", L"a*b"},
      {"italic asterisk stays", L"*italic*", L"*italic*"},
      {"bold around italic", L"***a* b**", L"a* b"},
      {"code spans", L"Type `/who` or ```/help```", L"Type /who or /help"},
      // Block quotes
      {"quote marker and its blank", L"> Quoted line", L"Quoted line"},
      {"multi-line quote marker", L">>> Whole block\nsecond line", L"Whole block\nsecond line"},
      {"quote marker without blank", L">Tight", L"Tight"},
      {"only one blank after the marker", L">  two blanks", L" two blanks"},
      {"indented quote keeps the indent", L"  \t> indented", L"  \tindented"},
      {"quote on every line", L"> first\n> second\n\n> third", L"first\nsecond\n\nthird"},
      {"a second marker is text", L"> > nested quote", L"> nested quote"},
      {"two markers are one marker and text", L">> x", L"> x"},
      {"four markers", L">>>> x", L"> x"},
      {"marker inside a line stays", L"a > b and 3 >>> 2", L"a > b and 3 >>> 2"},
      {"marker after text on the line stays", L"x\ny > z", L"x\ny > z"},
      {"quote marker then bold", L"> **Note:** servers restart", L"Note: servers restart"},
      // Custom emoji and mention tags
      {"tag between blanks leaves one blank", L"Hello <:wave:123456789012345678> world",
       L"Hello world"},
      {"animated tag", L"GG <a:party_blob:98765432101234567> all", L"GG all"},
      {"tag at the end after a blank", L"See you there <:smile:123456789012345678>",
       L"See you there"},
      {"tag at the end without a blank", L"Bye<:smile:123456789012345678>", L"Bye"},
      {"tag at a line end keeps the line feed", L"Top <:fire:12345>\nNext", L"Top \nNext"},
      {"tag starting a line", L"<:fire:12345> Hot fix", L" Hot fix"},
      {"tag glued to words", L"x<:ab:12345>y", L"xy"},
      {"two tags in a row", L"a <:ab:12345> <:cd:67890> b", L"a b"},
      {"tags at both line ends",
       L"<:ab:12345> Maintenance tonight <:cd:67890>\nBack at 8 <:ef:11111>",
       L" Maintenance tonight \nBack at 8"},
      {"only one following blank is dropped", L"a <:ab:12345>  b", L"a  b"},
      {"tag after a quote marker", L"> <:ab:12345> quoted", L" quoted"},
      {"shortest name and id", L"<:ab:12345>", L""},
      {"longest name and id", L"<:" + std::wstring(32, L'n') + L":" + std::wstring(25, L'9') + L">",
       L""},
      {"name too short", L"<:a:12345>", L"<:a:12345>"},
      {"name too long", L"<:" + std::wstring(33, L'n') + L":12345>",
       L"<:" + std::wstring(33, L'n') + L":12345>"},
      {"id too short", L"<:ab:1234>", L"<:ab:1234>"},
      {"id too long", L"<:ab:" + std::wstring(26, L'1') + L">",
       L"<:ab:" + std::wstring(26, L'1') + L">"},
      {"name with a dash", L"<:a-b:12345>", L"<:a-b:12345>"},
      {"unclosed tag", L"<:ab:12345", L"<:ab:12345"},
      {"user mention form is text", L"<@123456789>", L"<@123456789>"},
      {"angle brackets in text", L"a <b> c < d", L"a <b> c < d"},
      {"tag name keeps its underscores", L"<:__:12345>x", L"x"},
      // Everything else
      {"emoji characters stay", L"\xD83C\xDF89 **Event** \xD83C\xDF89",
       L"\xD83C\xDF89 Event \xD83C\xDF89"},
      {"carriage returns are copied", L"a\r\nb", L"a\r\nb"},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Narrow(StripMarkup(c.text)), Narrow(c.expected));
  }
}

TEST(StripMarkupTest, LongRunsOfMarkers) {
  std::wstring openings;
  // None of these openings is ever closed, so all 200000 units must come back untouched. Searching
  // to the end for a closing bracket from each opening would take about 10 billion steps.
  for (int i = 0; i < 100000; ++i) openings += L"<:";
  EXPECT_EQ(StripMarkup(openings), openings);
  // 200002 is 66667 times 3 plus 1.
  EXPECT_EQ(StripMarkup(std::wstring(200002, L'*')), L"*");  // units of three, one left
  // Tildes go in pairs: 100000 pairs and one left over.
  EXPECT_EQ(StripMarkup(std::wstring(200001, L'~')), L"~");
}

// ---------------------------------------------------------------------------
// SplitBlocks
// ---------------------------------------------------------------------------

NewsBlock Heading(std::wstring text) { return {NewsBlockKind::Heading, std::move(text), {}}; }
// Only list items carry a marker, so paragraphs and headings leave it empty.
NewsBlock Paragraph(std::wstring text) { return {NewsBlockKind::Paragraph, std::move(text), {}}; }
// Takes the marker first, as it is read in the text, although the block itself stores the text
// before the marker. Both are wide strings, so swapping them would still compile.
NewsBlock Item(std::wstring marker, std::wstring text) {
  return {NewsBlockKind::ListItem, std::move(text), std::move(marker)};
}

// Flattens the kind, marker and text of each block into one string, so a single comparison covers
// the number, order and content of the blocks, and a failure shows the whole list. The kind
// appears as its enum number, and the quotes keep an empty marker visible.
std::string Describe(const std::vector<NewsBlock>& blocks) {
  std::string out;
  for (const NewsBlock& block : blocks) {
    out += "[" + std::to_string(static_cast<int>(block.kind)) + " '" + Narrow(block.marker) +
           "' '" + Narrow(block.text) + "']";
  }
  return out;
}

TEST(SplitBlocksTest, Blocks) {
  // Dash, star, bullet and en dash all come out as this one marker, while numbered items keep
  // theirs as written.
  const std::wstring bullet = L"\x2022";
  // A paragraph becomes a heading when another block follows, it has at most 70 units after its
  // lines are joined, and it does not end in one of the closing marks. In the row with lone
  // markers the dash is thus a heading, "1." stays a paragraph because of its full stop, and "1)"
  // because it is last.
  struct Case {
    const char* name;
    // An item needs its marker at the start of the line, then a blank and some text; a tab does
    // not do. Numbers have one to three digits, so a sentence opening with a year stays a
    // paragraph.
    std::wstring text;
    // An item covers just its own line: the line after it starts a new paragraph instead of
    // continuing the item. Lines without a marker are trimmed and joined until a blank line or an
    // item comes.
    std::vector<NewsBlock> expected;
  } cases[] = {
      // Paragraphs
      {"empty text", L"", {}},
      {"blank lines only", L"\n \n\t\n", {}},
      {"one paragraph", L"Servers are back.", {Paragraph(L"Servers are back.")}},
      {"lines joined by single blanks",
       L"  first line  \nsecond\t\n third",
       {Paragraph(L"first line second third")}},
      {"blank line separates", L"One.\n\nTwo.", {Paragraph(L"One."), Paragraph(L"Two.")}},
      {"CR LF line ends", L"One.\r\n\r\nTwo.\r\n", {Paragraph(L"One."), Paragraph(L"Two.")}},
      // Headings
      {"short unpunctuated line before a paragraph",
       L"Patch notes\n\nWe fixed things.",
       {Heading(L"Patch notes"), Paragraph(L"We fixed things.")}},
      {"the last block is never a heading",
       L"Fixed things.\n\nPatch notes",
       {Paragraph(L"Fixed things."), Paragraph(L"Patch notes")}},
      {"heading before a list",
       L"Changes\n- faster loading",
       {Heading(L"Changes"), Item(bullet, L"faster loading")}},
      {"a colon keeps a paragraph",
       L"Changes:\n- faster loading",
       {Paragraph(L"Changes:"), Item(bullet, L"faster loading")}},
      {"every closing mark keeps a paragraph",
       L"a.\n\nb!\n\nc?\n\nd:\n\ne;\n\nf,\n\ng\x2026\n\nend",
       {Paragraph(L"a."), Paragraph(L"b!"), Paragraph(L"c?"), Paragraph(L"d:"), Paragraph(L"e;"),
        Paragraph(L"f,"), Paragraph(L"g\x2026"), Paragraph(L"end")}},
      {"70 units is a heading",
       std::wstring(70, L'h') + L"\n\nBody.",
       {Heading(std::wstring(70, L'h')), Paragraph(L"Body.")}},
      {"71 units is not",
       std::wstring(71, L'h') + L"\n\nBody.",
       {Paragraph(std::wstring(71, L'h')), Paragraph(L"Body.")}},
      {"joined lines count together",
       L"Short\nlines\n\nBody.",
       {Heading(L"Short lines"), Paragraph(L"Body.")}},
      // List items
      {"every bullet kind",
       L"- dash\n* star\n\x2022 bullet\n\x2013 en dash",
       {Item(bullet, L"dash"), Item(bullet, L"star"), Item(bullet, L"bullet"),
        Item(bullet, L"en dash")}},
      {"numbered items",
       L"1. one\n22) two\n333. three",
       {Item(L"1.", L"one"), Item(L"22)", L"two"), Item(L"333.", L"three")}},
      {"four digits are no number", L"2026. was a year", {Paragraph(L"2026. was a year")}},
      {"item text is trimmed", L"-   spaced out  ", {Item(bullet, L"spaced out")}},
      {"marker without blank", L"-dash\n1.one", {Paragraph(L"-dash 1.one")}},
      {"marker alone", L"-\n\n1.\n\n1)", {Heading(L"-"), Paragraph(L"1."), Paragraph(L"1)")}},
      {"tab after the marker", L"-\tdash", {Paragraph(L"-\tdash")}},
      {"item ends the paragraph",
       L"Intro line\n- item\nafter.",
       {Heading(L"Intro line"), Item(bullet, L"item"), Paragraph(L"after.")}},
      {"numbered after text",
       L"Steps.\n1) open\n2) play",
       {Paragraph(L"Steps."), Item(L"1)", L"open"), Item(L"2)", L"play")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(SplitBlocks(c.text)), Describe(c.expected));
  }
}

// ---------------------------------------------------------------------------
// Summarize
// ---------------------------------------------------------------------------

// Returns count words of the given length, each "wwww" separated by blanks.
std::wstring Words(int count, int length) {
  std::wstring text;
  for (int i = 0; i < count; ++i) {
    // The blank goes before each word but the first, so none trails and the length is count *
    // (length + 1) - 1: Words(35, 4) has 174 units.
    if (i > 0) text += L' ';
    text += std::wstring(length, L'w');
  }
  return text;
}

TEST(SummarizeTest, Summaries) {
  const std::wstring ellipsis = L"\x2026";
  // The summary comes from the first block that is not a heading, which may be a list item. Text
  // within the limit is returned whole; longer text is cut, stripped of blanks and punctuation at
  // its end, and closed with an ellipsis.
  struct Case {
    const char* name;
    // The literal with the wide blanks is split in two because c is a hex digit and would
    // otherwise be read as part of the escape before it.
    std::wstring text;
    // Counts UTF-16 units including the ellipsis, so a cut text keeps at most 169 units for a
    // limit of 170.
    std::size_t limit;
    // The cut falls back to the last blank among the kept units, unless that lies before the
    // middle of the limit. With 170, a blank at index 85 cuts, but one at index 80 is ignored and
    // the long word is split: 80 + 1 + 88 units and the ellipsis. Words(35, 4) keeps 34 whole
    // words in 169 units, yet the last blank inside them is the one before word 34, so 33 words
    // remain.
    std::wstring expected;
  } cases[] = {
      {"empty", L"", 170, L""},
      {"short paragraph", L"Servers are back.", 170, L"Servers are back."},
      {"heading skipped", L"Patch notes\n\nWe fixed the login queue.", 170,
       L"We fixed the login queue."},
      {"list item counts", L"What changed\n- faster loading\n- fewer crashes", 170,
       L"faster loading"},
      {"white space collapsed",
       L"a \t b\x3000\x3000"
       L"c",
       170, L"a b c"},
      {"lines joined", L"first\nsecond.", 170, L"first second."},
      {"exactly the limit", std::wstring(170, L'x'), 170, std::wstring(170, L'x')},
      {"one over the limit without blanks", std::wstring(171, L'x'), 170,
       std::wstring(169, L'x') + ellipsis},
      // 34 words of 4 letters: 169 units; one more word passes the limit.
      {"cut at the last blank", Words(35, 4), 170, Words(33, 4) + ellipsis},
      {"blank before the middle is ignored",
       std::wstring(80, L'a') + L" " + std::wstring(100, L'b'), 170,
       std::wstring(80, L'a') + L" " + std::wstring(88, L'b') + ellipsis},
      {"blank at the middle cuts", std::wstring(85, L'a') + L" " + std::wstring(100, L'b'), 170,
       std::wstring(85, L'a') + ellipsis},
      {"comma before the cut is removed", std::wstring(160, L'a') + L", " + std::wstring(20, L'b'),
       170, std::wstring(160, L'a') + ellipsis},
      {"punctuation and blanks before the cut",
       std::wstring(160, L'a') + L" , . " + std::wstring(20, L'b'), 170,
       std::wstring(160, L'a') + ellipsis},
      {"small limit", L"abc def ghi", 5, L"abc" + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Narrow(Summarize(c.text, c.limit)), Narrow(c.expected));
  }
}

TEST(SummarizeTest, NeverEndsWithPunctuationBeforeTheEllipsis) {
  // Sentences whose ends fall right at the cut, in every phase.
  const std::wstring marks = L".,;:!?\x2026";
  // Each round of the loop below adds 9 units, so 12 starting offsets put the cut at every
  // position within the repeated pattern.
  for (int phase = 0; phase < 12; ++phase) {
    for (wchar_t mark : marks) {
      std::wstring text(phase, L'p');
      while (text.size() < 400) {
        text += L" word";
        text += mark;
        text += L" ,.";
      }
      // The first 40 units hold the leading letters and the first mark, which is enough to tell
      // which phase and mark failed.
      SCOPED_TRACE(Narrow(text.substr(0, 40)));
      const std::wstring summary = Summarize(text, kSummaryLimit);
      ASSERT_LE(summary.size(), kSummaryLimit);
      ASSERT_EQ(summary.back(), L'\x2026');
      const wchar_t before = summary[summary.size() - 2];
      // The set holds the ellipsis and the blank as well, so a doubled ellipsis or a blank left at
      // the cut also fails.
      EXPECT_EQ(std::wstring(L".,;:!?\x2026 ").find(before), std::wstring::npos);
    }
  }
}

TEST(SummarizeTest, CutsAtAWordBoundaryOfTheLongFirstParagraph) {
  // The first paragraph is too long for a heading, so it is the one summarized and the second
  // plays no part. The blank after "for the" is unit 164, and a cut inside "issues", units 165 to
  // 170, falls back to it.
  const std::wstring text =
      L"The autumn update brings the harbour district, three new quests, a reworked crafting "
      L"bench, faster matchmaking for groups of four, and a long list of fixes for the issues "
      L"you reported since the last patch.\n\nSecond paragraph.";
  const std::wstring summary = Summarize(text, kSummaryLimit);
  EXPECT_EQ(
      Narrow(summary),
      "The autumn update brings the harbour district, three new quests, a reworked crafting "
      "bench, faster matchmaking for groups of four, and a long list of fixes for the\xE2\x80\xA6");
}

TEST(SummarizeTest, KeepsSurrogatePairsWhole) {
  // 168 letters, then an emoji whose high half would be the 169th unit.
  const std::wstring text = std::wstring(168, L'x') + L"\xD83D\xDE00\xD83D\xDE00";
  // Keeping 169 units would leave the high half of the first emoji without its low half, so that
  // unit is given up too and the summary ends one unit short of the limit.
  const std::wstring summary = Summarize(text, kSummaryLimit);
  EXPECT_EQ(summary, std::wstring(168, L'x') + L"\x2026");
  EXPECT_FALSE(text::HasLoneSurrogate(summary));
}

// ---------------------------------------------------------------------------
// FormatNewsDate
// ---------------------------------------------------------------------------

TEST(FormatNewsDateTest, Labels) {
  // The day is written without a leading zero, while the year is padded to four digits, so year 33
  // reads 0033.
  struct Case {
    NewsDate date;
    const char* expected;
  } cases[] = {
      {{2026, 3, 5}, "5 March 2026"},       {{2028, 2, 29}, "29 February 2028"},
      {{2026, 1, 31}, "31 January 2026"},   {{2026, 12, 1}, "1 December 2026"},
      {{33, 6, 10}, "10 June 0033"},        {{1, 7, 4}, "4 July 0001"},
      {{9999, 11, 30}, "30 November 9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Narrow(FormatNewsDate(c.date)), c.expected);
  }
}

}  // namespace
}  // namespace dl::news
