/*
 * Feeds byte strings to Parse and checks either the exact error text or the tree that comes back.
 * Input that must be refused goes through FailureOf, which turns the SyntaxError into a string, so
 * a table row can pin both the detail and the byte offset. Input that must parse is kept in a
 * local Document while root(), items(), members() and Find walk it, because values are references
 * into that document. The shared option sets decide which leniencies apply. The later tests look
 * at how texts are stored and compared, and at what a move does to value addresses.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace dl::json {
namespace {

// The fields are, in order, the nesting limit, whether comments are allowed and whether trailing
// commas are allowed. The initialisers are positional, so swapping the two booleans in
// ParseOptions would still compile and would quietly change what the tests using these sets check.
constexpr ParseOptions kStrict{64, false, false};
constexpr ParseOptions kLenient{64, true, true};  // as for launcher.json
constexpr ParseOptions kTrailingOnly{64, false, true};
constexpr ParseOptions kCommentsOnly{64, true, false};

// Returns the SyntaxError message of a parse that must fail, or a note that it did not.
std::string FailureOf(std::string_view bytes, const ParseOptions& options) {
  // Catches SyntaxError alone. An exception of another type leaves the function and fails the test
  // instead of being mistaken for a refusal.
  try {
    Parse(bytes, options);
  } catch (const SyntaxError& e) {
    // The return type is std::string, so the message is copied before the exception object dies at
    // the end of the handler.
    return e.what();
  }
  // Cannot equal an expected message, since those begin with "invalid JSON: ". Input that parses
  // by mistake therefore shows up as a plain mismatch.
  return "(parsed)";
}

// Code that catches std::runtime_error also catches a SyntaxError. The message is built from a
// fixed prefix, the detail and the offset, and the failure table further down relies on exactly
// this wording.
TEST(JsonParseTest, SyntaxErrorIsARuntimeError) {
  static_assert(std::is_base_of_v<std::runtime_error, SyntaxError>);
  EXPECT_STREQ(SyntaxError("bad number", 17).what(), "invalid JSON: bad number at byte 17");
}

TEST(JsonParseTest, ValueTypeNumbering) {
  // The size and the numbers are checked at compile time, so inserting or reordering an enumerator
  // stops the build rather than failing at run time.
  static_assert(sizeof(ValueType) == 1);
  static_assert(static_cast<int>(ValueType::Null) == 0);
  static_assert(static_cast<int>(ValueType::False) == 1);
  static_assert(static_cast<int>(ValueType::True) == 2);
  static_assert(static_cast<int>(ValueType::Number) == 3);
  static_assert(static_cast<int>(ValueType::String) == 4);
  static_assert(static_cast<int>(ValueType::Array) == 5);
  static_assert(static_cast<int>(ValueType::Object) == 6);
}

// Every failure detail, with the byte offset at which the reader stands when it fails.
TEST(JsonParseTest, FailuresNameTheDetailAndTheByte) {
  struct Case {
    // A byte that starts no other kind of value is taken as the start of a number, which is why
    // "True", "[,]" and "[1,]" all report a bad number. A leading zero ends its number at once, so
    // "01" is the number 0 followed by stray data at byte 1.
    const char* name;
    // A std::string rather than a plain pointer, so that a row can carry a NUL: std::string("1\0",
    // 2) keeps both bytes, while conversion from the bare literal would stop after the 1.
    std::string bytes;
    // The limit counts open containers of both kinds. With 64, the brackets at bytes 0 to 63 open
    // and the one at byte 64 is refused. The row with limit 2147483647 opens 100000 arrays and
    // still expects an ordinary end-of-input error, so nesting that deep must not exhaust the call
    // stack.
    ParseOptions options;
    const char* message;
  } cases[] = {
      // Byte order mark: refused, never skipped; two bytes of one are just a bad value.
      {"BOM before object", "\xEF\xBB\xBF{}", kLenient, "byte order mark at byte 0"},
      {"BOM alone", "\xEF\xBB\xBF", kStrict, "byte order mark at byte 0"},
      {"half a BOM", "\xEF\xBB{}", kStrict, "bad number at byte 0"},
      // Document level.
      {"empty input", "", kStrict, "unexpected end at byte 0"},
      {"white space only", " \t\r\n", kStrict, "unexpected end at byte 4"},
      {"second value", "{} x", kStrict, "data after the document at byte 3"},
      {"two numbers", "1 2", kStrict, "data after the document at byte 2"},
      {"form feed is not white space", "\f1", kStrict, "bad number at byte 0"},
      {"NUL after value", std::string("1\0", 2), kStrict, "data after the document at byte 1"},
      // Literals: the first byte that does not match.
      {"short true", "tru", kStrict, "bad literal at byte 3"},
      {"wrong case", "trUe", kStrict, "bad literal at byte 2"},
      {"short false", "[fals]", kStrict, "bad literal at byte 5"},
      {"null typo", "nulL", kStrict, "bad literal at byte 3"},
      {"capital True", "True", kStrict, "bad number at byte 0"},
      {"literal then letter at top", "trueX", kStrict, "data after the document at byte 4"},
      {"literal then letter in array", "[trueX]", kStrict, "expected , or ] at byte 5"},
      {"literal then letter in object", "{\"a\":nullX}", kStrict, "expected , or } at byte 9"},
      // Numbers.
      {"minus alone", "-", kStrict, "bad number at byte 1"},
      {"minus then letter", "-a", kStrict, "bad number at byte 1"},
      {"leading plus", "+1", kStrict, "bad number at byte 0"},
      {"leading dot", ".5", kStrict, "bad number at byte 0"},
      {"NaN", "NaN", kStrict, "bad number at byte 0"},
      {"dot at end", "1.", kStrict, "bad fraction at byte 2"},
      {"dot then exponent", "1.e3", kStrict, "bad fraction at byte 2"},
      {"e at end", "1e", kStrict, "bad exponent at byte 2"},
      {"sign at end", "1e+", kStrict, "bad exponent at byte 3"},
      {"sign then letter", "[1E-x]", kStrict, "bad exponent at byte 4"},
      {"leading zero at top", "01", kStrict, "data after the document at byte 1"},
      {"leading zero in array", "[01]", kStrict, "expected , or ] at byte 2"},
      {"negative leading zero", "-01", kStrict, "data after the document at byte 2"},
      {"hex", "0x1", kStrict, "data after the document at byte 1"},
      // Arrays.
      {"trailing comma", "[1,]", kStrict, "bad number at byte 3"},
      {"trailing comma with comments only", "[1,]", kCommentsOnly, "bad number at byte 3"},
      {"comma alone", "[,]", kStrict, "bad number at byte 1"},
      {"comma alone, lenient", "[,]", kLenient, "bad number at byte 1"},
      {"two trailing commas", "[1,,]", kTrailingOnly, "bad number at byte 3"},
      {"missing comma", "[1 2]", kStrict, "expected , or ] at byte 3"},
      {"wrong close", "[1}", kStrict, "expected , or ] at byte 2"},
      {"open only", "[", kStrict, "unexpected end at byte 1"},
      {"no close", "[1", kStrict, "unterminated array at byte 2"},
      {"no close after space", "[1 ", kStrict, "unterminated array at byte 3"},
      {"comma at end", "[1,", kStrict, "unexpected end at byte 3"},
      // Objects.
      {"open only", "{", kStrict, "expected property name at byte 1"},
      {"number as name", "{1:2}", kStrict, "expected property name at byte 1"},
      {"single quotes", "{'a':1}", kStrict, "expected property name at byte 1"},
      {"no colon at end", "{\"a\"", kStrict, "expected : at byte 4"},
      {"no colon", "{\"a\" 1}", kStrict, "expected : at byte 5"},
      {"no value at end", "{\"a\":", kStrict, "unexpected end at byte 5"},
      {"no value", "{\"a\":}", kStrict, "bad number at byte 5"},
      {"no close", "{\"a\":1", kStrict, "unterminated object at byte 6"},
      {"trailing comma", "{\"a\":1,}", kStrict, "expected property name at byte 7"},
      {"comma alone", "{,}", kLenient, "expected property name at byte 1"},
      {"missing comma", "{\"a\":1 \"b\":2}", kStrict, "expected , or } at byte 7"},
      {"wrong close", "{\"a\":1]", kStrict, "expected , or } at byte 6"},
      // Strings.
      {"no closing quote", "\"abc", kStrict, "unterminated string at byte 4"},
      {"raw tab", "\"a\tb\"", kStrict, "control character in string at byte 2"},
      {"raw line feed", "[\"a\n\"]", kStrict, "control character in string at byte 3"},
      {"raw NUL", std::string("\"\0\"", 3), kStrict, "control character in string at byte 1"},
      // Raw bytes are decoded when the closing quote or an escape is reached, so a
      // control character or the end of input after bad UTF-8 is reported first.
      {"overlong", "\"\xC0\xA9\"", kStrict, "invalid UTF-8 in string at byte 3"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", kStrict, "invalid UTF-8 in string at byte 5"},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", kStrict, "invalid UTF-8 in string at byte 5"},
      {"lone continuation", "\"a\x80z\"", kStrict, "invalid UTF-8 in string at byte 4"},
      {"latin-1 byte", "\"caf\xE9\"", kStrict, "invalid UTF-8 in string at byte 5"},
      {"F8 lead", "\"\xF8\x88\x80\x80\x80\"", kStrict, "invalid UTF-8 in string at byte 6"},
      {"sequence cut by escape", "\"\xC3\\n\xA9\"", kStrict, "invalid UTF-8 in string at byte 2"},
      {"bad UTF-8 then escape", "\"\xFF\\u0041\"", kStrict, "invalid UTF-8 in string at byte 2"},
      {"bad UTF-8 then control", "\"\xC0\xA9\x01\"", kStrict,
       "control character in string at byte 3"},
      {"bad UTF-8 then end", "\"\xC0\xA9", kStrict, "unterminated string at byte 3"},
      {"bad UTF-8 in name", "{\"\xC0\xA9\":1}", kStrict, "invalid UTF-8 in string at byte 4"},
      {"continuation byte as name", "{\"\xB9\":\"0\",}", kStrict,
       "invalid UTF-8 in string at byte 3"},
      {"invalid sequence", "[\"\xE0\xFF\"]", kStrict, "invalid UTF-8 in string at byte 4"},
      {"invalid byte after backslash", "[\"\\\xE5\"]", kStrict, "bad escape at byte 3"},
      {"invalid byte after \\u", "[\"\\u\xE5\"]", kStrict, "bad \\u escape at byte 4"},
      // Bytes that are not UTF-8 outside strings are just unexpected bytes.
      {"lone invalid byte", "\xE5", kStrict, "bad number at byte 0"},
      {"invalid byte after a number", "[0\xE5]", kStrict, "expected , or ] at byte 2"},
      {"invalid byte in an exponent", "[1e\xE5]", kStrict, "bad exponent at byte 3"},
      {"unknown escape", "\"\\x\"", kStrict, "bad escape at byte 2"},
      {"upper-case U", "\"\\U0041\"", kStrict, "bad escape at byte 2"},
      {"octal escape", "\"\\012\"", kStrict, "bad escape at byte 2"},
      {"backslash at end", "\"\\", kStrict, "bad escape at byte 2"},
      {"short \\u at end", "\"\\u12", kStrict, "bad \\u escape at byte 3"},
      {"short \\u then quote", "\"\\u12\"", kStrict, "bad \\u escape at byte 3"},
      {"\\u with quote inside", "[\"\\u12\"]", kStrict, "bad \\u escape at byte 6"},
      {"\\u with letter", "\"\\u00G0\"", kStrict, "bad \\u escape at byte 5"},
      {"\\u with sign", "\"\\u-123\"", kStrict, "bad \\u escape at byte 3"},
      {"lone high in name", "{\"\\uD800\":1}", kStrict,
       "lone surrogate in a property name at byte 9"},
      {"lone low in name", "{\"x\\uDC00\":1}", kStrict,
       "lone surrogate in a property name at byte 10"},
      {"reversed pair in name", "{\"\\uDC00\\uD800\":1}", kStrict,
       "lone surrogate in a property name at byte 15"},
      // Nesting: a container may open only at a depth below maxDepth.
      {"five arrays at 4", "[[[[[1]]]]]", {4, false, false}, "nesting too deep at byte 4"},
      {"third object at 2", "{\"a\":{\"b\":{}}}", {2, false, false}, "nesting too deep at byte 10"},
      {"empty array at 0", "[]", {0, false, false}, "nesting too deep at byte 0"},
      {"negative limit", "{}", {-1, false, false}, "nesting too deep at byte 0"},
      {"deep unclosed", std::string(100000, '['), kStrict, "nesting too deep at byte 64"},
      {"deep unclosed, no limit",
       std::string(100000, '['),
       {2147483647, false, false},
       "unexpected end at byte 100000"},
      // Comments, only where allowed.
      {"unclosed block", "[1] /* x", kCommentsOnly, "unterminated comment at byte 8"},
      {"block closed by its own star", "/*/ 1", kCommentsOnly, "unterminated comment at byte 5"},
      {"slash then letter", "/x", kCommentsOnly, "bad number at byte 0"},
      {"slash in array", "[1,/x]", kLenient, "bad number at byte 3"},
      {"slash alone", "/", kLenient, "bad number at byte 0"},
      {"slash after value", "[1]/", kLenient, "data after the document at byte 3"},
      {"line comment, strict", "[1] // x", kStrict, "data after the document at byte 4"},
      {"block comment, strict", "/* x */ 1", kStrict, "bad number at byte 0"},
      {"comment with trailing commas only", "[1 /* x */]", kTrailingOnly,
       "expected , or ] at byte 3"},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the trace is what identifies the failing one. Some names,
    // such as "no close", occur for both arrays and objects; the expected message then tells them
    // apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.bytes, c.options), std::string("invalid JSON: ") + c.message);
  }
}

