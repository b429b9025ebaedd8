// The publishing tool against the launcher's own readers: keys, releases, news and
// the source check, through the library and through quillfen-publish.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "crypto/trusted_key.h"
#include "fs/file_system.h"
#include "release/manifest.h"
#include "release/release_paths.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "tools/publish/news.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"
#include "tools/publish/source_check.h"
#include "trust/release_trust.h"

namespace dl::publish {
namespace {

using testing::TempFolder;
using testing::WriteTestFile;

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// Runs quillfen-publish.exe with the arguments.
testing::ProcessResult RunTool(const std::vector<std::wstring>& arguments) {
  std::wstring line = testing::QuoteArgument(testing::BuildPath(DL_PUBLISH_EXE));
  for (const std::wstring& argument : arguments) line += L" " + testing::QuoteArgument(argument);
  return testing::RunProcess(line, 120'000);
}

// A game folder with a large pack, small files and an executable, published into a
// source folder with a fresh key.
class PublishTest : public ::testing::Test {
 protected:
  PublishTest() : key_(SigningKey::Generate()) {
    WriteTestFile(game_ / L"Bin\\DuskmereLegends.exe", RandomBytes(300'000, 1));
    WriteTestFile(game_ / L"Content\\pak0.pak", RandomBytes(6'000'000, 2));
    WriteTestFile(game_ / L"Content\\Config\\game.ini", "[Core]\r\nvalue=1\r\n");
    WriteTestFile(game_ / L"Content\\empty.dat", "");
    WriteTestFile(game_ / L"Content\\\x00E9t\x00E9.txt", "accents");
  }

  ReleaseRequest Request(std::int64_t sequence = 1) const {
    ReleaseRequest request;
    request.product = L"duskmere";
    request.channel = L"live";
    request.version = L"1.0." + std::to_wstring(sequence);
    request.sequence = sequence;
    request.expiresUtc = 4102444800;  // 2100-01-01
    request.launchExecutable = L"bin\\duskmerelegends.exe";
    request.launchArguments = {L"-windowed", L"-Report=report.json"};
    request.fromFolder = game_.Path();
    request.sourceFolder = source_.Path();
    return request;
  }

  std::wstring Location(const std::wstring& relative) const {
    return SourceLocation(source_.Path(), relative);
  }

  std::string PointerBytes() const {
    return fs::ReadFile(Location(release::PointerPath(L"duskmere", L"live")));
  }

  TempFolder game_;
  TempFolder source_;
  SigningKey key_;
};

// ---- A published release as the launcher reads it ----

TEST_F(PublishTest, PassesTheLaunchersPointerManifestAndChunkChecks) {
  const PublishSummary summary = PublishRelease(Request(), key_);
  EXPECT_EQ(summary.files, 5u);

  const trust::ReleaseTrust trust({key_.PublicKey()}, {});
  const trust::ReleasePointer pointer = trust::VerifyReleasePointer(trust, PointerBytes());
  EXPECT_EQ(pointer.product, L"duskmere");
  EXPECT_EQ(pointer.channel, L"live");
  EXPECT_EQ(pointer.sequence, 1);
  EXPECT_EQ(pointer.expiresUtc, 4102444800);

  const std::string document =
      fs::ReadFile(Location(release::ManifestPath(pointer.manifestSha256)));
  EXPECT_EQ(static_cast<std::int64_t>(document.size()), pointer.manifestBytes);
  EXPECT_EQ(text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(document)), pointer.manifestSha256);
  const release::Manifest manifest = release::ParseManifest(document);
  EXPECT_EQ(manifest.version, pointer.version);
  EXPECT_EQ(manifest.sequence, pointer.sequence);
  EXPECT_EQ(manifest.launch.executable, L"Bin/DuskmereLegends.exe");
  EXPECT_EQ(manifest.launch.arguments,
            (std::vector<std::wstring>{L"-windowed", L"-Report=report.json"}));
  ASSERT_EQ(manifest.files.size(), 5u);

  // Every file is exactly the concatenation of its chunks, each stored by hash.
  for (const release::ManifestFile& file : manifest.files) {
    SCOPED_TRACE(Utf8(file.path));
    std::wstring local = file.path;
    std::replace(local.begin(), local.end(), L'/', L'\\');
    const std::string original = fs::ReadFile(game_ / local);
    EXPECT_EQ(text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(original)), file.sha256);
    std::string assembled;
    for (const release::ChunkRef& chunk : file.chunks) {
      const std::string bytes = fs::ReadFile(Location(release::ChunkPath(chunk.sha256)));
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), chunk.size);
      EXPECT_EQ(text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(bytes)), chunk.sha256);
      EXPECT_LE(chunk.size, static_cast<std::int64_t>(kDefaultChunkerOptions.maxSize));
      assembled += bytes;
    }
    EXPECT_EQ(assembled, original);
  }
  const auto pak = std::find_if(manifest.files.begin(), manifest.files.end(),
                                [](const auto& f) { return f.path == L"Content/pak0.pak"; });
  ASSERT_NE(pak, manifest.files.end());
  EXPECT_GT(pak->chunks.size(), 8u);  // content-defined pieces, not one blob

