/*
 * Checks how parsed JSON values are turned into typed C++ results, and what is thrown when that is
 * impossible. Text goes through Parse under one strict option set, and the accessors then read
 * from the resulting Document's root. AsInteger answers with an empty optional when it cannot
 * convert, while the Require functions throw an UpdateError that carries the code passed in.
 * Values are reached by reference into their Document, so each test keeps the Document in a named
 * local while it reads.
 */
#include "json/accessors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "core/errors.h"
#include "json/reader.h"

namespace dl::json {
namespace {

// Nesting up to 64 levels, with neither comments nor trailing commas accepted.
constexpr ParseOptions kStrict{64, false, false};
constexpr const char* kCode = "MANIFEST_INVALID";

// Returns what AsInteger reads from the document's top value.
std::optional<std::int64_t> IntegerOf(std::string_view bytes) {
  // The result is a plain number or nothing, so it stays valid after this local document is
  // destroyed on return.
  const Document document = Parse(bytes, kStrict);
  return AsInteger(document.root());
}

// Returns the UpdateError text of a call that must fail, checking the code first.
std::string ErrorOf(const std::function<void()>& call) {
  // Only UpdateError is caught; another exception type escapes to the test framework and fails the
  // test. A call that returns normally yields "(no error)", which matches no expected message, so
  // a missing throw is reported as well.
  try {
    call();
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.Code(), kCode);
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------
// AsInteger

TEST(JsonAsIntegerTest, Cases) {
  // The spelling decides, not the value: 1.0 and 1e3 are whole numbers, yet a fraction or exponent
  // gives nullopt. The limits are tested on both sides, so 9223372036854775807 converts and one
  // more does not. 18446744073709551616 is 2^64, which would wrap to 0 in unchecked 64-bit
  // arithmetic.
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"-17", -17},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"10E0", std::nullopt},
      {"-1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IntegerOf(c.text), c.expected);
  }
}

TEST(JsonAsIntegerTest, OnlyNumbersConvert) {
  EXPECT_EQ(IntegerOf("\"12\""), std::nullopt);
  EXPECT_EQ(IntegerOf("true"), std::nullopt);
  EXPECT_EQ(IntegerOf("[1]"), std::nullopt);
  // A Document that was never filled by Parse still has a root that can be asked.
  const Document empty;
  EXPECT_EQ(AsInteger(empty.root()), std::nullopt);
}

// ---------------------------------------------------------------------------
// Typed field accessors

TEST(JsonRequireTest, Successes) {
  const Document document =
      Parse(R"({"s": "caf\u00e9", "i": -12, "t": true, "f": false, "a": [1], "o": {"k": 1},)"
            R"( "dup": 1, "dup": "last"})",
            kStrict);
  const Value& doc = document.root();
  EXPECT_EQ(RequireField(kCode, doc, L"i").text().ToUtf16(), L"-12");
  EXPECT_EQ(RequireString(kCode, doc, L"s"), L"caf\x00E9");
  EXPECT_EQ(RequireInteger(kCode, doc, L"i"), -12);
  EXPECT_TRUE(RequireBoolean(kCode, doc, L"t"));
  EXPECT_FALSE(RequireBoolean(kCode, doc, L"f"));
  EXPECT_EQ(RequireArray(kCode, doc, L"a").items().size(), 1u);
  // Compares addresses: the accessor must return the member inside the document, not a copy.
  EXPECT_EQ(&RequireObject(kCode, doc, L"o"), Find(doc, L"o"));
  EXPECT_EQ(RequireString(kCode, doc, L"dup"), L"last");
}

TEST(JsonRequireTest, FailuresCarryTheCallersCodeAndMessage) {
  // The first "dup" is a string and the second a number, so RequireString can fail on it only if
  // the later one is used. "lone" parses, and is refused only when read as a string.
  const Document document =
      Parse(R"({"s": "x", "n": 1.5, "big": 9223372036854775808, "t": true, "a": [], "o": {},)"
            R"( "nul": null, "lone": "\uD800", "caf\u00e9": 0, "dup": "x", "dup": 1})",
            kStrict);
  const Value& doc = document.root();
  const Document arrayDocument = Parse("[1]", kStrict);
  const Value& array = arrayDocument.root();
  // The lambdas capture by reference, so both documents must outlive the loop that runs them.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      // Missing always wins over the type message.
      {"field missing", [&] { RequireField(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"string missing", [&] { RequireString(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"integer missing", [&] { RequireInteger(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"boolean missing", [&] { RequireBoolean(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"array missing", [&] { RequireArray(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"object missing", [&] { RequireObject(kCode, doc, L"zz"); }, "missing field 'zz'"},
      {"holder not an object", [&] { RequireString(kCode, array, L"s"); }, "missing field 's'"},
      {"names are case-sensitive", [&] { RequireField(kCode, doc, L"S"); }, "missing field 'S'"},
      {"name shown as UTF-8", [&] { RequireField(kCode, doc, L"\x00E9t\x00E9"); },
       "missing field '\xC3\xA9t\xC3\xA9'"},
      // Wrong kinds.
      {"number as string", [&] { RequireString(kCode, doc, L"n"); }, "'n' must be a string"},
      {"null as string", [&] { RequireString(kCode, doc, L"nul"); }, "'nul' must be a string"},
      {"lone surrogate", [&] { RequireString(kCode, doc, L"lone"); }, "'lone' must be a string"},
      {"fraction", [&] { RequireInteger(kCode, doc, L"n"); }, "'n' must be an integer"},
      {"too big", [&] { RequireInteger(kCode, doc, L"big"); }, "'big' must be an integer"},
      {"string as integer", [&] { RequireInteger(kCode, doc, L"s"); }, "'s' must be an integer"},
      {"string as boolean", [&] { RequireBoolean(kCode, doc, L"s"); }, "'s' must be a boolean"},
      {"null as boolean", [&] { RequireBoolean(kCode, doc, L"nul"); }, "'nul' must be a boolean"},
      {"object as array", [&] { RequireArray(kCode, doc, L"o"); }, "'o' must be an array"},
      {"array as object", [&] { RequireObject(kCode, doc, L"a"); }, "'a' must be an object"},
      {"later duplicate decides", [&] { RequireString(kCode, doc, L"dup"); },
       "'dup' must be a string"},
      {"non-ASCII name", [&] { RequireString(kCode, doc, L"caf\x00E9"); },
       "'caf\xC3\xA9' must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full text is the code, a colon and the message, as in "MANIFEST_INVALID: missing field
    // 'zz'".
    EXPECT_EQ(ErrorOf(c.call), std::string(kCode) + ": " + c.message);
  }
}

}  // namespace
}  // namespace dl::json