// ---------------------------------------------------------------------------
// Values that parse

TEST(JsonParseTest, Scalars) {
  // These rows use the strict options, so nothing here depends on comments or trailing commas.
  // White space around the value is skipped and leaves no trace in the text.
  struct Case {
    const char* name;
    // Some literals are split in two because a hex escape takes in as many hex digits as follow.
    // Without the split after \xA9, the letter c would become part of the escape.
    std::string bytes;
    ValueType type;
    // Empty for null, true and false, the source spelling for a number and the decoded characters
    // for a string. Numbers are not converted while parsing, so "-1.50e+3" keeps its zero and plus
    // sign, and a value beyond 64 bits is accepted. Characters above U+FFFF are written as two
    // UTF-16 units, as in D83D DE00 for U+1F600.
    std::wstring text;
  } cases[] = {
      {"null", "null", ValueType::Null, L""},
      {"true", " true ", ValueType::True, L""},
      {"false", "\t\r\nfalse\n", ValueType::False, L""},
      {"zero", "0", ValueType::Number, L"0"},
      {"negative zero", "-0", ValueType::Number, L"-0"},
      {"number text kept exactly", "-1.50e+3", ValueType::Number, L"-1.50e+3"},
      {"upper-case exponent", "1E5", ValueType::Number, L"1E5"},
      {"huge exponent", "123.456e-789", ValueType::Number, L"123.456e-789"},
      {"beyond 64 bits", "100000000000000000000", ValueType::Number, L"100000000000000000000"},
      {"empty string", "\"\"", ValueType::String, L""},
      {"ascii", "\"abc\"", ValueType::String, L"abc"},
      {"DEL is allowed", "\"\x7F\"", ValueType::String, L"\x7F"},
      {"short escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", ValueType::String, L"\"\\/\b\f\n\r\t"},
      {"escape of e acute", "\"\\u00e9\"", ValueType::String, L"\x00E9"},
      {"upper-case hex", "\"\\u00E9\"", ValueType::String, L"\x00E9"},
      {"raw e acute", "\"\xC3\xA9\"", ValueType::String, L"\x00E9"},
      {"escaped NUL", "\"a\\u0000b\"", ValueType::String, std::wstring(L"a\0b", 3)},
      {"raw four bytes become a pair", "\"\xF0\x9F\x98\x80\"", ValueType::String, L"\xD83D\xDE00"},
      {"escaped pair", "\"\\uD83D\\uDE00\"", ValueType::String, L"\xD83D\xDE00"},
      {"runs and escapes mixed",
       "\"a\\nb\xC3\xA9"
       "c\\t\xE2\x82\xAC\"",
       ValueType::String,
       L"a\nb\x00E9"
       L"c\t\x20AC"},
      {"long ascii", "\"" + std::string(1000, 'x') + "\"", ValueType::String,
       std::wstring(1000, L'x')},
      {"ascii ending in every position of a word", "\"abcdefghijklmno\"", ValueType::String,
       L"abcdefghijklmno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document needs a name here: root() returns a reference into it and cannot be called on a
    // temporary.
    const Document document = Parse(c.bytes, kStrict);
    const Value& value = document.root();
    EXPECT_EQ(value.type(), c.type);
    EXPECT_EQ(value.text().ToUtf16(), c.text);
    // Checked next to ToUtf16 so that conversion and direct comparison must both agree with the
    // expected text.
    EXPECT_TRUE(value.text() == c.text);
    EXPECT_FALSE(value.hasLoneSurrogate());
    // items() and members() may be called on a scalar and give an empty range, so code walking a
    // tree can loop over them without testing the type first.
    EXPECT_TRUE(value.items().empty());
    EXPECT_TRUE(value.members().empty());
  }
}

TEST(JsonParseTest, EscapeAndRawUtf8GiveTheSameValue) {
  const Document escaped = Parse("[\"\\u00e9\\uD83D\\uDE00\"]", kStrict);
  const Document raw = Parse("[\"\xC3\xA9\xF0\x9F\x98\x80\"]", kStrict);
  EXPECT_EQ(escaped.root(), raw.root());
  // Stored alike, so texts compare byte for byte.
  EXPECT_EQ(escaped.root().items()[0].text().bytes(), "\xC3\xA9\xF0\x9F\x98\x80");
  const Document other = Parse("[\"\\u00e8\"]", kStrict);
  EXPECT_FALSE(other.root() == raw.root());
}

TEST(JsonParseTest, LoneSurrogatesInValuesAreMarked) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring text;
    // One unpaired unit is enough to set the flag, even beside a complete pair: D800 DC00 DC00 is
    // a pair plus a lone low, so it is true.
    bool lone;
  } cases[] = {
      {"high alone", "\"\\uD800\"", L"\xD800", true},
      {"low alone", "\"\\uDC00\"", L"\xDC00", true},
      {"reversed", "\"\\uDE00\\uD83D\"", L"\xDE00\xD83D", true},
      {"high then text", "\"\\uD800x\"", L"\xD800x", true},
      {"two highs then a low", "\"\\uD800\\uD800\\uDC00\"", L"\xD800\xD800\xDC00", true},
      {"pair then a low", "\"\\uD800\\uDC00\\uDC00\"", L"\xD800\xDC00\xDC00", true},
      {"escaped high before a raw pair", "\"\\uD83D\xF0\x9F\x98\x80\"", L"\xD83D\xD83D\xDE00",
       true},
      {"raw pair before an escaped low", "\"\xF0\x9F\x98\x80\\uDE00\"", L"\xD83D\xDE00\xDE00",
       true},
      {"high before a bad escape", "\"\\uD800\\n\"", L"\xD800\n", true},
      {"pair", "\"\\uDBFF\\uDFFF\"", L"\xDBFF\xDFFF", false},
      {"lower-case pair", "\"\\ud83d\\ude00\"", L"\xD83D\xDE00", false},
      {"escaped BMP", "\"\\uFFFF\"", L"\xFFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document document = Parse(c.bytes, kStrict);
    // The unpaired unit comes back unchanged; it is not replaced by U+FFFD or dropped.
    EXPECT_EQ(document.root().text().ToUtf16(), c.text);
    EXPECT_TRUE(document.root().text() == c.text);
    EXPECT_EQ(document.root().hasLoneSurrogate(), c.lone);
  }
}