  const SourceReport report =
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 1'800'000'000);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.files, 5u);
}

TEST_F(PublishTest, OneChangedByteInALargeFileWritesFewChunks) {
  const PublishSummary first = PublishRelease(Request(1), key_);
  std::string pak = fs::ReadFile(game_ / L"Content\\pak0.pak");
  pak[3'000'000] ^= 0x01;
  WriteTestFile(game_ / L"Content\\pak0.pak", pak);

  const PublishSummary second = PublishRelease(Request(2), key_);
  EXPECT_GE(second.newChunks, 1u);
  EXPECT_LE(second.newChunks, 2u);
  EXPECT_LE(second.newChunkBytes, static_cast<std::int64_t>(2 * kDefaultChunkerOptions.maxSize));
  EXPECT_LT(second.newChunkBytes * 4, first.newChunkBytes);
  EXPECT_TRUE(
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 0).problems.empty());
}

TEST_F(PublishTest, AnUnchangedReleaseWritesNoChunks) {
  PublishRelease(Request(1), key_);
  EXPECT_EQ(PublishRelease(Request(2), key_).newChunks, 0u);
}

// ---- Sequence rules ----

TEST_F(PublishTest, RefusesALowerSequenceAndASequenceReusedForOtherContent) {
  PublishRelease(Request(5), key_);
  const std::string published = PointerBytes();

  EXPECT_THROW(PublishRelease(Request(4), key_), PublishError);
  EXPECT_EQ(PointerBytes(), published);

  WriteTestFile(game_ / L"Content\\Config\\game.ini", "[Core]\r\nvalue=2\r\n");
  ReleaseRequest reused = Request(5);
  try {
    PublishRelease(reused, key_);
    ADD_FAILURE() << "no error";
  } catch (const PublishError& error) {
    EXPECT_STREQ(error.what(),
                 "sequence 5 is already published with other content; publish with a higher "
                 "--sequence");
  }
  EXPECT_EQ(PointerBytes(), published);
}

TEST_F(PublishTest, TheSameSequenceAndContentIsSignedAgain) {
  // A publisher extends the offer's expiry without a new release.
  PublishRelease(Request(3), key_);
  ReleaseRequest again = Request(3);
  again.expiresUtc += 86400;
  PublishRelease(again, key_);
  const trust::ReleasePointer pointer =
      trust::VerifyReleasePointer(trust::ReleaseTrust({key_.PublicKey()}, {}), PointerBytes());
  EXPECT_EQ(pointer.expiresUtc, 4102444800 + 86400);
}

// ---- Refused requests: nothing is published ----

