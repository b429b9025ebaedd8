#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace dl::json {
namespace {

constexpr ParseOptions kStrict{64, false, false};
constexpr ParseOptions kLenient{64, true, true};  // as for launcher.json
constexpr ParseOptions kTrailingOnly{64, false, true};
constexpr ParseOptions kCommentsOnly{64, true, false};

// Returns the SyntaxError message of a parse that must fail, or a note that it did not.
std::string FailureOf(std::string_view bytes, const ParseOptions& options) {
  try {
    Parse(bytes, options);
  } catch (const SyntaxError& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(JsonParseTest, SyntaxErrorIsARuntimeError) {
  static_assert(std::is_base_of_v<std::runtime_error, SyntaxError>);
  EXPECT_STREQ(SyntaxError("bad number", 17).what(), "invalid JSON: bad number at byte 17");
}

TEST(JsonParseTest, ValueTypeNumbering) {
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
    const char* name;
    std::string bytes;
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
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.bytes, c.options), std::string("invalid JSON: ") + c.message);
  }
}

// ---------------------------------------------------------------------------
// Values that parse

TEST(JsonParseTest, Scalars) {
  struct Case {
    const char* name;
    std::string bytes;
    ValueType type;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value value = Parse(c.bytes, kStrict);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.text, c.text);
    EXPECT_FALSE(value.hasLoneSurrogate);
    EXPECT_TRUE(value.items.empty());
    EXPECT_TRUE(value.members.empty());
  }
}

TEST(JsonParseTest, EscapeAndRawUtf8GiveTheSameValue) {
  EXPECT_EQ(Parse("[\"\\u00e9\"]", kStrict), Parse("[\"\xC3\xA9\"]", kStrict));
}

TEST(JsonParseTest, LoneSurrogatesInValuesAreMarked) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring text;
    bool lone;
  } cases[] = {
      {"high alone", "\"\\uD800\"", L"\xD800", true},
      {"low alone", "\"\\uDC00\"", L"\xDC00", true},
      {"reversed", "\"\\uDE00\\uD83D\"", L"\xDE00\xD83D", true},
      {"high then text", "\"\\uD800x\"", L"\xD800x", true},
      {"escaped high before a raw pair", "\"\\uD83D\xF0\x9F\x98\x80\"", L"\xD83D\xD83D\xDE00",
       true},
      {"pair", "\"\\uDBFF\\uDFFF\"", L"\xDBFF\xDFFF", false},
      {"escaped BMP", "\"\\uFFFF\"", L"\xFFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value value = Parse(c.bytes, kStrict);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.hasLoneSurrogate, c.lone);
  }
}

TEST(JsonParseTest, EmptyContainers) {
  const Value object = Parse("{}", kStrict);
  EXPECT_EQ(object.type, ValueType::Object);
  EXPECT_TRUE(object.members.empty());
  const Value array = Parse(" [ \n ] ", kStrict);
  EXPECT_EQ(array.type, ValueType::Array);
  EXPECT_TRUE(array.items.empty());
}

TEST(JsonParseTest, ContainersKeepDocumentOrder) {
  const Value root =
      Parse(R"({"b": [1, "two", true, null, {}], "a": {"x": false, "y": []}})", kStrict);
  ASSERT_EQ(root.type, ValueType::Object);
  ASSERT_EQ(root.members.size(), 2u);
  EXPECT_EQ(root.members[0].name, L"b");
  EXPECT_EQ(root.members[1].name, L"a");
  const Value& b = root.members[0].value;
  ASSERT_EQ(b.items.size(), 5u);
  EXPECT_EQ(b.items[0].text, L"1");
  EXPECT_EQ(b.items[1].text, L"two");
  EXPECT_EQ(b.items[2].type, ValueType::True);
  EXPECT_EQ(b.items[3].type, ValueType::Null);
  EXPECT_EQ(b.items[4].type, ValueType::Object);
  const Value& a = root.members[1].value;
  ASSERT_EQ(a.members.size(), 2u);
  EXPECT_EQ(a.members[0].value.type, ValueType::False);
  EXPECT_EQ(a.members[1].value.type, ValueType::Array);
}

TEST(JsonParseTest, DuplicateMembersAreKeptAndTheLastIsFound) {
  const Value root = Parse(R"({"a": 1, "b": 0, "a": 2})", kStrict);
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].value.text, L"1");
  EXPECT_EQ(root.members[2].value.text, L"2");
  ASSERT_NE(Find(root, L"a"), nullptr);
  EXPECT_EQ(Find(root, L"a")->text, L"2");
  EXPECT_EQ(Find(root, L"A"), nullptr);  // names are case-sensitive
  EXPECT_EQ(Find(root, L"c"), nullptr);
  EXPECT_EQ(Find(root.members[0].value, L"a"), nullptr);  // not an object
}

TEST(JsonParseTest, NestingLimit) {
  const ParseOptions four{4, false, false};
  EXPECT_EQ(Parse("[[[[1]]]]", four).items[0].items[0].items[0].items[0].text, L"1");
  EXPECT_EQ(Parse(R"({"a":[{"b":[]}]})", four).type, ValueType::Object);
  EXPECT_EQ(Parse("1", {0, false, false}).text, L"1");  // scalars need no depth
}

TEST(JsonParseTest, TrailingCommasWhenAllowed) {
  const Value array = Parse("[1 , ]", kTrailingOnly);
  ASSERT_EQ(array.items.size(), 1u);
  EXPECT_EQ(array.items[0].text, L"1");
  const Value object = Parse("{\"a\":1,\n}", kTrailingOnly);
  ASSERT_EQ(object.members.size(), 1u);
  EXPECT_EQ(Parse("[[],]", kLenient).items.size(), 1u);
}

TEST(JsonParseTest, CommentsWhenAllowed) {
  struct Case {
    const char* name;
    std::string bytes;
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
    EXPECT_EQ(Parse(c.bytes, kLenient).items.size(), c.items);
  }
  EXPECT_EQ(Parse("[\"/* not */\"]", kLenient).items[0].text, L"/* not */");
  const Value object = Parse("{ // name next\n \"a\" /* x */ : /* y */ 1 }", kCommentsOnly);
  EXPECT_EQ(Find(object, L"a")->text, L"1");
}

TEST(JsonParseTest, ValuesCopyDeeply) {
  Value original = Parse(R"({"a": [{"b": "c"}]})", kStrict);
  const Value copy = original;
  original.members[0].value.items[0].members[0].value.text = L"changed";
  EXPECT_EQ(Find(copy.members[0].value.items[0], L"b")->text, L"c");
  const Value moved = std::move(original);
  EXPECT_EQ(Find(moved.members[0].value.items[0], L"b")->text, L"changed");
}

}  // namespace
}  // namespace dl::json
