// The native Linux build of the publishing tool (POSIX files, libcrypto): what it
// publishes passes the launcher's readers, does not depend on the thread count, and
// prune keeps exactly the last releases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "release/manifest.h"
#include "release/release_paths.h"
#include "text/encoding.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/prune.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"
#include "tools/publish/source_check.h"
#include "trust/release_trust.h"

namespace dl::publish {
namespace {

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// A fresh folder under /tmp, removed with everything in it at the end.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/dl-publish-native-XXXXXX";
    path_ = text::Utf8ToUtf16OrThrow(::mkdtemp(pattern));
  }
  ~Folder() { fs::RemoveTree(path_); }
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"/" + relative; }

 private:
  std::wstring path_;
};

void Write(const std::wstring& path, std::string_view bytes) {
  fs::CreateDirectories(fs::Parent(path));
  fs::WriteFile(path, bytes);
}

// Every file under the folder, as '/' locations.
std::set<std::wstring> Listing(const std::wstring& folder) {
  std::vector<SourceFile> files;
  WalkFolder(folder, L"", files);
  std::set<std::wstring> locations;
  for (const SourceFile& file : files) locations.insert(file.relativePath);
  return locations;
}

class NativePublishTest : public ::testing::Test {
 protected:
  NativePublishTest() : key_(SigningKey::Generate()) {
    Write(game_ / L"Bin/DuskmereLegends.exe", RandomBytes(300'000, 1));
    Write(game_ / L"Content/pak0.pak", RandomBytes(6'000'000, 2));
    Write(game_ / L"Content/Config/game.ini", "[Core]\r\nvalue=1\r\n");
    Write(game_ / L"Content/empty.dat", "");
    Write(game_ / L"Content/\x00E9t\x00E9.txt", "accents");
  }

  ReleaseRequest Request(std::int64_t sequence, const std::wstring& source,
                         const std::wstring& product = L"duskmere") const {
    ReleaseRequest request;
    request.product = product;
    request.channel = L"live";
    request.version = L"1.0." + std::to_wstring(sequence);
    request.sequence = sequence;
    request.expiresUtc = 4102444800;  // 2100-01-01
    request.launchExecutable = L"Bin/DuskmereLegends.exe";
    request.launchArguments = {L"-windowed"};
    request.fromFolder = game_.Path();
    request.sourceFolder = source;
    return request;
  }

  Folder game_;
  Folder source_;
  SigningKey key_;
};

TEST_F(NativePublishTest, PassesTheLaunchersReadersAndListsWhatItAdded) {
  const PublishSummary summary = PublishRelease(Request(1, source_.Path()), key_);
  EXPECT_EQ(summary.files, 5u);

  const std::string envelope =
      fs::ReadFile(SourceLocation(source_.Path(), release::PointerPath(L"duskmere", L"live")));
  const trust::ReleasePointer pointer =
      trust::VerifyReleasePointer(trust::ReleaseTrust({key_.PublicKey()}, {}), envelope);
  EXPECT_EQ(pointer.sequence, 1);
  const std::string document =
      fs::ReadFile(SourceLocation(source_.Path(), release::ManifestPath(pointer.manifestSha256)));
  const release::Manifest manifest = release::ParseManifest(document);
  ASSERT_EQ(manifest.files.size(), 5u);
  for (const release::ManifestFile& file : manifest.files) {
    SCOPED_TRACE(Utf8(file.path));
    const std::string original = fs::ReadFile(game_ / file.path);
    EXPECT_EQ(text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(original)), file.sha256);
    std::string assembled;
    for (const release::ChunkRef& chunk : file.chunks) {
      assembled += fs::ReadFile(SourceLocation(source_.Path(), release::ChunkPath(chunk.sha256)));
    }
    EXPECT_EQ(assembled, original);
  }
  const SourceReport report =
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 1'800'000'000);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();

  // The list names exactly the files the run made, the pointer last.
  const std::set<std::wstring> listed(summary.added.begin(), summary.added.end());
  EXPECT_EQ(listed, Listing(source_.Path()));
  EXPECT_EQ(listed.size(), summary.added.size());
  ASSERT_FALSE(summary.added.empty());
  EXPECT_EQ(summary.added.back(), L"duskmere/live/release.json");

  // A second release that changes one file adds its chunks, manifest and pointers only.
  std::string pak = fs::ReadFile(game_ / L"Content/pak0.pak");
  pak[3'000'000] ^= 0x01;
  Write(game_ / L"Content/pak0.pak", pak);
  const std::set<std::wstring> before = Listing(source_.Path());
  const PublishSummary second = PublishRelease(Request(2, source_.Path()), key_);
  std::set<std::wstring> added;
  for (const std::wstring& location : Listing(source_.Path())) {
    if (!before.count(location)) added.insert(location);
  }
  added.insert(L"duskmere/live/release.json");  // replaced, so not new, but sent again
  EXPECT_EQ(std::set<std::wstring>(second.added.begin(), second.added.end()), added);
  EXPECT_EQ(second.added.back(), L"duskmere/live/release.json");
  EXPECT_LE(second.newChunks, 2u);
}

TEST_F(NativePublishTest, RefusesNamesThatDifferOnlyInLetterCaseAsTheLauncherDoes) {
  Write(game_ / L"Content/\x03C9.txt", "small omega");
  Write(game_ / L"Content/\x03A9.txt", "capital omega");
  try {
    PublishRelease(Request(1, source_.Path()), key_);
    ADD_FAILURE() << "published";
  } catch (const PublishError& error) {
    EXPECT_NE(std::string(error.what()).find("differ only in letter case"), std::string::npos);
  }
  EXPECT_FALSE(fs::GetInfo(source_ / L"duskmere/live/release.json").exists);
}

TEST_F(NativePublishTest, TheThreadCountDoesNotChangeTheRelease) {
  Folder other;
  for (int i = 0; i < 40; ++i) {
    Write(game_ / (L"Many/file" + std::to_wstring(i) + L".bin"), RandomBytes(i * 3001, 10 + i));
  }
  ReleaseRequest one = Request(1, source_.Path());
  one.threads = 1;
  ReleaseRequest many = Request(1, other.Path());
  many.threads = 8;
  const PublishSummary a = PublishRelease(one, key_);
  const PublishSummary b = PublishRelease(many, key_);
  EXPECT_EQ(a.manifestSha256, b.manifestSha256);
  EXPECT_EQ(a.newChunks, b.newChunks);
  EXPECT_EQ(Listing(source_.Path()), Listing(other.Path()));
}

TEST_F(NativePublishTest, KeyFilesAreForTheOwnerAloneAndReadBack) {
  Folder keys;
  const std::wstring privatePath = keys / L"k.private.pem";
  std::string pem = key_.PrivateKeyPem();
  WriteNewKeyFile(privatePath, pem, /*privateKey=*/true);
  WriteNewKeyFile(keys / L"k.public.pem", key_.PublicKeyPem(), /*privateKey=*/false);
  struct stat status {};
  ASSERT_EQ(::stat(Utf8(privatePath).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_THROW(WriteNewKeyFile(privatePath, "x", true), fs::IoError);
  EXPECT_EQ(fs::ReadFile(privatePath), pem);

  const SigningKey read = SigningKey::ReadPrivateKeyFile(privatePath);
  EXPECT_EQ(read.PublicKey().keyId, key_.PublicKey().keyId);
  EXPECT_EQ(ReadPublicKeyFile(keys / L"k.public.pem").keyId, key_.PublicKey().keyId);
  const std::string signature = read.Sign("message");
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_TRUE(crypto::VerifySignature(key_.PublicKey(), "message", signature));
  EXPECT_FALSE(crypto::VerifySignature(key_.PublicKey(), "messagf", signature));

  // A key made by the openssl command reads too (the same PKCS#8 form).
  const std::string made = Utf8(keys / L"openssl.pem");
  const std::string command =
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + made +
      "' 2>/dev/null";
  if (std::system(command.c_str()) == 0) {
    const SigningKey fromOpenssl = SigningKey::ReadPrivateKeyFile(keys / L"openssl.pem");
    EXPECT_TRUE(crypto::VerifySignature(fromOpenssl.PublicKey(), "m", fromOpenssl.Sign("m")));
  }

  // A public point that does not belong to the private scalar is refused.
  P256KeyPair pair = DecodePkcs8(PemDecode(pem, "PRIVATE KEY"));
  const SigningKey stranger = SigningKey::Generate();
  const P256KeyPair strangerPair = DecodePkcs8(PemDecode(stranger.PrivateKeyPem(), "PRIVATE KEY"));
  pair.x = strangerPair.x;
  pair.y = strangerPair.y;
  EXPECT_THROW(SigningKey::FromPkcs8(EncodePkcs8(pair)), KeyFileError);
}

// Five releases of the game, each changing one file, and one of the launcher.
class NativePruneTest : public NativePublishTest {
 protected:
  void PublishFive() {
    for (int sequence = 1; sequence <= 5; ++sequence) {
      Write(game_ / L"Content/changing.bin", RandomBytes(700'000, 100 + sequence));
      PublishRelease(Request(sequence, source_.Path()), key_);
    }
    Folder launcher;
    Write(launcher / L"QuillfenLauncher.exe", RandomBytes(200'000, 99));
    ReleaseRequest request = Request(9, source_.Path(), L"launcher");
    request.fromFolder = launcher.Path();
    request.launchExecutable = L"QuillfenLauncher.exe";
    PublishRelease(request, key_);
  }

  // Every location that the kept releases name, with their pointers.
  std::set<std::wstring> NamedBy(const std::wstring& product,
                                 const std::vector<std::int64_t>& sequences) {
    std::set<std::wstring> named;
    for (const std::int64_t sequence : sequences) {
      const std::wstring history = HistoryPath(product, L"live", sequence);
      named.insert(history);
      const std::string envelope = fs::ReadFile(SourceLocation(source_.Path(), history));
      const trust::ReleasePointer pointer =
          trust::VerifyReleasePointer(trust::ReleaseTrust({key_.PublicKey()}, {}), envelope);
      named.insert(release::ManifestPath(pointer.manifestSha256));
      const release::Manifest manifest = release::ParseManifest(fs::ReadFile(
          SourceLocation(source_.Path(), release::ManifestPath(pointer.manifestSha256))));
      for (const auto& file : manifest.files) {
        for (const auto& chunk : file.chunks) named.insert(release::ChunkPath(chunk.sha256));
      }
    }
    named.insert(product + L"/live/release.json");
    return named;
  }
};

TEST_F(NativePruneTest, KeepsTheLastReleasesThatStillVerifyAndNothingElse) {
  PublishFive();
  const std::set<std::wstring> before = Listing(source_.Path());
  const PruneReport dry = PruneSource({source_.Path(), 3, /*dryRun=*/true, nullptr});
  EXPECT_EQ(Listing(source_.Path()), before);
  EXPECT_FALSE(dry.removed.empty());

  const PruneReport report = PruneSource({source_.Path(), 3, false, nullptr});
  EXPECT_EQ(report.removed, dry.removed);
  EXPECT_EQ(report.history, 2u);
  EXPECT_EQ(report.manifests, 2u);
  EXPECT_GT(report.chunks, 0u);
  EXPECT_TRUE(report.warnings.empty());
  for (const std::int64_t sequence : {3, 4, 5}) {
    SCOPED_TRACE(sequence);
    const SourceReport kept =
        CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 0, nullptr, sequence);
    EXPECT_TRUE(kept.problems.empty()) << kept.problems.front();
  }
  EXPECT_TRUE(
      CheckSource(source_.Path(), L"launcher", L"live", key_.PublicKey(), 0).problems.empty());

  std::set<std::wstring> expected = NamedBy(L"duskmere", {3, 4, 5});
  const std::set<std::wstring> launcher = NamedBy(L"launcher", {9});
  expected.insert(launcher.begin(), launcher.end());
  EXPECT_EQ(Listing(source_.Path()), expected);

  // Keeping one leaves exactly what the current pointers name.
  PruneSource({source_.Path(), 1, false, nullptr});
  expected = NamedBy(L"duskmere", {5});
  expected.insert(launcher.begin(), launcher.end());
  EXPECT_EQ(Listing(source_.Path()), expected);
  EXPECT_TRUE(
      CheckSource(source_.Path(), L"duskmere", L"live", key_.PublicKey(), 0).problems.empty());
}

TEST_F(NativePruneTest, RefusesWhenACurrentPointerCannotBeRead) {
  PublishFive();
  const std::string envelope =
      fs::ReadFile(SourceLocation(source_.Path(), L"duskmere/live/release.json"));
  const trust::ReleasePointer pointer =
      trust::VerifyReleasePointer(trust::ReleaseTrust({key_.PublicKey()}, {}), envelope);
  const std::wstring manifest =
      SourceLocation(source_.Path(), release::ManifestPath(pointer.manifestSha256));
  const std::string document = fs::ReadFile(manifest);
  fs::RemoveFile(manifest);
  const std::set<std::wstring> before = Listing(source_.Path());
  EXPECT_THROW(PruneSource({source_.Path(), 2, false, nullptr}), PublishError);
  EXPECT_EQ(Listing(source_.Path()), before);

  Write(manifest, document);
  Write(SourceLocation(source_.Path(), L"duskmere/live/release.json"), "{ not json");
  EXPECT_THROW(PruneSource({source_.Path(), 2, false, nullptr}), PublishError);
  EXPECT_THROW(PruneSource({source_.Path(), 0, false, nullptr}), PublishError);
}

}  // namespace
}  // namespace dl::publish
