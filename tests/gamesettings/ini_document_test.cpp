/*
 * Checks the in-memory side of ini editing: ParseIni turns bytes into an IniDocument, FindKeyLines
 * and GetIniValue look into it, SetIniValue edits its lines and SerializeIni turns it back into
 * bytes. The document carries its encoding, prefix and line ending beside the lines, which is what
 * lets an edit leave the surrounding bytes as they were. Tests go from single conversions to round
 * trips, then to lookups and edits. Where a test loops over a table, SCOPED_TRACE adds the case to
 * a failure message. Each test builds its own documents, so their order does not matter.
 */
#include "gamesettings/ini_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gamesettings/sample_ini_files.h"

namespace dl::gamesettings {
namespace {

using Lines = std::vector<std::wstring>;
using testing::AsciiToUtf16;
using testing::ChangedLines;
using testing::kGameIni;
using testing::kGameUserSettings;

// The name as it stands between the brackets of the header, since lookups take sections without
// brackets and match their case exactly.
constexpr std::wstring_view kMain = L"/Script/DuskmereAuth.DuskmereGameUserSettings";

// Returns the bytes of a literal that holds zero bytes.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // The explicit length keeps zero bytes that a plain C string conversion would stop at. N also
  // counts the terminating zero, so "A\0" has N = 3 and gives two bytes.
  return std::string(literal, N - 1);
}

// Sets the lines alone. Encoding, prefix and line ending keep their defaults, which serialize as
// UTF-8 without a mark and with CR LF.
IniDocument DocumentOf(Lines lines) {
  IniDocument document;
  document.lines = std::move(lines);
  return document;
}

// ---------------------------------------------------------------------------
// Encodings, byte-order marks and line endings

TEST(ParseIniTest, DetectsEncodingMarkAndLineEnding) {
  // One CR LF anywhere makes the whole document CR LF, and so does having no line ending at all;
  // LF is chosen only when each ending found is a bare LF. In the odd-byte case "A=1" takes six
  // bytes and the extra "x" is half a unit, which becomes one U+FFFD.
  struct Case {
    const char* name;
    std::string bytes;
    IniEncoding encoding;
    std::string prefix;
    std::wstring lineEnding;
    // The text after a final line ending is not a line of its own: "A=1\r\n" gives one line. Input
    // that holds nothing but a mark still gives one empty line, not an empty list.
    Lines lines;
  } cases[] = {
      {"utf-8 without mark, crlf",
       "[S]\r\nA=1\r\n",
       IniEncoding::Utf8,
       "",
       L"\r\n",
       {L"[S]", L"A=1"}},
      {"utf-8 with mark, lf",
       "\xEF\xBB\xBF[S]\nA=1\n",
       IniEncoding::Utf8,
       "\xEF\xBB\xBF",
       L"\n",
       {L"[S]", L"A=1"}},
      {"utf-16 le with mark",
       "\xFF\xFE" + AsciiToUtf16("[S]\r\nA=1\r\n", false),
       IniEncoding::Utf16Le,
       "\xFF\xFE",
       L"\r\n",
       {L"[S]", L"A=1"}},
      {"utf-16 be with mark",
       "\xFE\xFF" + AsciiToUtf16("[S]\nA=1\n", true),
       IniEncoding::Utf16Be,
       "\xFE\xFF",
       L"\n",
       {L"[S]", L"A=1"}},
      {"utf-16 le, odd byte left over",
       "\xFF\xFE" + AsciiToUtf16("A=1", false) + "x",
       IniEncoding::Utf16Le,
       "\xFF\xFE",
       L"\r\n",
       {L"A=1\xFFFD"}},
      {"no line ending at all", "A=1", IniEncoding::Utf8, "", L"\r\n", {L"A=1"}},
      {"no final line ending", "A=1\nB=2", IniEncoding::Utf8, "", L"\n", {L"A=1", L"B=2"}},
      {"mixed endings count as crlf",
       "A=1\nB=2\r\nC=3\n",
       IniEncoding::Utf8,
       "",
       L"\r\n",
       {L"A=1", L"B=2", L"C=3"}},
      {"lone cr stays in its line", "A=1\rB=2\n", IniEncoding::Utf8, "", L"\n", {L"A=1\rB=2"}},
      {"only one cr is removed", "A=1\r\r\n", IniEncoding::Utf8, "", L"\r\n", {L"A=1\r"}},
      {"blank lines are kept",
       "\r\n\r\n[S]\r\n\r\n",
       IniEncoding::Utf8,
       "",
       L"\r\n",
       {L"", L"", L"[S]", L""}},
      {"mark alone", "\xEF\xBB\xBF", IniEncoding::Utf8, "\xEF\xBB\xBF", L"\r\n", {L""}},
      {"a mark only counts at the start",
       "A\xEF\xBB\xBF\n",
       IniEncoding::Utf8,
       "",
       L"\n",
       {L"A\xFEFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniDocument document = ParseIni(c.bytes);
    EXPECT_EQ(document.encoding, c.encoding);
    EXPECT_EQ(document.prefix, c.prefix);
    EXPECT_EQ(document.lineEnding, c.lineEnding);
    EXPECT_EQ(document.lines, c.lines);
  }
}

// Decoding restarts one byte after a failure instead of skipping the whole sequence. For E2 82 41,
// E2 fails because 41 cannot continue it, 82 then fails as a stray continuation byte, and 41
// survives as "A". Skipping by the announced length would swallow that valid letter.
TEST(ParseIniTest, BadUtf8BytesBecomeOneReplacementEach) {
  struct Case {
    const char* name;
    std::string bytes;
    // Characters above U+FFFF take two wchar_t units here, so F0 9F 98 80 (U+1F600) is expected as
    // D83D DE00. One expected literal is split in two because a hex escape runs on over hex digits
    // and would absorb the "A" after \xFFFD.
    std::wstring line;
  } cases[] = {
      {"two-byte sequence", "a\xC3\xA9z", L"a\x00E9z"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"stray continuation byte", "a\x80z", L"a\xFFFDz"},
      {"cut sequence resumes at the next byte", "\xE2\x82z", L"\xFFFD\xFFFDz"},
      {"bad continuation", "\xE2\x82\x41",
       L"\xFFFD\xFFFD"
       L"A"},
      {"overlong form", "\xC0\xA9", L"\xFFFD\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"lead bytes F8 to FF", "\xF8\xFF", L"\xFFFD\xFFFD"},
      {"Latin-1 text", "Volume=\xE9t\xE9", L"Volume=\xFFFDt\xFFFD"},
      {"cut at the end", "a\xF0\x9F\x98", L"a\xFFFD\xFFFD\xFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniDocument document = ParseIni(c.bytes);
    // Has to be fatal, since the next check indexes the first line.
    ASSERT_EQ(document.lines.size(), 1u);
    EXPECT_EQ(document.lines[0], c.line);
  }
}

TEST(SerializeIniTest, WritesPrefixEncodingAndEveryLineEnding) {
  // The sample holds a character below U+0080, one that needs two UTF-8 bytes and a surrogate
  // pair. In UTF-8 the pair must be joined into one four-byte sequence, not written as two
  // three-byte ones.
  IniDocument document = DocumentOf({L"[S]", L"A=\x00E9\xD83D\xDE00"});
  EXPECT_EQ(SerializeIni(document), "[S]\r\nA=\xC3\xA9\xF0\x9F\x98\x80\r\n");

  document.encoding = IniEncoding::Utf16Le;
  document.prefix = "\xFF\xFE";
  document.lineEnding = L"\n";
  // Little endian puts the low byte first, so D83D DE00 is written as 3D D8 00 DE. The prefix goes
  // out as raw bytes and is not encoded again.
  EXPECT_EQ(SerializeIni(document), Bytes("\xFF\xFE[\0S\0]\0\n\0A\0=\0\xE9\0\x3D\xD8\x00\xDE\n\0"));

  document.encoding = IniEncoding::Utf16Be;
  document.prefix = "\xFE\xFF";
  EXPECT_EQ(SerializeIni(document), Bytes("\xFE\xFF\0[\0S\0]\0\n\0A\0=\0\xE9\xD8\x3D\xDE\x00\0\n"));

  // Without lines there is no line ending to write either, so a default document gives no bytes,
  // unlike a document with one empty line.
  EXPECT_EQ(SerializeIni(IniDocument{}), "");
}

// The original byte is not remembered: E9 is parsed to U+FFFD and written as the three bytes EF BF
// BD. A round trip is therefore exact only for valid UTF-8.
TEST(SerializeIniTest, InvalidUtf8IsWrittenBackAsReplacementCharacters) {
  EXPECT_EQ(SerializeIni(ParseIni("A=\xE9\r\n")), "A=\xEF\xBF\xBD\r\n");
}

// The lines do not record whether the last one was terminated, so an ending is written after it
// regardless.
TEST(SerializeIniTest, AFileWithoutFinalLineEndingGainsOne) {
  EXPECT_EQ(SerializeIni(ParseIni("[S]\nA=1")), "[S]\nA=1\n");
}

// A document has a single line ending, not one per line. The one CR LF in the input decides it,
// and the two LF lines are converted with it.
TEST(SerializeIniTest, MixedEndingsAreWrittenAsCrLf) {
  EXPECT_EQ(SerializeIni(ParseIni("[S]\nA=1\r\nB=2\n")), "[S]\r\nA=1\r\nB=2\r\n");
}

// ---------------------------------------------------------------------------
// Round trips of files shaped like the game's

TEST(IniRoundTripTest, UnchangedFilesKeepEveryByte) {
  const std::string userLf = [] {
    std::string text(kGameUserSettings);
    // Erasing one character at the match removes the CR and leaves the LF, and the loop ends once
    // no pair is left. The result differs from the sample only in its line endings.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"user settings, utf-8, crlf", std::string(kGameUserSettings)},
      {"user settings, utf-8, lf", userLf},
      {"user settings, utf-8 with mark", "\xEF\xBB\xBF" + std::string(kGameUserSettings)},
      {"user settings, utf-16 le", "\xFF\xFE" + AsciiToUtf16(kGameUserSettings, false)},
      {"user settings, utf-16 be", "\xFE\xFF" + AsciiToUtf16(kGameUserSettings, true)},
      {"game configuration with array operations", std::string(kGameIni)},
      {"non-ASCII text", "[S]\r\nName=Dusk\xC3\xA9re \xE2\x9C\x93 \xF0\x9F\x98\x80\r\n"},
      {"utf-16 lone surrogate", "\xFF\xFE" + Bytes("A\0=\0\x00\xD8\r\0\n\0")},
  };
  // The lone surrogate D800 survives because UTF-16 units pass through unchanged, whereas the same
  // code point encoded in UTF-8 is replaced on parsing. These inputs also use one kind of line
  // ending and end with it, without which the bytes could not match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerializeIni(ParseIni(c.bytes)), c.bytes);
  }
}

// The marks, comments, blank lines and neighbouring keys around the set line must come back as
// they were, in whichever encoding. The last case sets a key that is not at the end, so the lines
// after it are covered too.
TEST(IniRoundTripTest, SettingAKeyChangesOnlyItsLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"utf-8 crlf", "\xEF\xBB\xBF[A]\r\nB=1\r\n; c\r\nC=2\r\n",
       "\xEF\xBB\xBF[A]\r\nB=1\r\n; c\r\nC=3\r\n"},
      {"utf-8 lf", "[A]\nB=1\n\nC=2\n", "[A]\nB=1\n\nC=3\n"},
      {"utf-16 le crlf", "\xFF\xFE" + AsciiToUtf16("[A]\r\nB=1\r\nC=2\r\n", false),
       "\xFF\xFE" + AsciiToUtf16("[A]\r\nB=1\r\nC=3\r\n", false)},
      {"utf-16 be lf", "\xFE\xFF" + AsciiToUtf16("[A]\nC=2\nB=1\n", true),
       "\xFE\xFF" + AsciiToUtf16("[A]\nC=3\nB=1\n", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniDocument document = ParseIni(c.bytes);
    EXPECT_TRUE(SetIniValue(document, L"A", L"C", L"3"));
    EXPECT_EQ(SerializeIni(document), c.expected);
  }
}

TEST(IniRoundTripTest, GameUserSettingsKeepAllButTheSetLine) {
  IniDocument document = ParseIni(kGameUserSettings);
  EXPECT_TRUE(SetIniValue(document, kMain, L"MasterVolume", L"0.350000"));
  // A single expected element also proves that no other line was reported as changed.
  EXPECT_THAT(ChangedLines(kGameUserSettings, SerializeIni(document)),
              ::testing::ElementsAre("28: MasterVolume=0.350000"));
}

// ---------------------------------------------------------------------------
// Finding keys

TEST(FindKeyLinesTest, WhatCountsAsAKeyLine) {
  const IniDocument document = ParseIni(kGameIni);
  struct Case {
    std::wstring section, key;
    std::vector<std::size_t> lines;
  } cases[] = {
      // Lines 6 to 11 are array operations and comments that hold the name.
      {L"DuskmerePlatform", L"ApiBaseUrl", {12, 19}},
      {L"DuskmerePlatform", L"APIBASEURL", {12, 19}},
      {L"duskmereplatform", L"ApiBaseUrl", {}},
      {L"DuskmerePlatform", L"AllowedHosts", {}},
      {L"DuskmerePlatform", L"+AllowedHosts", {}},
      {L"DuskmerePlatform", L"MaxPlayers", {}},
      {L"/Script/Engine.GameSession", L"MaxPlayers", {16}},
      {L"/Script/EngineSettings.GeneralProjectSettings", L"ProjectName", {3}},
  };
  for (const auto& c : cases) {
    // The trace message is a narrow stream, so the wide strings are converted to printable text
    // first.
    SCOPED_TRACE(::testing::PrintToString(c.section + L"/" + c.key));
    EXPECT_EQ(FindKeyLines(document, c.section, c.key), c.lines);
  }
}

TEST(FindKeyLinesTest, HeadersAndLinesOutsideSections) {
  const IniDocument document = DocumentOf({
      L"A=before any header",  // 0
      L"  [S]  ",              // 1: blanks around a header are fine
      L"A=1",                  // 2
      L"=no name",             // 3
      L"no equals sign",       // 4
      L"[S] ; comment",        // 5: a header, but not of S
      L"A=2",                  // 6
      L"[s]",                  // 7: another section
      L"A=3",                  // 8
      L"[S]",                  // 9
      L"\t A \t= \t4 \t",      // 10
      L"[ S]",                 // 11
      L"A=5",                  // 12
  });
  EXPECT_EQ(FindKeyLines(document, L"S", L"A"), (std::vector<std::size_t>{2, 10}));
  EXPECT_EQ(FindKeyLines(document, L"s", L"a"), (std::vector<std::size_t>{8}));
  // Blanks outside the brackets are dropped but blanks inside belong to the name, so "[ S]" is
  // section " S".
  EXPECT_EQ(FindKeyLines(document, L" S", L"A"), (std::vector<std::size_t>{12}));
  // The header with a trailing comment cannot be addressed by the rest of its text either, so the
  // key below it is out of reach.
  EXPECT_EQ(FindKeyLines(document, L"S] ; comment", L"A"), std::vector<std::size_t>{});
}

TEST(GetIniValueTest, ReturnsTheTrimmedValueOfTheFirstLine) {
  const IniDocument document = ParseIni(kGameIni);
  EXPECT_EQ(GetIniValue(document, L"DuskmerePlatform", L"apiBaseUrl"),
            L"\"https://old.duskmere.example\"");
  EXPECT_EQ(GetIniValue(document, L"DuskmerePlatform", L"Missing"), std::nullopt);
  // A key with nothing after the equals sign gives an empty string, which differs from the nullopt
  // of a missing key.
  EXPECT_EQ(GetIniValue(DocumentOf({L"[S]", L"A=", L"B = x = y "}), L"S", L"A"), L"");
  // Only the first equals sign separates key and value, so "B = x = y " gives "x = y".
  EXPECT_EQ(GetIniValue(DocumentOf({L"[S]", L"A=", L"B = x = y "}), L"S", L"B"), L"x = y");
}

// ---------------------------------------------------------------------------
// Setting keys

TEST(SetIniValueTest, ReplacesAndInserts) {
  struct Case {
    const char* name;
    Lines before;
    std::wstring section, key, value;
    // A new key goes after the last non-blank line of the first matching section: with "[S]",
    // "B=2" and two blank lines it lands at index 2, ahead of the blanks. A missing section is
    // appended, with one blank line before it unless the document is empty or already ends in one.
    Lines after;
    // False only when the lines stay exactly as they were. Another spelling of the same value, or
    // a duplicate to remove, counts as a change.
    bool changed;
  } cases[] = {
      {"replaces in the bare form",
       {L"[S]", L"  a  =  1  ", L"B=2"},
       L"S",
       L"A",
       L"7",
       {L"[S]", L"A=7", L"B=2"},
       true},
      {"identical line is no change", {L"[S]", L"A=7"}, L"S", L"A", L"7", {L"[S]", L"A=7"}, false},
      {"same value, other spelling is a change",
       {L"[S]", L"A = 7"},
       L"S",
       L"A",
       L"7",
       {L"[S]", L"A=7"},
       true},
      {"name in other case is a change",
       {L"[S]", L"a=7"},
       L"S",
       L"A",
       L"7",
       {L"[S]", L"A=7"},
       true},
      {"three occurrences keep the first position",
       {L"[S]", L"A=1", L"B=2", L"a=3", L"[T]", L"A=x", L"[S]", L"A=4", L"C=5"},
       L"S",
       L"A",
       L"9",
       {L"[S]", L"A=9", L"B=2", L"[T]", L"A=x", L"[S]", L"C=5"},
       true},
      {"identical duplicates are a change",
       {L"[S]", L"A=1", L"A=1"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"A=1"},
       true},
      {"array operations are left alone",
       {L"[S]", L"+A=1", L"-A=2", L".A=3", L"!A=4", L";A=5"},
       L"S",
       L"A",
       L"6",
       {L"[S]", L"+A=1", L"-A=2", L".A=3", L"!A=4", L";A=5", L"A=6"},
       true},
      {"inserted before blank lines that end the section",
       {L"[S]", L"B=2", L"", L"", L"[T]", L"C=3"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"B=2", L"A=1", L"", L"", L"[T]", L"C=3"},
       true},
      {"inserted after comments that end the section",
       {L"[S]", L"B=2", L"; note", L"", L"[T]"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"B=2", L"; note", L"A=1", L"", L"[T]"},
       true},
      {"inserted right after a lone header",
       {L"[S]", L"", L"", L"[T]"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"A=1", L"", L"", L"[T]"},
       true},
      {"inserted at the end of the last section",
       {L"[S]", L"B=2", L" ", L"\t"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"B=2", L"A=1", L" ", L"\t"},
       true},
      {"inserted into the first of repeated sections",
       {L"[S]", L"B=2", L"[T]", L"[S]", L"C=3"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"B=2", L"A=1", L"[T]", L"[S]", L"C=3"},
       true},
      {"found in the second of repeated sections",
       {L"[S]", L"B=2", L"[T]", L"[S]", L"A=0"},
       L"S",
       L"A",
       L"1",
       {L"[S]", L"B=2", L"[T]", L"[S]", L"A=1"},
       true},
      {"missing section after a non-blank line",
       {L"[T]", L"C=3"},
       L"S",
       L"A",
       L"1",
       {L"[T]", L"C=3", L"", L"[S]", L"A=1"},
       true},
      {"missing section after a blank line",
       {L"[T]", L"C=3", L""},
       L"S",
       L"A",
       L"1",
       {L"[T]", L"C=3", L"", L"[S]", L"A=1"},
       true},
      {"missing section in an empty document", {}, L"S", L"A", L"1", {L"[S]", L"A=1"}, true},
      {"header in other case is another section",
       {L"[s]", L"A=0"},
       L"S",
       L"A",
       L"1",
       {L"[s]", L"A=0", L"", L"[S]", L"A=1"},
       true},
      {"empty value", {L"[S]", L"A=1"}, L"S", L"A", L"", {L"[S]", L"A="}, true},
      {"value holding equals signs", {L"[S]"}, L"S", L"A", L"x=y=", {L"[S]", L"A=x=y="}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniDocument document = DocumentOf(c.before);
    EXPECT_EQ(SetIniValue(document, c.section, c.key, c.value), c.changed);
    EXPECT_EQ(document.lines, c.after);
  }
}

TEST(SetIniValueTest, RefusesKeysAndValuesThatWouldBreakTheFile) {
  // A key must still be found after it is written. "+A=1" would be read as an array operation,
  // ";A=1" as a comment, and "A=B" would be cut at its first equals sign. Line breaks in a
  // section, key or value would add lines of their own. The row with both a bad key and a bad
  // value shows that the key is checked first.
  struct Case {
    std::wstring section, key, value;
    const char* message;
  } cases[] = {
      {L"S", L"", L"1", "invalid ini key"},
      {L"S", L"A=B", L"1", "invalid ini key"},
      {L"S", L"[A", L"1", "invalid ini key"},
      {L"S", L"A]", L"1", "invalid ini key"},
      {L"S", L"A\rB", L"1", "invalid ini key"},
      {L"S", L"A\nB", L"1", "invalid ini key"},
      {L"S", L"+A", L"1", "invalid ini key"},
      {L"S", L"-A", L"1", "invalid ini key"},
      {L"S", L".A", L"1", "invalid ini key"},
      {L"S", L"!A", L"1", "invalid ini key"},
      {L"S", L";A", L"1", "invalid ini key"},
      {L"S", L"#A", L"1", "invalid ini key"},
      // A name with blanks at its ends could never be found again.
      {L"S", L" A", L"1", "invalid ini key"},
      {L"S", L"A\t", L"1", "invalid ini key"},
      {L"S", L"A", L"1\r", "an ini value must be one line"},
      {L"S", L"A", L"1\n2", "an ini value must be one line"},
      {L"S", L"=", L"1\n", "invalid ini key"},
      {L"S\r\n[T", L"A", L"1", "invalid ini section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key + L"|" + c.value));
    IniDocument document = ParseIni(kGameIni);
    try {
      SetIniValue(document, c.section, c.key, c.value);
      // Without this a call that returns normally would let the case pass, as the checks on the
      // message run only in the handler.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // Arguments are checked before the first edit, so a refused call leaves the document as it
    // was.
    EXPECT_EQ(SerializeIni(document), kGameIni);
  }
}

TEST(SetIniValueTest, AcceptsNamesWithInnerBlanksAndMarks) {
  IniDocument document = DocumentOf({L"[S]"});
  EXPECT_TRUE(SetIniValue(document, L"S", L"A B", L"1"));
  // The signs matter only at the start of a name; at its end a plus is an ordinary character.
  EXPECT_TRUE(SetIniValue(document, L"S", L"A+", L"2"));
  // Setting the same value again reports no change, which shows that a name with an inner blank is
  // found again and not inserted twice.
  EXPECT_FALSE(SetIniValue(document, L"S", L"A B", L"1"));
  EXPECT_EQ(document.lines, (Lines{L"[S]", L"A B=1", L"A+=2"}));
}

}  // namespace
}  // namespace dl::gamesettings
