/*
 * Checks the documents the publishing tool writes by feeding them to the launcher's own readers,
 * so writer and reader cannot drift apart unnoticed. Sample manifests and pointers are filled with
 * awkward values, written, parsed and compared field by field. A few checks look at the raw text
 * instead, where the exact bytes matter: compact layout, UTF-8, the format tag and the date form.
 * The envelope is read with the plain JSON parser and its members are compared as text.
 */
#include "tools/publish/documents.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "json/reader.h"
#include "release/manifest.h"
#include "trust/release_trust.h"

namespace dl::publish {
namespace {

// 64 characters is the length of a SHA-256 in hex. Giving each place its own digit makes swapped
// hashes show up in the comparison.
std::wstring Hash(wchar_t fill) { return std::wstring(64, fill); }

release::Manifest SampleManifest() {
  release::Manifest m;
  m.product = L"duskmere";
  m.channel = L"live-2";
  // Quotes need escaping, and the last two units are a surrogate pair that must become one
  // four-byte UTF-8 character.
  m.version = L"1.4.0 \"Ember\" \x00E9\xD83D\xDE00";
  m.sequence = 42;
  m.launch.executable = L"Bin/DuskmereLegends.exe";
  m.launch.arguments = {L"-windowed", L"-name=\"a b\"", L"back\\slash", L"\x00FC"};
  // Chunk sizes add up to the file size, 3 + 2 = 5 in the first entry, and the empty file has no
  // chunks. Keep that when changing the sample.
  m.files = {
      {L"Bin/DuskmereLegends.exe", 5, Hash(L'a'), {{Hash(L'b'), 3}, {Hash(L'c'), 2}}},
      {L"Data/empty.txt", 0, Hash(L'd'), {}},
      {L"Data/\x00E9t\x00E9.pak", 16777216, Hash(L'e'), {{Hash(L'f'), 16777216}}},
  };
  return m;
}

// ---- Manifest ----

TEST(WriteManifestTest, ReadsBackThroughTheLaunchersReader) {
  const release::Manifest written = SampleManifest();
  const release::Manifest read = release::ParseManifest(WriteManifest(written));
  EXPECT_EQ(read.product, written.product);
  EXPECT_EQ(read.channel, written.channel);
  EXPECT_EQ(read.version, written.version);
  EXPECT_EQ(read.sequence, written.sequence);
  EXPECT_EQ(read.launch.executable, written.launch.executable);
  EXPECT_EQ(read.launch.arguments, written.launch.arguments);
  // Stops here on a mismatch, because the loop indexes both lists with the same number.
  ASSERT_EQ(read.files.size(), written.files.size());
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.files[i].path, written.files[i].path);
    EXPECT_EQ(read.files[i].size, written.files[i].size);
    EXPECT_EQ(read.files[i].sha256, written.files[i].sha256);
    ASSERT_EQ(read.files[i].chunks.size(), written.files[i].chunks.size());
    for (std::size_t j = 0; j < read.files[i].chunks.size(); ++j) {
      EXPECT_EQ(read.files[i].chunks[j].sha256, written.files[i].chunks[j].sha256);
      EXPECT_EQ(read.files[i].chunks[j].size, written.files[i].chunks[j].size);
    }
  }
}

TEST(WriteManifestTest, IsCompactUtf8WithTheFormatTag) {
  const std::string document = WriteManifest(SampleManifest());
  EXPECT_TRUE(document.starts_with(R"({"format":"duskmere-release-manifest-v1",)"));
  EXPECT_EQ(document.find('\n'), std::string::npos);
  // Works as a test for compact output only while no sample value contains a colon followed by a
  // space.
  EXPECT_EQ(document.find(": "), std::string::npos);
  EXPECT_NE(document.find("\xC3\xA9t\xC3\xA9.pak"), std::string::npos);
}

