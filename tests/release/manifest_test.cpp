/*
 * Checks how a release manifest is parsed: the values read, the order of the files, the limits,
 * and the exact code and message of each refusal. Small helpers build the JSON from text pieces,
 * so a test can break one piece and leave the rest valid. Most tests start from a valid manifest,
 * change a single spot and hand it to ExpectFailure. As the helpers paste text without checking
 * it, the tests depend on the exact wording and layout that ManifestJson produces.
 */
#include "release/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace dl::release {
namespace {

// Parentheses matter here: with braces this would be a string of two characters instead of 64
// times the letter.
const std::string kHashA(64, 'a');
// Differs from the file hash, so a test can tell which of the two was read.
const std::string kHashB(64, 'b');

struct TestFile {
  // Pasted into the JSON without escaping, so it must not contain quotes or backslashes.
  std::string path;
  // Signed, so that a negative size can be written.
  long long size;
  std::string chunks;  // JSON array text
};

// Every file gets the same well-formed hash. Nothing here has content to hash, so only its form
// counts.
std::string FileJson(const TestFile& f) {
  return R"({"path":")" + f.path + R"(","size":)" + std::to_string(f.size) + R"(,"sha256":")" +
         kHashA + R"(","chunks":)" + f.chunks + "}";
}

// The size and hash are not checked, which lets tests write chunks that the parser must refuse.
std::string Chunk(long long size, const std::string& hash = kHashB) {
  return R"({"sha256":")" + hash + R"(","size":)" + std::to_string(size) + "}";
}

// A valid manifest around the given pieces; each piece is JSON text.
std::string ManifestJson(const std::vector<TestFile>& files,
                         const std::string& executable = "game.exe",
                         const std::string& header = R"("product":"game","channel":"live")") {
  std::string list;
  for (const TestFile& f : files) list += (list.empty() ? "" : ",") + FileJson(f);
  // The files array has to stay the last member, so that the document ends in "]}".
  // ManifestWithEntries inserts just before those two characters, and FieldFaults replaces pieces
  // of this text literally, so a change in wording or spacing here breaks those tests.
  return R"({"format":"duskmere-release-manifest-v1",)" + header +
         R"(,"version":"1.2.3","sequence":7,"launch":{"executable":")" + executable +
         R"(","arguments":["-windowed","x y"]},"files":[)" + list + "]}";
}

// The smallest valid release: it contains the default launch executable, and its one chunk adds up
// to its size.
std::vector<TestFile> GameOnly() { return {{"game.exe", 10, "[" + Chunk(10) + "]"}}; }

// Both the code and the whole message must match. An exception of another type is not caught here
// and fails the test by itself.
void ExpectFailure(const std::string& document, const char* code, const std::string& message) {
  try {
    ParseManifest(document);
    ADD_FAILURE() << "accepted";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.Code(), code);
    EXPECT_EQ(std::string(e.what()), std::string(code) + ": " + message);
  }
}

TEST(ParseManifestTest, ReadsAValidManifest) {
  // The chunks of game.exe add up to its size, 4 + 6 = 10, and the empty file has an empty chunk
  // list. The files are given out of order, so the sort shows in the result.
  const Manifest m =
      ParseManifest(ManifestJson({{"game.exe", 10, "[" + Chunk(4) + "," + Chunk(6, kHashA) + "]"},
                                  {"Data/b.pak", 0, "[]"},
                                  {"Data/a.pak", 3, "[" + Chunk(3) + "]"}}));
  EXPECT_EQ(m.product, L"game");
  EXPECT_EQ(m.channel, L"live");
  EXPECT_EQ(m.version, L"1.2.3");
  EXPECT_EQ(m.sequence, 7);
  EXPECT_EQ(m.launch.executable, L"game.exe");
  EXPECT_EQ(m.launch.arguments, (std::vector<std::wstring>{L"-windowed", L"x y"}));
  ASSERT_EQ(m.files.size(), 3u);
  // Sorted by path, ordinal: upper-case letters before lower-case.
  EXPECT_EQ(m.files[0].path, L"Data/a.pak");
  EXPECT_EQ(m.files[1].path, L"Data/b.pak");
  EXPECT_EQ(m.files[2].path, L"game.exe");
  ASSERT_EQ(m.files[2].chunks.size(), 2u);
  EXPECT_EQ(m.files[2].chunks[1].size, 6);
  // The second chunk was given the other hash, so this also shows that chunks keep their order.
  EXPECT_EQ(m.files[2].chunks[1].sha256, std::wstring(64, L'a'));
  EXPECT_TRUE(m.files[1].chunks.empty());
}