// An empty array and an empty object both have nothing to iterate, so only type() tells them
// apart.
TEST(JsonParseTest, EmptyContainers) {
  const Document object = Parse("{}", kStrict);
  EXPECT_EQ(object.root().type(), ValueType::Object);
  EXPECT_TRUE(object.root().members().empty());
  const Document array = Parse(" [ \n ] ", kStrict);
  EXPECT_EQ(array.root().type(), ValueType::Array);
  EXPECT_TRUE(array.root().items().empty());
}

TEST(JsonParseTest, ContainersKeepDocumentOrder) {
  // The name b comes before a on purpose: sorting the members by name would swap them and fail the
  // checks below.
  const Document document =
      Parse(R"({"b": [1, "two", true, null, {}], "a": {"x": false, "y": []}})", kStrict);
  const Value& root = document.root();
  ASSERT_EQ(root.type(), ValueType::Object);
  // ASSERT rather than EXPECT, because the indexing that follows would run out of range if the
  // count were wrong.
  ASSERT_EQ(root.members().size(), 2u);
  EXPECT_TRUE(root.members()[0].name() == L"b");
  EXPECT_TRUE(root.members()[1].name() == L"a");
  // The range refers to values inside the document, so it may be used only while document is
  // alive.
  const auto b = root.members()[0].value().items();
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0].text().ToUtf16(), L"1");
  EXPECT_EQ(b[1].text().ToUtf16(), L"two");
  EXPECT_EQ(b[2].type(), ValueType::True);
  EXPECT_EQ(b[3].type(), ValueType::Null);
  EXPECT_EQ(b[4].type(), ValueType::Object);
  const auto a = root.members()[1].value().members();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].value().type(), ValueType::False);
  EXPECT_EQ(a[1].value().type(), ValueType::Array);
}