TEST_F(PublishTest, RefusesBadRequestsBeforeWritingAPointer) {
  struct Case {
    const char* name;
    std::function<void(ReleaseRequest&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"launch file missing", [](auto& r) { r.launchExecutable = L"Bin/Other.exe"; },
       "the launch executable 'Bin/Other.exe' is not a file of the release"},
      {"unsafe launch path", [](auto& r) { r.launchExecutable = L"../x.exe"; },
       "--launch '../x.exe' is not a safe relative path"},
      {"control character", [](auto& r) { r.launchArguments = {L"-a\tb"}; },
       "the launch argument '-a\tb' contains a control character"},
      {"empty argument", [](auto& r) { r.launchArguments = {L""}; }, "a launch argument is empty"},
      {"long version", [](auto& r) { r.version = std::wstring(65, L'1'); },
       "the version must be 1 to 64 characters"},
      {"bad product", [](auto& r) { r.product = L"Duskmere"; },
       "product and channel must be 1-32 of a-z 0-9 -"},
      {"source inside the game", [this](auto& r) { r.sourceFolder = game_ / L"out"; }, nullptr},
      {"no game folder", [this](auto& r) { r.fromFolder = game_ / L"missing"; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseRequest request = Request();
    c.change(request);
    try {
      PublishRelease(request, key_);
      ADD_FAILURE() << "no error";
    } catch (const PublishError& error) {
      if (c.message) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    EXPECT_FALSE(fs::GetInfo(Location(release::PointerPath(L"duskmere", L"live"))).exists);
  }
}

TEST_F(PublishTest, RefusesPathsTheLauncherRefuses) {
  // A release path may have at most 240 characters, although Windows stores longer.
  const std::wstring name(233, L'x');
  WriteTestFile(game_ / (L"Content\\" + name), "long");
  try {
    PublishRelease(Request(), key_);
    ADD_FAILURE() << "no error";
  } catch (const PublishError& error) {
    EXPECT_TRUE(std::string(error.what())
                    .starts_with("'Content/" + Utf8(name) + "' is not a safe release path"))
        << error.what();
  }
}

// ---- The source check ----

TEST_F(PublishTest, CheckSourceFindsTamperedMissingAndForeignPieces) {
  PublishRelease(Request(), key_);
  const trust::ReleasePointer pointer =
      trust::VerifyReleasePointer(trust::ReleaseTrust({key_.PublicKey()}, {}), PointerBytes());
  const release::Manifest manifest =
      release::ParseManifest(fs::ReadFile(Location(release::ManifestPath(pointer.manifestSha256))));
  const auto& pak = *std::find_if(manifest.files.begin(), manifest.files.end(),
                                  [](const auto& f) { return f.path == L"Content/pak0.pak"; });
  const std::wstring tampered = release::ChunkPath(pak.chunks[1].sha256);
  const std::wstring missing = release::ChunkPath(pak.chunks[2].sha256);
  std::string bytes = fs::ReadFile(Location(tampered));
  bytes[10] ^= 0x20;
  fs::WriteFile(Location(tampered), bytes);
  fs::RemoveFile(Location(missing));

  const SourceReport report =
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 0);
  const std::vector<std::string> expected = {
      "chunk " + Utf8(tampered) + ": content does not match its hash",
      "chunk " + Utf8(missing) + ": missing",
  };
  EXPECT_EQ(report.problems, expected);

  // The tool reports the same and fails.
  const std::wstring publicKey = source_ / L"key.public.pem";
  fs::WriteFile(publicKey, key_.PublicKeyPem());
  const testing::ProcessResult result =
      RunTool({L"verify", L"--source", source_.Path(), L"--product", L"duskmere", L"--channel",
               L"live", L"--key", publicKey});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.output.find(expected[0]), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("verify: 2 problems in duskmere/live"), std::string::npos);

  // Another key, an expired offer and a manifest that is not the signed one.
  const SigningKey other = SigningKey::Generate();
  EXPECT_EQ(CheckSource(source_.Path(), L"duskmere", L"live", other.PublicKey(), 0).problems,
            std::vector<std::string>{"pointer duskmere/live/release.json: RELEASE_KEY_UNTRUSTED: "
                                     "key '" +
                                     Utf8(key_.PublicKey().keyId) + "' is not trusted"});
  EXPECT_EQ(
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 4102444801).problems[0],
      "pointer duskmere/live/release.json: expired at 2100-01-01T00:00:00Z");
  const std::wstring manifestPath = Location(release::ManifestPath(pointer.manifestSha256));
  fs::WriteFile(manifestPath, fs::ReadFile(manifestPath) + " ");
  EXPECT_EQ(
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 0).problems,
      std::vector<std::string>{"manifest " + Utf8(release::ManifestPath(pointer.manifestSha256)) +
                               ": does not match the signed pointer"});
}

TEST_F(PublishTest, CheckSourceReportsAMissingPointer) {
  EXPECT_EQ(CheckSource(source_.Path(), L"duskmere", L"beta", key_.PublicKey(), 0).problems,
            std::vector<std::string>{"pointer duskmere/beta/release.json: missing"});
}

// ---- News ----