TEST(ParseManifestTest, LaunchExecutableMatchesIgnoringCase) {
  // The release holds game.exe, and the launch entry names it in a different case.
  EXPECT_NO_THROW(ParseManifest(ManifestJson(GameOnly(), "Game.EXE")));
}

TEST(ParseManifestTest, DocumentFaults) {
  // The row with the other format also lacks most other fields, yet reports the format, which is
  // therefore looked at first. The nested row has eight arrays inside an object, too deep for the
  // parser, and is reported just like broken JSON.
  struct Case {
    const char* name;
    std::string document;
    std::string message;
  } cases[] = {
      // The document as a whole.
      {"not JSON", "{", "manifest is not valid JSON"},
      {"too deep", R"({"a":[[[[[[[[1]]]]]]]]})", "manifest is not valid JSON"},
      {"other format", R"({"format":"duskmere-release-manifest-v2","product":"game"})",
       "unknown format"},
      {"no format", R"({"product":"game"})", "missing field 'format'"},
      // Identity.
      {"upper-case product",
       ManifestJson(GameOnly(), "game.exe", R"("product":"Game","channel":"live")"),
       "'product' is not a valid id"},
      {"33-character channel",
       ManifestJson(GameOnly(), "game.exe",
                    R"("product":"game","channel":")" + std::string(33, 'c') + "\""),
       "'channel' is not a valid id"},
      {"numeric product", ManifestJson(GameOnly(), "game.exe", R"("product":5,"channel":"live")"),
       "'product' must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.document, "MANIFEST_INVALID", c.message);
  }
}

// Works on a copy, so one valid document can serve many rows, and changes the first match only.
// The text must be present: a failed search makes replace throw std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(ParseManifestTest, FieldFaults) {
  const std::string valid = ManifestJson(GameOnly());
  // A sequence of 7.0 is refused although its value is whole, since the number must be written as
  // an integer. A null argument has a message of its own, while a number or a lone surrogate
  // counts as the wrong type.
  struct Case {
    const char* name;
    // In the last row the array is wrapped in an object, and the added brace closes it, so the
    // document stays valid JSON and only the kind of 'files' is wrong.
    std::string document;
    std::string message;
  } cases[] = {
      {"empty version", Replace(valid, R"("1.2.3")", R"("")"),
       "version must be 1 to 64 characters"},
      {"65-unit version", Replace(valid, R"("1.2.3")", "\"" + std::string(65, 'v') + "\""),
       "version must be 1 to 64 characters"},
      {"sequence 0", Replace(valid, R"("sequence":7)", R"("sequence":0)"),
       "sequence must be positive"},
      {"fractional sequence", Replace(valid, R"("sequence":7)", R"("sequence":7.0)"),
       "'sequence' must be an integer"},
      {"launch not an object",
       Replace(valid, R"({"executable":"game.exe","arguments":["-windowed","x y"]})",
               R"("game.exe")"),
       "'launch' must be an object"},
      {"null argument", Replace(valid, R"(["-windowed","x y"])", R"(["-windowed",null])"),
       "null argument"},
      {"numeric argument", Replace(valid, R"(["-windowed","x y"])", R"([1])"),
       "manifest field has the wrong type"},
      {"lone surrogate argument", Replace(valid, R"(["-windowed","x y"])", R"(["\ud800"])"),
       "manifest field has the wrong type"},
      {"arguments missing", Replace(valid, R"(,"arguments":["-windowed","x y"])", ""),
       "missing field 'arguments'"},
      {"executable not a file", ManifestJson(GameOnly(), "other.exe"),
       "the launch executable is not a file of the release"},
      {"files not an array", Replace(valid, R"("files":[)", R"("files":{"x":[)") + "}",
       "'files' must be an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.document, "MANIFEST_INVALID", c.message);
  }
}