TEST(JsonParseTest, DuplicateMembersAreKeptAndTheLastIsFound) {
  const Document document = Parse(R"({"a": 1, "b": 0, "a": 2})", kStrict);
  const Value& root = document.root();
  ASSERT_EQ(root.members().size(), 3u);
  EXPECT_EQ(root.members()[0].value().text().ToUtf16(), L"1");
  EXPECT_EQ(root.members()[2].value().text().ToUtf16(), L"2");
  ASSERT_NE(Find(root, L"a"), nullptr);
  // Compares addresses, not contents. Find has to return the value stored in the third member
  // itself, so that of the values 1 and 2 for the name a, the later one wins.
  EXPECT_EQ(Find(root, L"a"), &root.members()[2].value());
  EXPECT_EQ(Find(root, L"A"), nullptr);  // names are case-sensitive
  EXPECT_EQ(Find(root, L"c"), nullptr);
  EXPECT_EQ(Find(root.members()[0].value(), L"a"), nullptr);  // not an object
}

// A container at the limit is refused by the failure table; this test covers the side that must
// still be accepted.
TEST(JsonParseTest, NestingLimit) {
  const ParseOptions four{4, false, false};
  // The four arrays open at depths 0, 1, 2 and 3, all below 4. The number inside them sits at
  // depth 4 but opens nothing, so it is allowed.
  const Document deep = Parse("[[[[1]]]]", four);
  EXPECT_EQ(deep.root().items()[0].items()[0].items()[0].items()[0].text().ToUtf16(), L"1");
  // Objects and arrays draw on the same count: object, array, object, array uses up the limit of
  // four exactly.
  const Document mixed = Parse(R"({"a":[{"b":[]}]})", four);
  EXPECT_EQ(mixed.root().type(), ValueType::Object);
  const Document scalar = Parse("1", {0, false, false});  // scalars need no depth
  EXPECT_EQ(scalar.root().text().ToUtf16(), L"1");
}