TEST_F(PublishTest, SignedNewsOpensWithTheLaunchersEnvelopeCode) {
  const std::string body =
      "\xEF\xBB\xBF{\"format\":\"duskmere-news-v1\",\"product\":\"duskmere\",\"channel\":\"live\","
      "\"publishedUtc\":\"2026-03-05T10:00:00Z\",\"items\":[{\"title\":\"Patch 1.1\","
      "\"date\":\"2026-03-05\",\"body\":\"Ember Isles are open.\"}]}";
  const std::string envelope = SignNews(key_, L"duskmere", L"live", body);
  const std::string opened =
      trust::ReleaseTrust({key_.PublicKey()}, {})
          .OpenEnvelope(envelope, trust::kNewsEnvelopeFormat, "NEWS_INVALID", true);
  EXPECT_EQ(opened, body.substr(3));  // without the byte order mark

  const struct {
    const char* name;
    std::string body;
    std::wstring channel;
  } refused[] = {
      {"another channel", body, L"beta"},
      {"not JSON", "{", L"live"},
      {"other format",
       R"({"format":"duskmere-news-v2","product":"duskmere","channel":"live",)"
       R"("publishedUtc":"2026-03-05T10:00:00Z","items":[]})",
       L"live"},
      {"bad time",
       R"({"format":"duskmere-news-v1","product":"duskmere","channel":"live",)"
       R"("publishedUtc":"2026-03-05","items":[]})",
       L"live"},
      {"too large",
       R"({"format":"duskmere-news-v1","product":"duskmere","channel":"live",)"
       R"("publishedUtc":"2026-03-05T10:00:00Z","items":[],"pad":")" +
           std::string(50000, 'x') + "\"}",
       L"live"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(SignNews(key_, L"duskmere", c.channel, c.body), PublishError);
  }
}

// ---- Keys ----

class KeygenTest : public testing::TempFolderTest {};

TEST_F(KeygenTest, WritesKeysTheLauncherAndTheToolRead) {
  const std::wstring name = temp_ / L"keys\\demo";
  const testing::ProcessResult result = RunTool({L"keygen", L"--out", name});
  ASSERT_EQ(result.exitCode, 0u) << result.output;

  const std::string publicText = fs::ReadFile(name + L".public.pem");
  EXPECT_EQ(publicText.size(), 177u);
  const crypto::TrustedKey trusted = crypto::ParseTrustedKey(text::Utf8ToUtf16OrThrow(publicText));
  EXPECT_NE(result.output.find("keyId: " + Utf8(trusted.keyId)), std::string::npos)
      << result.output;

  const std::string privateText = fs::ReadFile(name + L".private.pem");
  EXPECT_TRUE(privateText.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  const SigningKey key = SigningKey::ReadPrivateKeyFile(name + L".private.pem");
  EXPECT_EQ(key.PublicKey().keyId, trusted.keyId);
  EXPECT_TRUE(crypto::VerifySignature(trusted, "message", key.Sign("message")));

  // Keys are never overwritten.
  const testing::ProcessResult again = RunTool({L"keygen", L"--out", name});
  EXPECT_EQ(again.exitCode, 1u);
  EXPECT_NE(again.output.find("already exists; keys are never overwritten"), std::string::npos);
  EXPECT_EQ(fs::ReadFile(name + L".private.pem"), privateText);
}

TEST_F(KeygenTest, RefusesKeyFilesOfTheWrongKind) {
  const SigningKey key = SigningKey::Generate();
  const std::string pkcs8 = key.PrivateKeyPem();
  // The private scalar of one pair with the public point of another.
  P256KeyPair mixed = DecodePkcs8(PemDecode(pkcs8, "PRIVATE KEY"));
  const P256KeyPair other =
      DecodePkcs8(PemDecode(SigningKey::Generate().PrivateKeyPem(), "PRIVATE KEY"));
  mixed.x = other.x;
  mixed.y = other.y;
  const std::string mismatched = PemEncode("PRIVATE KEY", EncodePkcs8(mixed), true);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"public key given as private", key.PublicKeyPem()},
      {"mismatched public part", mismatched},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = temp_ / L"bad.private.pem";
    fs::WriteFile(path, c.text);
    EXPECT_THROW(SigningKey::ReadPrivateKeyFile(path), KeyFileError);
  }
  EXPECT_THROW(SigningKey::ReadPrivateKeyFile(temp_ / L"missing.pem"), KeyFileError);
  fs::WriteFile(temp_ / L"private-as-public.pem", pkcs8);
  EXPECT_THROW(ReadPublicKeyFile(temp_ / L"private-as-public.pem"), KeyFileError);
}

// ---- The tool's command line ----

