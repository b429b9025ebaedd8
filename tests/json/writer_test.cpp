/*
 * Drives a Writer through sequences of calls and compares the finished text byte for byte, so
 * indentation, separators and escapes are all pinned. A valid sequence opens one root object, adds
 * keyed members, closes what it opened and then calls Finish; calls that break this order must
 * throw std::logic_error. Two tests read the output back with Parse to show that limits and
 * unusual characters survive. The last test covers the two escaping functions on their own.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "json/accessors.h"
#include "json/reader.h"

namespace dl::json {
namespace {

// ---------------------------------------------------------------------------
// Layout

TEST(JsonWriterTest, OneMember) {
  Writer writer;
  writer.BeginObject();
  writer.WriteString(L"tag", L"<b>");
  writer.EndObject();
  EXPECT_EQ(writer.Finish(), "{\n  \"tag\": \"\\u003Cb\\u003E\"\n}");
}

TEST(JsonWriterTest, EmptyRoot) {
  Writer writer;
  writer.BeginObject();
  writer.EndObject();
  // An object without members closes on the same line, with no line break or indentation inside.
  EXPECT_EQ(writer.Finish(), "{}");
}

TEST(JsonWriterTest, NestedDocument) {
  Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", L"duskmere-install-state-v1");
  writer.WriteInteger(L"sequence", 42);
  writer.WriteBoolean(L"complete", true);
  // Within an object an array needs a key, while the elements opened inside the array have none.
  writer.BeginArray(L"files");
  writer.BeginObject();
  writer.WriteString(L"path", L"bin/game.exe");
  writer.WriteInteger(L"size", -1);
  writer.EndObject();
  writer.BeginObject();
  writer.EndObject();
  writer.EndArray();
  writer.BeginArray(L"empty");
  writer.EndArray();
  // A member after closed containers checks that the writer returns to the outer object's state:
  // the comma after [] and the indentation must be those of that level.
  writer.WriteBoolean(L"last", false);
  writer.EndObject();
  EXPECT_EQ(writer.Finish(),
            "{\n"
            "  \"format\": \"duskmere-install-state-v1\",\n"
            "  \"sequence\": 42,\n"
            "  \"complete\": true,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"bin/game.exe\",\n"
            "      \"size\": -1\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"last\": false\n"
            "}");
}

TEST(JsonWriterTest, IntegersAtTheLimits) {
  Writer writer;
  writer.BeginObject();
  // The magnitude of the minimum, 9223372036854775808, does not fit in a signed 64-bit integer, so
  // negating the value before printing its digits would overflow.
  writer.WriteInteger(L"min", std::numeric_limits<std::int64_t>::min());
  writer.WriteInteger(L"max", std::numeric_limits<std::int64_t>::max());
  writer.WriteInteger(L"zero", 0);
  writer.EndObject();
  const std::string text = writer.Finish();
  EXPECT_EQ(text,
            "{\n  \"min\": -9223372036854775808,\n  \"max\": 9223372036854775807,\n"
            "  \"zero\": 0\n}");
  const Document back = Parse(text, {4, false, false});
  EXPECT_EQ(RequireInteger("X", back.root(), L"min"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(RequireInteger("X", back.root(), L"max"), std::numeric_limits<std::int64_t>::max());
}

TEST(JsonWriterTest, KeysAreEscapedAndTextRoundTrips) {
  const std::wstring key = L"a\"b\\c\n\x00E9\xD83D\xDE00<&>'+/\x7F";
  // Only the value gets the lone surrogate, because the reader refuses one in a property name and
  // the round trip would fail there.
  const std::wstring value = key + L"\xD800";  // a lone surrogate survives as \uD800
  Writer writer;
  writer.BeginObject();
  writer.WriteString(key, value);
  writer.EndObject();
  const std::string text = writer.Finish();
  // The cast matters where char is signed: a byte of 0x80 or above would be negative and pass the
  // comparison.
  for (const char byte : text) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
  const Document back = Parse(text, {4, false, false});
  const auto members = back.root().members();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name().ToUtf16(), key);
  EXPECT_EQ(members[0].value().text().ToUtf16(), value);
  EXPECT_TRUE(members[0].value().hasLoneSurrogate());
}

TEST(JsonWriterTest, FinishLeavesTheWriterEmpty) {
  Writer writer;
  writer.BeginObject();
  writer.WriteInteger(L"a", 1);
  writer.EndObject();
  // The text is not needed here; the call is made for its effect of clearing the writer. Without
  // that, the next BeginObject would count as a second root and throw.
  writer.Finish();
  writer.BeginObject();
  writer.EndObject();
  EXPECT_EQ(writer.Finish(), "{}");
}

// Misuse would write a document that no reader accepts; it fails loudly instead.
TEST(JsonWriterTest, MisuseThrows) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. In rows with several calls
    // the last one is the misuse and the earlier ones only set up the state for it.
    void (*calls)(Writer&);
  } cases[] = {
      {"member without object", [](Writer& w) { w.WriteInteger(L"a", 1); }},
      {"array as root", [](Writer& w) { w.BeginArray(L"a"); }},
      {"member inside array",
       [](Writer& w) {
         w.BeginObject();
         w.BeginArray(L"a");
         w.WriteBoolean(L"b", true);
       }},
      {"object as member without key",
       [](Writer& w) {
         w.BeginObject();
         w.BeginObject();
       }},
      {"second root",
       [](Writer& w) {
         w.BeginObject();
         w.EndObject();
         w.BeginObject();
       }},
      {"close array on object",
       [](Writer& w) {
         w.BeginObject();
         w.EndArray();
       }},
      {"close with nothing open", [](Writer& w) { w.EndObject(); }},
      {"finish with open object",
       [](Writer& w) {
         w.BeginObject();
         w.Finish();
       }},
      {"finish with nothing written", [](Writer& w) { w.Finish(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each row, so that the state left by one misuse cannot cause the exception
    // expected from the next.
    Writer writer;
    EXPECT_THROW(c.calls(writer), std::logic_error);
  }
}

// ---------------------------------------------------------------------------
// Escaping

TEST(JsonEscapeTest, Table) {
  struct Case {
    const char* name;
    std::wstring text;
    std::string ascii;
    std::string utf8;
  } cases[] = {
      {"short escapes", L"\b\t\n\f\r\\", "\\b\\t\\n\\f\\r\\\\", "\\b\\t\\n\\f\\r\\\\"},
      {"quotation mark", L"\"", "\\u0022", "\\\""},
      {"HTML and command-line characters", L"&'+<>", "\\u0026\\u0027\\u002B\\u003C\\u003E",
       "&'+<>"},
      {"printable ASCII", L" !#$%()*,-./09:;=?@AZ[]^_`az{|}~", " !#$%()*,-./09:;=?@AZ[]^_`az{|}~",
       " !#$%()*,-./09:;=?@AZ[]^_`az{|}~"},
      {"other controls and DEL", std::wstring(L"\0\x01\x1F\x7F", 4), "\\u0000\\u0001\\u001F\\u007F",
       "\\u0000\\u0001\\u001F\\u007F"},
      {"two bytes", L"\x00E9", "\\u00E9", "\xC3\xA9"},
      {"first non-ASCII", L"\x0080", "\\u0080", "\xC2\x80"},
      {"three bytes", L"\x20AC", "\\u20AC", "\xE2\x82\xAC"},
      {"largest BMP", L"\xFFFF", "\\uFFFF", "\xEF\xBF\xBF"},
      {"pair", L"\xD83D\xDE00", "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
      {"highest pair", L"\xDBFF\xDFFF", "\\uDBFF\\uDFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high", L"\xD800x", "\\uD800x", "\\uD800x"},
      {"lone low", L"\xDC00", "\\uDC00", "\\uDC00"},
      {"high at end", L"a\xDBFF", "a\\uDBFF", "a\\uDBFF"},
      {"reversed pair", L"\xDE00\xD83D", "\\uDE00\\uD83D", "\\uDE00\\uD83D"},
      {"two highs then low", L"\xD800\xD83D\xDE00", "\\uD800\\uD83D\\uDE00",
       "\\uD800\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ascii = "<";
    EscapeAscii(c.text, ascii);
    EXPECT_EQ(ascii, "<" + c.ascii);  // appends, keeping what was there
    std::string utf8;
    EscapeUtf8(c.text, utf8);
    EXPECT_EQ(utf8, c.utf8);
  }
}

}  // namespace
}  // namespace dl::json