// An allowed trailing comma adds no element, so the counts stay at one instead of gaining a null.
// White space or a line feed may stand between the comma and the closing bracket.
TEST(JsonParseTest, TrailingCommasWhenAllowed) {
  const Document array = Parse("[1 , ]", kTrailingOnly);
  ASSERT_EQ(array.root().items().size(), 1u);
  EXPECT_EQ(array.root().items()[0].text().ToUtf16(), L"1");
  const Document object = Parse("{\"a\":1,\n}", kTrailingOnly);
  ASSERT_EQ(object.root().members().size(), 1u);
  const Document nested = Parse("[[],]", kLenient);
  EXPECT_EQ(nested.root().items().size(), 1u);
}

TEST(JsonParseTest, CommentsWhenAllowed) {
  struct Case {
    const char* name;
    std::string bytes;
    // The count shows that comments neither add nor hide elements. In the row with comments
    // between tokens, the comma after the line feed still separates 1 from 2.
    std::size_t items;
  } cases[] = {
      {"line comment runs to the end", "[1] // the end", 1},
      {"line comment right at the end", "[1]//", 1},
      {"comment before the document", "// head\n/* more */ [1,2]", 2},
      {"comments between tokens", "[ /* a */ 1 // b\n , /**/ 2 /* c */ ]", 2},
      {"comment after a trailing comma", "[1, /* x */ ]", 1},
      {"stars inside a block", "/*** x **/[]", 0},
      {"comment markers inside strings stay text", "[\"/* not */\", \"// no\"]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document document = Parse(c.bytes, kLenient);
    EXPECT_EQ(document.root().items().size(), c.items);
  }
  // The table only counts items, so the text is checked here: comment markers within quotes must
  // survive unchanged.
  const Document text = Parse("[\"/* not */\"]", kLenient);
  EXPECT_EQ(text.root().items()[0].text().ToUtf16(), L"/* not */");
  // Puts a comment before the name, before the colon and before the value, since each of these
  // gaps has to skip comments as well as white space.
  const Document object = Parse("{ // name next\n \"a\" /* x */ : /* y */ 1 }", kCommentsOnly);
  EXPECT_EQ(Find(object.root(), L"a")->text().ToUtf16(), L"1");
}

// ---------------------------------------------------------------------------
// Texts

TEST(JsonTextTest, ComparesWithUtf16UnitByUnit) {
  // The rows below pick these texts by index, 0 to 5, so adding or moving an element here means
  // renumbering the item column.
  const Document document =
      Parse("[\"path\", \"caf\xC3\xA9\", \"\xF0\x9F\x98\x80\", \"\\uD800\", \"\", \"a\\u0000b\"]",
            kStrict);
  const auto items = document.root().items();
  struct Case {
    const char* name;
    std::size_t item;
    // The two sides differ in length even when equal: the text with e acute is five stored bytes
    // against four units. Comparing sizes would therefore be wrong, and a match must use up both
    // sides, which the prefix, longer and half-pair rows check.
    std::wstring utf16;
    bool equal;
  } cases[] = {
      {"ascii", 0, L"path", true},
      {"ascii prefix", 0, L"pat", false},
      {"ascii longer", 0, L"paths", false},
      {"ascii other case", 0, L"Path", false},
      {"two-byte character", 1, L"caf\x00E9", true},
      {"two-byte character against its base letter", 1, L"cafe", false},
      {"pair", 2, L"\xD83D\xDE00", true},
      {"pair against its high half", 2, L"\xD83D", false},
      {"pair against another low half", 2, L"\xD83D\xDE01", false},
      {"lone surrogate", 3, L"\xD800", true},
      {"lone surrogate against a pair", 3, L"\xD800\xDC00", false},
      {"empty", 4, L"", true},
      {"empty against text", 4, L"x", false},
      {"NUL inside", 5, std::wstring(L"a\0b", 3), true},
      {"NUL inside against the text before it", 5, L"a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(items[c.item].text() == c.utf16, c.equal);
  }
}

TEST(JsonTextTest, StoredAsUtf8) {
  const Document document =
      Parse("{\"n\\u0061me\": [\"\\u00e9\\n\", -1.50e+3, \"\\uDC00x\"]}", kStrict);
  const Member& member = document.root().members()[0];
  EXPECT_EQ(member.name().bytes(), "name");
  const auto items = member.value().items();
  EXPECT_EQ(items[0].text().bytes(), "\xC3\xA9\n");
  EXPECT_EQ(items[1].text().bytes(), "-1.50e+3");
  // U+DC00 is encoded as ED B0 80, a form Parse refuses when it appears raw in a string. Bytes of
  // a value with a lone surrogate are thus not valid UTF-8, and hasLoneSurrogate() is the way to
  // find out.
  EXPECT_EQ(items[2].text().bytes(), "\xED\xB0\x80x");  // the code point's three bytes
  EXPECT_EQ(items[2].text().ToUtf16(), L"\xDC00x");
}

// ---------------------------------------------------------------------------
// Ownership: values live in their document and cannot leave it

template <typename D>
constexpr bool kHasReachableRoot = requires {
  std::declval<D>().root();
};

// Checked at compile time. Since a Value or Member cannot be copied, code has to hold a reference
// or pointer and keep the owning Document alive.
TEST(JsonDocumentTest, ValuesCannotBeCopiedOutOfTheirDocument) {
  static_assert(!std::is_copy_constructible_v<Value>);
  static_assert(!std::is_move_constructible_v<Value>);
  static_assert(!std::is_copy_constructible_v<Member>);
  static_assert(!std::is_copy_constructible_v<Document>);
  // Moving must not throw, which also lets std::vector move documents instead of needing a copy
  // when it grows.
  static_assert(std::is_nothrow_move_constructible_v<Document>);
  // The root of a temporary document is not reachable: it would be gone at once.
  static_assert(kHasReachableRoot<const Document&>);
  // std::declval turns a plain type into an rvalue, so this asks about a temporary. The const
  // rvalue is tested separately because a member function qualified const& would otherwise accept
  // it.
  static_assert(!kHasReachableRoot<Document>);
  static_assert(!kHasReachableRoot<const Document&&>);
}

TEST(JsonDocumentTest, MovingADocumentKeepsItsValuesInPlace) {
  Document first = Parse(R"({"a": [{"b": "c"}]})", kStrict);
  // A pointer deep into the tree, kept across both moves below to show that they hand over the
  // storage without relocating the values.
  const Value* b = Find(first.root().members()[0].value().items()[0], L"b");
  ASSERT_NE(b, nullptr);
  Document second = std::move(first);
  EXPECT_EQ(b->text().ToUtf16(), L"c");
  // Reaching the same member through the new owner must give the same address, not an equal copy.
  EXPECT_EQ(&second.root().members()[0].value().items()[0].members()[0].value(), b);
  EXPECT_EQ(first.root().type(), ValueType::Null);  // NOLINT: the moved-from state is defined
  // Assigns to a document that has been moved from, which must be able to take over a tree again.
  // The pointer stays good throughout.
  first = std::move(second);
  EXPECT_EQ(Find(first.root().members()[0].value().items()[0], L"b"), b);
}

// A default-constructed Document already has a root, so it can be read like a parsed one; text()
// and Find report nothing instead of failing.
TEST(JsonDocumentTest, AnEmptyDocumentHoldsNull) {
  const Document empty;
  EXPECT_EQ(empty.root().type(), ValueType::Null);
  EXPECT_TRUE(empty.root().text().empty());
  EXPECT_EQ(Find(empty.root(), L"a"), nullptr);
}

TEST(JsonDocumentTest, LargeDocumentsSpanManyBlocks) {
  // Builds one array of 20000 small objects, far more than the other tests hold, so that values
  // allocated late and early must both stay readable.
  std::string bytes = "[";
  for (int i = 0; i < 20000; ++i) {
    // The comma goes before every object but the first, as the strict options refuse a trailing
    // one. The name length cycles through 0 to 49 extra letters to vary the text sizes: i = 51
    // gives {"id":51,"name":"item x"}.
    bytes += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"item " +
             std::string(static_cast<std::size_t>(i % 50), 'x') + "\"}";
  }
  bytes += "]";
  const Document document = Parse(bytes, kStrict);
  const auto items = document.root().items();
  ASSERT_EQ(items.size(), 20000u);
  // Steps of 997 sample 21 objects, from 0 to 19940, and since 997 is no multiple of 50 the
  // samples have differing name lengths.
  for (int i = 0; i < 20000; i += 997) {
    SCOPED_TRACE(i);
    // The id is stored as number text, so AsInteger does the conversion here.
    EXPECT_EQ(AsInteger(*Find(items[static_cast<std::size_t>(i)], L"id")), i);
    EXPECT_EQ(Find(items[static_cast<std::size_t>(i)], L"name")->text().ToUtf16(),
              L"item " + std::wstring(static_cast<std::size_t>(i % 50), L'x'));
  }
}

}  // namespace
}  // namespace dl::json