TEST(ParseManifestTest, FileFaults) {
  const std::string exe =
      R"({"path":"game.exe","size":1,"sha256":")" + kHashA + R"(","chunks":[)" + Chunk(1) + "]}";
  // Each list includes game.exe, because ManifestJson names it as the launch executable by
  // default. Sizes and chunks agree except where the row is about them: the chunk of 16 MiB + 1
  // fills its file exactly and so fails on its own size alone.
  struct Case {
    const char* name;
    std::vector<TestFile> files;
    // Paths are compared without regard to case. A duplicate is reported in the spelling of the
    // later entry, and a clash of file and folder in the spelling of the folder, so a/b/c with A/B
    // names 'a/b'.
    std::string message;
  } cases[] = {
      {"case-only duplicate",
       {{"game.exe", 0, "[]"}, {"Data/x.pak", 0, "[]"}, {"data/X.PAK", 0, "[]"}},
       "duplicate path 'data/X.PAK'"},
      {"file and folder",
       {{"game.exe", 0, "[]"}, {"bin", 0, "[]"}, {"bin/game.exe", 0, "[]"}},
       "'bin' is both a file and a folder"},
      {"folder before file",
       {{"game.exe", 0, "[]"}, {"a/b/c", 0, "[]"}, {"A/B", 0, "[]"}},
       "'a/b' is both a file and a folder"},
      {"negative size", {{"game.exe", -1, "[]"}}, "bad size or hash of 'game.exe'"},
      {"size 0 with a chunk",
       {{"game.exe", 0, "[" + Chunk(1) + "]"}},
       "chunks of 'game.exe' do not add up to its size"},
      {"chunks short",
       {{"game.exe", 10, "[" + Chunk(4) + "," + Chunk(5) + "]"}},
       "chunks of 'game.exe' do not add up to its size"},
      {"chunk of 16 MiB + 1",
       {{"game.exe", 16777217, "[" + Chunk(16777217) + "]"}},
       "bad chunk of 'game.exe'"},
      {"chunk of 0 bytes", {{"game.exe", 0, "[" + Chunk(0) + "]"}}, "bad chunk of 'game.exe'"},
      {"upper-case chunk hash",
       {{"game.exe", 1, "[" + Chunk(1, std::string(64, 'B')) + "]"}},
       "bad chunk of 'game.exe'"},
      {"chunk without size",
       {{"game.exe", 1, R"([{"sha256":")" + kHashB + R"("}])"}},
       "missing field 'size'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(ManifestJson(c.files), "MANIFEST_INVALID", c.message);
  }
  // A chunk of exactly 16 MiB is fine.
  EXPECT_NO_THROW(
      ParseManifest(ManifestJson({{"game.exe", 16777216, "[" + Chunk(16777216) + "]"}})));
}

// A valid manifest whose files are game.exe and then the given entries, each JSON text.
std::string ManifestWithEntries(const std::vector<std::string>& entries) {
  std::string document = ManifestJson(GameOnly());
  std::string list;
  // Each entry brings its own comma, because game.exe already stands before it in the array.
  for (const std::string& entry : entries) list += "," + entry;
  // The document ends in "]}", so two characters from the end is still inside the files array.
  document.insert(document.size() - 2, list);
  return document;
}

TEST(ParseManifestTest, EntryShapeFaults) {
  // Already in quotes, to be pasted as a JSON value.
  const std::string hash = "\"" + kHashA + "\"";
  const std::string chunk1 = "[" + Chunk(1) + "]";
  // Fields are read as path, size, sha256, chunks, and within a chunk the hash comes before the
  // size. A row with several faults reports the first in that order: a text size with no hash at
  // all gives the size message.
  struct Case {
    const char* name;
    // May hold more than one entry: the rows on non-ASCII paths close the first object and open a
    // second, which together form the clash.
    std::string entry;
    std::string message;
  } cases[] = {
      // Each field missing or of the wrong kind, in the order the fields are read.
      {"entry not an object", "5", "missing field 'path'"},
      {"entry an array", "[]", "missing field 'path'"},
      {"path a number", R"({"path":5,"size":1})", "'path' must be a string"},
      {"path with a lone surrogate", R"({"path":"a\udc00"})", "'path' must be a string"},
      {"size before hash", R"({"path":"p","size":"1"})", "'size' must be an integer"},
      {"size a fraction", R"({"path":"p","size":1.5,"sha256":)" + hash + "}",
       "'size' must be an integer"},
      {"no hash", R"({"path":"p","size":1,"chunks":[]})", "missing field 'sha256'"},
      {"hash a number", R"({"path":"p","size":1,"sha256":1})", "'sha256' must be a string"},
      {"no chunks", R"({"path":"p","size":1,"sha256":)" + hash + "}", "missing field 'chunks'"},
      {"chunks an object", R"({"path":"p","size":1,"sha256":)" + hash + R"(,"chunks":{}})",
       "'chunks' must be an array"},
      {"chunk not an object", R"({"path":"p","size":1,"sha256":)" + hash + R"(,"chunks":[7]})",
       "missing field 'sha256'"},
      {"chunk hash a number",
       R"({"path":"p","size":1,"sha256":)" + hash + R"(,"chunks":[{"size":1,"sha256":2}]})",
       "'sha256' must be a string"},
      {"chunk size a string",
       R"({"path":"p","size":1,"sha256":)" + hash + R"(,"chunks":[{"sha256":)" + hash +
           R"(,"size":"1"}]})",
       "'size' must be an integer"},
      // The last of several members with one name is the one that counts.
      {"later path counts",
       R"({"path":"p","path":"GAME.exe","size":1,"sha256":)" + hash + ",\"chunks\":" + chunk1 + "}",
       "duplicate path 'GAME.exe'"},
      {"later hash counts",
       R"({"path":"p","sha256":)" + hash + R"(,"size":1,"sha256":"x","chunks":)" + chunk1 + "}",
       "bad size or hash of 'p'"},
      {"later chunk size counts",
       R"({"path":"p","size":1,"sha256":)" + hash + R"(,"chunks":[{"size":1,"sha256":)" + hash +
           R"(,"size":2}]})",
       "chunks of 'p' do not add up to its size"},
      // Paths beyond ASCII are keyed upper-cased as well.
      {"non-ASCII case-only duplicate",
       R"({"path":"Caf\u00e9","size":0,"sha256":)" + hash +
           R"(,"chunks":[]},{"path":"CAF\u00c9","size":0,"sha256":)" + hash + R"(,"chunks":[]})",
       "duplicate path 'CAF\xC3\x89'"},
      {"non-ASCII file and folder",
       R"({"path":"\u00e9t\u00e9","size":0,"sha256":)" + hash +
           R"(,"chunks":[]},{"path":"\u00c9T\u00c9/x","size":0,"sha256":)" + hash +
           R"(,"chunks":[]})",
       "'\xC3\x89T\xC3\x89' is both a file and a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(ManifestWithEntries({c.entry}), "MANIFEST_INVALID", c.message);
  }
  // Later duplicates of a member replace a bad earlier one.
  const Manifest m = ParseManifest(ManifestWithEntries(
      {R"({"size":-1,"path":"x","size":1,"sha256":"x","sha256":)" + hash +
       R"(,"chunks":7,"chunks":[{"size":0,"sha256":)" + hash + R"(,"size":1}]})"}));
  ASSERT_EQ(m.files.size(), 2u);
  // Sorted after game.exe, so the added entry is the second file.
  EXPECT_EQ(m.files[1].path, L"x");
  // The size -1, the hash "x" and the chunks value 7 would each be refused, but a later member of
  // the same name replaces each of them.
  EXPECT_EQ(m.files[1].size, 1);
  ASSERT_EQ(m.files[1].chunks.size(), 1u);
  EXPECT_EQ(m.files[1].chunks[0].size, 1);
}

TEST(ParseManifestTest, ManyFilesOutOfOrderComeOutSorted) {
  // Files written in reverse come out in ordinal order, none lost, each with its own
  // content: the order is a sort, not a shuffle of the file records.
  std::vector<TestFile> files;
  for (int i = 2999; i >= 0; --i) {
    // The size is the number in the name plus one, so every record can be checked against its own
    // path: for i = 10 the path is d3/f10 and the size 11. The plus one also avoids a chunk of 0
    // bytes, which is refused.
    files.push_back(
        {"d" + std::to_string(i % 7) + "/f" + std::to_string(i), i + 1, "[" + Chunk(i + 1) + "]"});
  }
  files.push_back({"game.exe", 0, "[]"});
  const Manifest m = ParseManifest(ManifestJson(files));
  ASSERT_EQ(m.files.size(), 3001u);
  for (size_t i = 1; i < m.files.size(); ++i) {
    // Strictly less, so a repeated path would fail as well as a wrong order.
    EXPECT_LT(m.files[i - 1].path, m.files[i].path);
  }
  for (const ManifestFile& file : m.files) {
    // The one path without a number to read back.
    if (file.path == L"game.exe") continue;
    // Skips the two characters of "/f", which leaves 10 for d3/f10.
    const std::wstring number = file.path.substr(file.path.find(L"/f") + 2);
    ASSERT_EQ(file.size, std::stoll(number) + 1) << std::string(file.path.begin(), file.path.end());
    ASSERT_EQ(file.chunks.size(), 1u);
    ASSERT_EQ(file.chunks[0].size, file.size);
  }
}

TEST(ParseManifestTest, UnsafePathsUseTheirOwnCode) {
  // Climbing out of the folder, a drive letter, a Windows device name and the .release folder are
  // all refused. The paths use forward slashes, as they go into the JSON unescaped.
  for (const char* path :
       {"../evil.dll", "a/../../b", "C:/Windows/x", "con.txt", ".release/state.json"}) {
    SCOPED_TRACE(path);
    ExpectFailure(ManifestJson({{"game.exe", 0, "[]"}, {path, 0, "[]"}}), "MANIFEST_PATH_INVALID",
                  std::string("'") + path + "' is not a safe relative release path.");
  }
  // The launch executable gets the same path check, and this error wins over the one for an
  // executable that is not in the release.
  ExpectFailure(ManifestJson(GameOnly(), "../game.exe"), "MANIFEST_PATH_INVALID",
                "'../game.exe' is not a safe relative release path.");
}

TEST(ParseManifestTest, FileCountLimit) {
  std::vector<TestFile> files;
  for (int i = 0; i < 200000; ++i) files.push_back({"f" + std::to_string(i), 0, "[]"});
  // Renames the first file instead of adding one, so the count stays at exactly 200000 and the
  // launch executable is still part of the release.
  files[0].path = "game.exe";
  EXPECT_NO_THROW(ParseManifest(ManifestJson(files)));
  // File number 200001, the first over the limit.
  files.push_back({"one-more", 0, "[]"});
  ExpectFailure(ManifestJson(files), "MANIFEST_INVALID", "too many files");
}

TEST(ParseManifestTest, SizeLimitBeforeParsing) {
  // One byte more than 64 MiB, which is 67108864. Blanks alone are not valid JSON, so getting the
  // size message shows that the length is checked before any parsing.
  std::string huge(67108865, ' ');
  ExpectFailure(huge, "MANIFEST_INVALID", "document is larger than 64 MiB");
}

TEST(ParseManifestTest, UnknownMembersAreIgnored) {
  std::string document = ManifestJson(GameOnly());
  // The unknown member holds nested values, so the parser has to skip a whole subtree and not just
  // a plain value.
  document = Replace(document, R"("sequence":7)", R"("sequence":7,"extra":{"deep":[1,2]})");
  EXPECT_NO_THROW(ParseManifest(document));
}

}  // namespace
}  // namespace dl::release
