// Pins down everything the reader gives its consumers, for a large body of documents:
// each file of the fuzz corpora (fuzz/corpus/**), of the public parsing suite
// (testsuite/) and a table of tricky documents below is parsed under several option
// sets, and the outcome is written as a canonical text (every value with its kind,
// text, integer reading and lone-surrogate flag; every member with the one Find
// returns for its name; the typed accessors on the root's members; or the
// SyntaxError message). The texts are kept in golden/ and any difference fails.
//
// To record the golden files again after an intended change, run the test with
// DL_JSON_RECORD_GOLDEN=1 in the environment and review the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "json/accessors.h"
#include "json/reader.h"

namespace dl::json {
namespace {

namespace stdfs = std::filesystem;

// ---------------------------------------------------------------------------
// The canonical text of an outcome

// Writes UTF-16 text between quotation marks: printable ASCII as it is, every other
// unit (and the quotation mark and backslash) as \uXXXX, so the golden files are
// plain ASCII and show each code unit.
void AppendQuoted(std::wstring_view text, std::string& out) {
  out += '"';
  for (const wchar_t unit : text) {
    const auto code = static_cast<unsigned>(unit);
    if (code >= 0x20 && code < 0x7F && unit != L'"' && unit != L'\\') {
      out += static_cast<char>(code);
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04X", code);
      out += escape;
    }
  }
  out += '"';
}

void AppendIndent(int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void DumpValue(const Value& value, int depth, std::string& out) {
  AppendIndent(depth, out);
  switch (value.type()) {
    case ValueType::Null:
      out += "null";
      break;
    case ValueType::False:
      out += "false";
      break;
    case ValueType::True:
      out += "true";
      break;
    case ValueType::Number: {
      out += "number ";
      AppendQuoted(value.text().ToUtf16(), out);
      const std::optional<std::int64_t> integer = AsInteger(value);
      out += integer ? " integer " + std::to_string(*integer) : " not an integer";
      break;
    }
    case ValueType::String:
      out += "string ";
      AppendQuoted(value.text().ToUtf16(), out);
      break;
    case ValueType::Array:
      out += "array of " + std::to_string(value.items().size());
      break;
    case ValueType::Object:
      out += "object of " + std::to_string(value.members().size());
      break;
  }
  if (value.hasLoneSurrogate()) out += " lone surrogate";
  out += '\n';
  for (const Value& item : value.items()) DumpValue(item, depth + 1, out);
  const auto members = value.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::wstring name = members[i].name().ToUtf16();
    AppendIndent(depth + 1, out);
    out += "member " + std::to_string(i) + " ";
    AppendQuoted(name, out);
    // Which member Find returns for this name: the last of its duplicates.
    const Value* found = Find(value, name);
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (&members[k].value() == found) out += ", found as member " + std::to_string(k);
    }
    out += '\n';
    DumpValue(members[i].value(), depth + 2, out);
  }
}

// Writes what each typed accessor answers for the name: its result or its error.
void DumpAccessors(const Value& holder, std::wstring_view name, std::string& out) {
  const auto outcome = [&](const char* accessor, const std::function<std::string()>& call) {
    out += "  ";
    out += accessor;
    out += ' ';
    AppendQuoted(name, out);
    out += ": ";
    try {
      out += call();
    } catch (const UpdateError& e) {
      out += std::string("UpdateError with code ") + e.Code() + ": " + e.what();
    }
    out += '\n';
  };
  constexpr const char* kCode = "GOLDEN_CODE";
  outcome("RequireField", [&] {
    return std::to_string(static_cast<int>(RequireField(kCode, holder, name).type()));
  });
  outcome("RequireString", [&] {
    std::string quoted;
    AppendQuoted(RequireString(kCode, holder, name), quoted);
    return quoted;
  });
  outcome("RequireInteger", [&] { return std::to_string(RequireInteger(kCode, holder, name)); });
  outcome("RequireBoolean",
          [&] { return std::string(RequireBoolean(kCode, holder, name) ? "true" : "false"); });
  outcome("RequireArray",
          [&] { return std::to_string(RequireArray(kCode, holder, name).items().size()); });
  outcome("RequireObject",
          [&] { return std::to_string(RequireObject(kCode, holder, name).members().size()); });
}

// Returns the canonical text of parsing bytes under options.
std::string Outcome(std::string_view bytes, const ParseOptions& options) {
  std::string out;
  try {
    const Document document = Parse(bytes, options);
    const Value& root = document.root();
    DumpValue(root, 0, out);
    if (root.type() != ValueType::Object) return out;
    // The accessors on the root: each distinct member name, and one that is absent.
    out += "accessors\n";
    std::vector<std::wstring> names;
    for (const Member& member : root.members()) {
      std::wstring name = member.name().ToUtf16();
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
    names.push_back(L"absent");
    for (const std::wstring& name : names) DumpAccessors(root, name, out);
  } catch (const SyntaxError& e) {
    out += std::string("SyntaxError ") + e.what() + "\n";
  } catch (const std::exception& e) {
    out += std::string("unexpected exception ") + e.what() + "\n";
  }
  return out;
}

// The option sets every document is read with: those of the launcher's formats,
// the secret mode, and one that allows no container at all.
struct NamedOptions {
  const char* name;
  ParseOptions options;
};
constexpr NamedOptions kOptionSets[] = {
    {"strict, depth 64", {64, false, false}},
    {"strict, depth 4", {4, false, false}},
    {"strict, depth 8, secret texts", {8, false, false, true}},
    {"comments and trailing commas, depth 64", {64, true, true}},
    {"comments only, depth 64", {64, true, false}},
    {"trailing commas only, depth 64", {64, false, true}},
    {"depth 0", {0, false, false}},
};

// The outcome under each option set; an outcome equal to an earlier one is named,
// not repeated.
std::string AllOutcomes(std::string_view bytes) {
  std::string out;
  std::vector<std::pair<const char*, std::string>> seen;
  for (const NamedOptions& set : kOptionSets) {
    std::string outcome = Outcome(bytes, set.options);
    out += std::string("-- ") + set.name;
    const auto earlier = std::find_if(seen.begin(), seen.end(),
                                      [&](const auto& entry) { return entry.second == outcome; });
    if (earlier != seen.end()) {
      out += std::string(": as ") + earlier->first + "\n";
      continue;
    }
    out += ":\n" + outcome;
    seen.emplace_back(set.name, std::move(outcome));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Golden files: one entry per document, "== name" followed by its outcomes

using Entries = std::map<std::string, std::string>;

std::string ReadBytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Entries ReadGolden(const stdfs::path& path) {
  Entries entries;
  std::istringstream in(ReadBytes(path));
  std::string line;
  std::string* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      current = &entries[line.substr(3)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return entries;
}

void WriteGolden(const stdfs::path& path, const Entries& entries) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& [name, text] : entries) out << "== " << name << "\n" << text;
}

bool Recording() {
  const char* record = std::getenv("DL_JSON_RECORD_GOLDEN");
  return record != nullptr && std::string(record) == "1";
}

// Compares the outcomes of the documents with golden/<file>, or records them.
void CheckAgainstGolden(const std::string& file,
                        const std::map<std::string, std::string>& documents) {
  Entries actual;
  for (const auto& [name, bytes] : documents) actual[name] = AllOutcomes(bytes);
  const stdfs::path path = stdfs::path(DL_JSON_GOLDEN_DIR) / file;
  if (Recording()) {
    WriteGolden(path, actual);
    GTEST_SKIP() << "recorded " << path.string();
  }
  const Entries expected = ReadGolden(path);
  ASSERT_FALSE(expected.empty()) << "no golden file " << path.string();
  EXPECT_EQ(actual.size(), expected.size());
  for (const auto& [name, text] : expected) {
    SCOPED_TRACE(name);
    const auto found = actual.find(name);
    ASSERT_NE(found, actual.end()) << "document missing";
    EXPECT_EQ(found->second, text);
  }
}

// Returns every regular file under folder, keyed by its path relative to folder.
std::map<std::string, std::string> FilesUnder(const stdfs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().lexically_relative(folder).generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

TEST(JsonGoldenTest, FuzzCorpora) {
  const auto files = FilesUnder(DL_JSON_FUZZ_CORPUS_DIR);
  ASSERT_GE(files.size(), 70u) << "corpus not found in " << DL_JSON_FUZZ_CORPUS_DIR;
  CheckAgainstGolden("fuzz_corpora.txt", files);
}

TEST(JsonGoldenTest, ParsingSuite) {
  auto files = FilesUnder(DL_JSON_TESTSUITE_DIR);
  files.erase("README.md");
  ASSERT_GE(files.size(), 290u) << "test suite not found in " << DL_JSON_TESTSUITE_DIR;
  CheckAgainstGolden("parsing_suite.txt", files);
}

// Documents chosen for the corners of the reader: escapes against raw bytes, surrogate
// pairs and lone halves, duplicates, numbers at the edges of 64 bits, nesting at the
// limits, comments and trailing commas, and failures at every position a detail can
// be reported at.
TEST(JsonGoldenTest, TrickyDocuments) {
  const std::map<std::string, std::string> documents = {
      // Strings: escapes, raw UTF-8 and the two together.
      {"short escapes", R"(["\"\\\/\b\f\n\r\t"])"},
      {"escape and raw e acute", "[\"\\u00e9\", \"\xC3\xA9\", \"\\u00E9\"]"},
      {"escaped NUL", R"(["a\u0000b"])"},
      {"raw and escaped pair", "[\"\xF0\x9F\x98\x80\", \"\\uD83D\\uDE00\", \"\\ud83d\\ude00\"]"},
      {"escaped pair split by text", R"(["\uD83Dx\uDE00"])"},
      {"lone halves", R"(["\uD800", "\uDC00", "\uDE00\uD83D", "\uD800\uD800\uDC00", "x\uDBFF"])"},
      {"escaped high before raw four bytes", "[\"\\uD83D\xF0\x9F\x98\x80\"]"},
      {"raw four bytes before escaped low", "[\"\xF0\x9F\x98\x80\\uDE00\"]"},
      {"BMP edges", R"(["\u007F\u0080\u07FF\u0800\uFFFF\uD7FF\uE000"])"},
      {"raw BMP edges",
       "[\"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\"]"},
      {"raw U+10FFFF", "[\"\xF4\x8F\xBF\xBF\"]"},
      {"long ascii", "\"" + std::string(5000, 'x') + "\""},
      {"long mixed", "\"" + std::string(300, 'a') + "\\n\xC3\xA9" + std::string(300, 'b') + "\""},
      {"names with escapes", R"({"a\u0062":1, "\uD83D\uDE00":2, "\u00e9":3, "ab":4})"},
      {"empty name and value", R"({"":""})"},
      {"DEL raw", "[\"\x7F\"]"},
      // Failures inside strings.
      {"control character", "[\"a\x01\"]"},
      {"overlong", "[\"\xC0\xAF\"]"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
      {"truncated sequence at quote", "[\"\xE2\x82\"]"},
      {"sequence cut by escape", "[\"\xE2\\n\x82\xAC\"]"},
      {"bad UTF-8 then control", "[\"\xFF\x01\"]"},
      {"bad UTF-8 then end", "[\"\xFF"},
      {"escape then end", "[\"\\"},
      {"short unicode escape", "[\"\\u12"},
      {"bad hex", "[\"\\u12G4\"]"},
      {"lone surrogate in name", R"({"\uD800":1})"},
      {"pair in name is fine", R"({"\uD800\uDC00":1})"},
      {"lone surrogate in later name", R"({"a":1,"b\uDC00":2})"},
      // Numbers.
      {"integers at the edges",
       "[0, -0, 9223372036854775807, -9223372036854775808, 9223372036854775808, "
       "-9223372036854775809, 18446744073709551616]"},
      {"fractions and exponents", "[1.0, 1e3, 10E0, -1.50e+3, 0.5e-7, 1E+2, 123.456e-789]"},
      {"long number", "[" + std::string(400, '7') + "]"},
      {"number failures", "[-]"},
      {"number then letter", "[1x]"},
      {"leading zero", "[01]"},
      {"fraction without digits", "[1.]"},
      {"exponent without digits", "[1e+]"},
      // Containers.
      {"duplicates", R"({"a":1,"b":0,"a":2,"a":{"c":[]}})"},
      {"nested duplicates", R"({"x":{"k":1,"k":2},"x":{"k":3}})"},
      {"empty containers", R"([{}, [], {"a":[]}, [[]], {"b":{}}])"},
      {"mixed array", R"([null, true, false, 0, "", [], {}])"},
      {"four deep", "[[[[1]]]]"},
      {"five deep", "[[[[[1]]]]]"},
      {"eight deep objects", R"({"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":1}}}}}}}})"},
      {"nine deep objects", R"({"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":1}}}}}}}}})"},
      {"sixty-four deep", std::string(64, '[') + std::string(64, ']')},
      {"sixty-five deep", std::string(65, '[') + std::string(65, ']')},
      {"many members",
       [] {
         std::string doc = "{";
         for (int i = 0; i < 300; ++i)
           doc += (i ? ",\"m" : "\"m") + std::to_string(i % 17) + "\":" + std::to_string(i);
         return doc + "}";
       }()},
      {"many items",
       [] {
         std::string doc = "[";
         for (int i = 0; i < 500; ++i) doc += (i ? ",[" : "[") + std::to_string(i) + ",\"s\"]";
         return doc + "]";
       }()},
      // White space, comments and trailing commas.
      {"white space everywhere", " \t\r\n{ \"a\" \n:\t[ 1 ,\r2 ] , \"b\" : null }\n "},
      {"comments between tokens", "/* a */ [ // b\n 1 /* c */, /**/ 2 ] // end"},
      {"comment then end", "[1] //"},
      {"unterminated comment", "[1] /* x"},
      {"slash alone", "[1, /x]"},
      {"trailing commas", "[1, {\"a\":2,},]"},
      {"trailing comma then space", "[1 , \n ]"},
      {"double trailing comma", "[1,,]"},
      {"comma alone", "[,]"},
      {"object comma alone", "{,}"},
      // Failures at the document level.
      {"empty", ""},
      {"byte order mark", "\xEF\xBB\xBF[]"},
      {"data after", "[] []"},
      {"literal typo", "[tru]"},
      {"literal then letters", "[truex]"},
      {"unterminated array", "[1"},
      {"unterminated object", "{\"a\":1"},
      {"missing colon", "{\"a\" 1}"},
      {"missing name", "{1:1}"},
      {"wrong close", "[1}"},
      {"secret text then failure", R"({"accessToken":"Zq7-secret","x":[1,2,tru]})"},
  };
  CheckAgainstGolden("tricky_documents.txt", documents);
}

}  // namespace
}  // namespace dl::json