TEST(WriteManifestTest, AnEmptyArgumentListIsAnEmptyArray) {
  release::Manifest m = SampleManifest();
  m.launch.arguments.clear();
  // The member must be written even when empty, not left out.
  EXPECT_NE(WriteManifest(m).find(R"("arguments":[])"), std::string::npos);
  EXPECT_TRUE(release::ParseManifest(WriteManifest(m)).launch.arguments.empty());
}

// ---- Pointer body ----

trust::ReleasePointer SamplePointer() {
  trust::ReleasePointer p;
  p.product = L"duskmere";
  p.channel = L"live";
  p.version = L"2.0 \"x\"";
  p.sequence = 9007199254740993;  // above 2^53: must stay an exact integer
  p.expiresUtc = 1893456000;      // 2030-01-01T00:00:00Z
  p.manifestSha256 = Hash(L'0');
  p.manifestBytes = 67108864;
  return p;
}

TEST(WritePointerBodyTest, ReadsBackThroughTheLaunchersReader) {
  const trust::ReleasePointer written = SamplePointer();
  const std::string body = WritePointerBody(written);
  // The expiry travels as a quoted date, although the struct holds seconds.
  EXPECT_NE(body.find(R"("expiresUtc":"2030-01-01T00:00:00Z")"), std::string::npos);
  const trust::ReleasePointer read = trust::ParseReleasePointer(body);
  EXPECT_EQ(read.product, written.product);
  EXPECT_EQ(read.channel, written.channel);
  EXPECT_EQ(read.version, written.version);
  // A detour through double would turn 9007199254740993 into 9007199254740992 and fail here.
  EXPECT_EQ(read.sequence, written.sequence);
  EXPECT_EQ(read.expiresUtc, written.expiresUtc);
  EXPECT_EQ(read.manifestSha256, written.manifestSha256);
  EXPECT_EQ(read.manifestBytes, written.manifestBytes);
}

TEST(WritePointerBodyTest, RefusesExpiryOutsideFourDigitYears) {
  // The rows sit one second either side of each limit. Outside it the writer must throw, since the
  // parser for this date form takes only years 0001 to 9999.
  const struct {
    const char* name;
    std::int64_t seconds;
    bool ok;
  } cases[] = {
      {"year 9999, last second", 253402300799, true},
      {"year 10000", 253402300800, false},
      {"year 1", -62135596800, true},
      {"year 0", -62135596801, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trust::ReleasePointer p = SamplePointer();
    p.expiresUtc = c.seconds;
    if (c.ok) {
      EXPECT_EQ(trust::ParseReleasePointer(WritePointerBody(p)).expiresUtc, c.seconds);
    } else {
      EXPECT_THROW(WritePointerBody(p), std::invalid_argument);
    }
  }
}

// ---- Envelope ----

TEST(WriteEnvelopeTest, HoldsTheMembersTheLauncherReads) {
  const std::string envelope =
      WriteEnvelope(trust::kReleaseEnvelopeFormat, L"0123456789abcdef0123456789abcdef", "body",
                    std::string(64, '\x01'));
  // Parsed as ordinary JSON, so the stored text of each member is seen before any Base64 decoding.
  const json::Document document = json::Parse(envelope, {.maxDepth = 4});
  const struct {
    // The body's 4 bytes become 8 Base64 characters and the signature's 64 bytes become 88. Both
    // leave one byte over after groups of three, hence the two padding signs.
    const wchar_t* name;
    const wchar_t* value;
  } cases[] = {
      {L"format", L"duskmere-signed-release-v1"},
      {L"algorithm", L"ECDSA-P256-SHA256"},
      {L"keyId", L"0123456789abcdef0123456789abcdef"},
      {L"body", L"Ym9keQ=="},
      {L"signature",
       L"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    const json::Value* value = json::Find(document.root(), c.name);
    // Ends the test when a member is missing, as the next line dereferences the pointer.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text().ToUtf16(), c.value);
  }
}

}  // namespace
}  // namespace dl::publish