TEST_F(PublishTest, TheToolPublishesAndVerifies) {
  const TempFolder keyFolder;
  const std::wstring keys = keyFolder / L"publisher";
  ASSERT_EQ(RunTool({L"keygen", L"--out", keys}).exitCode, 0u);
  const testing::ProcessResult published = RunTool({L"release",
                                                    L"--key",
                                                    keys + L".private.pem",
                                                    L"--product",
                                                    L"duskmere",
                                                    L"--channel",
                                                    L"live",
                                                    L"--version",
                                                    L"1.0",
                                                    L"--sequence",
                                                    L"1",
                                                    L"--expires-in",
                                                    L"30",
                                                    L"--launch",
                                                    L"Bin/DuskmereLegends.exe",
                                                    L"--arg",
                                                    L"-windowed",
                                                    L"--from",
                                                    game_.Path(),
                                                    L"--to",
                                                    source_.Path(),
                                                    L"--average-chunk",
                                                    L"64"});
  EXPECT_EQ(published.exitCode, 0u) << published.output;
  EXPECT_NE(published.output.find("published duskmere/live version 1.0 (sequence 1)"),
            std::string::npos)
      << published.output;
  const testing::ProcessResult verified =
      RunTool({L"verify", L"--source", source_.Path(), L"--product", L"duskmere", L"--channel",
               L"live", L"--key", keys + L".public.pem"});
  EXPECT_EQ(verified.exitCode, 0u) << verified.output;
  EXPECT_NE(verified.output.find("verify: OK duskmere/live version 1.0 (sequence 1), 5 files"),
            std::string::npos)
      << verified.output;
}

TEST_F(PublishTest, TheToolFailsWithOneLineAndAnExitCode) {
  const std::wstring key = source_ / L"missing.private.pem";
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    std::uint32_t exitCode;
    const char* output;
  } cases[] = {
      {"unknown command", {L"publish"}, 2, "quillfen-publish: unknown command 'publish'"},
      {"missing option", {L"keygen"}, 2, "quillfen-publish: missing --out for keygen"},
      {"bad sequence",
       {L"release", L"--key", key, L"--product", L"p", L"--channel", L"c", L"--version", L"1",
        L"--sequence", L"0", L"--expires-in", L"1", L"--launch", L"a", L"--from", L"f", L"--to",
        L"t"},
       2,
       "quillfen-publish: --sequence must be a whole number from 1 to"},
      {"average chunk not a power of two",
       {L"release", L"--key",           key,   L"--product",  L"p", L"--channel",
        L"c",       L"--version",       L"1",  L"--sequence", L"1", L"--expires-in",
        L"1",       L"--launch",        L"a",  L"--from",     L"f", L"--to",
        L"t",       L"--average-chunk", L"100"},
       2,
       "quillfen-publish: --average-chunk must be a power of two from 16 to 2048"},
      {"missing key file",
       {L"release", L"--key", key, L"--product", L"p", L"--channel", L"c", L"--version", L"1",
        L"--sequence", L"1", L"--expires-in", L"1", L"--launch", L"a", L"--from", game_.Path(),
        L"--to", source_.Path()},
       1,
       "quillfen-publish: error: cannot read the key file"},
      {"verify without a source",
       {L"verify", L"--source", source_ / L"none", L"--product", L"p", L"--channel", L"c", L"--key",
        key},
       1,
       "quillfen-publish: error: cannot read the key file"},
      {"help", {L"help"}, 0, "quillfen-publish: publishes signed releases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProcessResult result = RunTool(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(result.output.starts_with(c.output)) << result.output;
    if (c.exitCode != 0) {
      EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
  }
}

}  // namespace
}  // namespace dl::publish

namespace dl::publish {
namespace {

// ---- install: the launcher's update engine, headless ----

class InstallTest : public PublishTest {
 protected:
  testing::ProcessResult Install(const std::wstring& keyFile, bool full = false) {
    std::vector<std::wstring> arguments = {
        L"install", L"--source", source_.Path(), L"--product", L"duskmere",       L"--channel",
        L"live",    L"--key",    keyFile,        L"--into",    install_ / L"Game"};
    if (full) arguments.push_back(L"--full");
    return RunTool(arguments);
  }

  std::wstring PublicKeyFile(const SigningKey& key) {
    const std::wstring path = keys_ / (key.PublicKey().keyId + L".public.pem");
    fs::WriteFile(path, key.PublicKeyPem());
    return path;
  }

  // Expects the installed game to hold exactly the files of the game folder.
  void ExpectInstalledGame() {
    for (const SourceFile& file : ListReleaseFiles(game_.Path())) {
      SCOPED_TRACE(Utf8(file.relativePath));
      std::wstring local = file.relativePath;
      std::replace(local.begin(), local.end(), L'/', L'\\');
      EXPECT_EQ(fs::ReadFile(install_ / (L"Game\\" + local)), fs::ReadFile(file.absolutePath));
    }
  }

  TempFolder install_;
  TempFolder keys_;
};

TEST_F(InstallTest, InstallsThenUpdatesFetchingOnlyTheChangedChunks) {
  PublishRelease(Request(1), key_);
  const std::wstring keyFile = PublicKeyFile(key_);
  const testing::ProcessResult first = Install(keyFile);
  ASSERT_EQ(first.exitCode, 0u) << first.output;
  EXPECT_NE(first.output.find("installed duskmere/live version 1.0.1 (sequence 1)"),
            std::string::npos)
      << first.output;
  ExpectInstalledGame();

  std::string pak = fs::ReadFile(game_ / L"Content\\pak0.pak");
  pak[3'000'000] ^= 0x01;
  WriteTestFile(game_ / L"Content\\pak0.pak", pak);
  const PublishSummary second = PublishRelease(Request(2), key_);
  const testing::ProcessResult update = Install(keyFile);
  ASSERT_EQ(update.exitCode, 0u) << update.output;
  EXPECT_NE(update.output.find("1 files to build, 0 to remove; fetching " +
                               std::to_string(second.newChunks) + " chunks"),
            std::string::npos)
      << update.output;
  ExpectInstalledGame();

  const testing::ProcessResult again = Install(keyFile);
  EXPECT_EQ(again.exitCode, 0u) << again.output;
  EXPECT_NE(again.output.find("up to date: duskmere/live version 1.0.2 (sequence 2)"),
            std::string::npos)
      << again.output;

  // A full check hashes every file and finds nothing to fetch.
  const testing::ProcessResult full = Install(keyFile, /*full=*/true);
  EXPECT_EQ(full.exitCode, 0u) << full.output;
  EXPECT_NE(full.output.find("0 files to build, 0 to remove; fetching 0 chunks"), std::string::npos)
      << full.output;
}

TEST_F(InstallTest, AFileThatBecomesAFolderAndBackInstalls) {
  const std::wstring keyFile = PublicKeyFile(key_);
  WriteTestFile(game_ / L"Content\\Movies", RandomBytes(5'000, 3));
  PublishRelease(Request(1), key_);
  const testing::ProcessResult first = Install(keyFile);
  ASSERT_EQ(first.exitCode, 0u) << first.output;

  // The file becomes a folder, and the folder Content/Config becomes a file.
  fs::RemoveFile(game_ / L"Content\\Movies");
  WriteTestFile(game_ / L"Content\\Movies\\intro.bk2", RandomBytes(7'000, 4));
  fs::RemoveTree(game_ / L"Content\\Config");
  WriteTestFile(game_ / L"Content\\Config", "[Core]\r\nvalue=2\r\n");
  PublishRelease(Request(2), key_);
  const testing::ProcessResult second = Install(keyFile);
  ASSERT_EQ(second.exitCode, 0u) << second.output;
  ExpectInstalledGame();
  EXPECT_TRUE(fs::IsFile(install_ / L"Game\\Content\\Movies\\intro.bk2"));
  EXPECT_TRUE(fs::IsFile(install_ / L"Game\\Content\\Config"));

  // And back.
  fs::RemoveTree(game_ / L"Content\\Movies");
  WriteTestFile(game_ / L"Content\\Movies", RandomBytes(5'000, 5));
  fs::RemoveFile(game_ / L"Content\\Config");
  WriteTestFile(game_ / L"Content\\Config\\game.ini", "[Core]\r\nvalue=3\r\n");
  PublishRelease(Request(3), key_);
  const testing::ProcessResult third = Install(keyFile);
  ASSERT_EQ(third.exitCode, 0u) << third.output;
  ExpectInstalledGame();
  EXPECT_TRUE(fs::IsFile(install_ / L"Game\\Content\\Movies"));
  EXPECT_TRUE(fs::IsFile(install_ / L"Game\\Content\\Config\\game.ini"));
}

TEST_F(InstallTest, FailsWithTheEngineCodeAndLeavesNothingBehind) {
  PublishRelease(Request(1), key_);
  const testing::ProcessResult result = Install(PublicKeyFile(SigningKey::Generate()));
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(result.output.find("quillfen-publish: error: RELEASE_KEY_UNTRUSTED: key '"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::GetInfo(install_ / L"Game\\Content\\pak0.pak").exists);
}

}  // namespace
}  // namespace dl::publish
