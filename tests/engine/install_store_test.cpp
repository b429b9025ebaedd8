/*
 * Checks the record an install keeps of itself in its .release folder: how its paths are named,
 * how the state is written and read back, and who may hold its lock. The state names its manifest
 * by SHA-256, so loading goes from state.json to the stored manifest, then checks that manifest's
 * hash and content. A load ends in no value, a release or an INSTALL_STATE_CORRUPT error. Some
 * tests get a real record through the fixture's Install and then alter the files on disk; others
 * write the manifest and state by hand.
 */
#include "engine/install_store.h"

#include <gtest/gtest.h>

#include "engine/apply.h"
#include "engine_fixture.h"
#include "support/file_holder.h"

namespace dl::engine::testing {
namespace {

using InstallStoreTest = EngineTest;

// ---- Locations ----

TEST_F(InstallStoreTest, TrailingSeparatorsNameTheSameStore) {
  const InstallStore plain(installFolder_);
  const InstallStore trailing(installFolder_ + L"\\\\\\");
  const InstallStore slashes(installFolder_ + L"/\\/");
  EXPECT_EQ(trailing.Root(), plain.Root());
  EXPECT_EQ(slashes.Root(), plain.Root());
  EXPECT_EQ(plain.ReleaseFolder(), plain.Root() + L"\\.release");
  // A drive root keeps its one separator, and appending .release to it must not double that
  // separator.
  EXPECT_EQ(InstallStore(L"Z:\\").Root(), L"Z:\\");
  EXPECT_EQ(InstallStore(L"Z:\\").ReleaseFolder(), L"Z:\\.release");
}

TEST_F(InstallStoreTest, PathHelpers) {
  const InstallStore store(installFolder_);
  const std::wstring r = store.ReleaseFolder();
  const std::wstring hash(64, L'a');
  EXPECT_EQ(store.StoredManifestPath(hash), r + L"\\manifests\\" + hash + L".json");
  EXPECT_EQ(store.ChunkCacheFolder(), r + L"\\staging\\chunks");
  // The index also picks a numbered subfolder: 12 goes to 0 and 700 to 2, which fits whole-number
  // division by 256.
  EXPECT_EQ(store.StagedFile(12), r + L"\\staging\\files\\0\\12.file");
  EXPECT_EQ(store.StagedFile(700), r + L"\\staging\\files\\2\\700.file");
  EXPECT_EQ(store.BackupFolder(7), r + L"\\backup\\7");
  // Release paths use forward slashes; the backup path keeps the same folders below the backup
  // folder but with backslashes.
  EXPECT_EQ(InstallStore::BackupFile(r + L"\\backup\\7", L"Data/Maps/m1.map"),
            r + L"\\backup\\7\\Data\\Maps\\m1.map");
  const std::wstring guid = NewGuidText();
  EXPECT_EQ(guid.size(), 32u);
  EXPECT_EQ(guid.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
  EXPECT_NE(guid, NewGuidText());
}

// ---- State ----

TEST_F(InstallStoreTest, StateDocumentLayout) {
  InstalledRelease release;
  release.product = L"duskmere";
  release.channel = L"live";
  release.version = L"1.2";
  release.sequence = 7;
  release.manifestSha256 = std::wstring(64, L'b');
  // The tick count needs a 64-bit integer and must appear with all its digits, not in exponent
  // form.
  release.files = {{L"a/b.txt", 12, 638000000000000000}};
  // Comparing the whole text fixes the member order, the indentation and the absence of a final
  // newline.
  EXPECT_EQ(SerializeState(release),
            "{\n  \"format\": \"duskmere-install-state-v1\",\n  \"product\": \"duskmere\",\n"
            "  \"channel\": \"live\",\n  \"version\": \"1.2\",\n  \"sequence\": 7,\n"
            "  \"manifestSha256\": \"" +
                std::string(64, 'b') +
                "\",\n  \"files\": [\n    {\n      \"path\": \"a/b.txt\",\n      \"size\": 12,\n"
                "      \"lastWriteUtcTicks\": 638000000000000000\n    }\n  ]\n}");
}

TEST_F(InstallStoreTest, NothingInstalledWithoutState) {
  EXPECT_FALSE(InstallStore(installFolder_).LoadInstalled().has_value());
  EXPECT_FALSE(LoadInstalledRelease(installFolder_).has_value());
  // The fixture only names the install folder, so it would exist here only if one of the two loads
  // had made it.
  EXPECT_FALSE(fs::IsDirectory(installFolder_)) << "LoadInstalledRelease created folders";
}

TEST_F(InstallStoreTest, StateAfterAnUpdateMatchesTheDisk) {
  const ReleaseDraft draft = BaseRelease();
  const InstalledRelease installed = Install(draft);
  ExpectInstalled(draft);
  ASSERT_EQ(installed.files.size(), 3u);
  for (const InstalledFile& file : installed.files) {
    SCOPED_TRACE(text::Utf16ToUtf8(file.path));
    // The recorded size and time must be those of the finished file; a state filled in before a
    // later write to the file would differ here.
    const fs::FileInfo info = fs::GetInfo(InstallPath(file.path));
    EXPECT_EQ(file.size, static_cast<std::int64_t>(info.size));
    EXPECT_EQ(file.lastWriteUtcTicks, info.lastWriteUtcTicks);
  }
  const auto loaded = LoadInstalledRelease(installFolder_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->manifestSha256, installed.manifestSha256);
  EXPECT_EQ(loaded->manifest.files.size(), 3u);
}

// ---- Corrupt state ----

TEST_F(InstallStoreTest, CorruptStateIsReported) {
  const InstalledRelease installed = Install(BaseRelease());
  const std::string good = fs::ReadFile(StorePath(L"state.json"));
  const std::string hash = text::Utf16ToUtf8(installed.manifestSha256);
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Edits the first match in a copy of the good state. If the text is not found,
  // std::string::replace throws std::out_of_range, so a changed layout cannot silently leave a
  // case unedited.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The cases follow the load's stages: unreadable state, no manifest under that hash, then wrong
  // manifest bytes. Where file names ignore case, the upper-case hash would still open the stored
  // file, so "missing" there depends on the spelling of the hash itself. The appended space leaves
  // the JSON valid and changes only its hash.
  struct {
    const char* name;
    std::string state;
    std::string manifestEdit;  // appended to the stored manifest when set
    const char* message;
  } cases[] = {
      {"not JSON", "{\"format\": ", "", "install state is unreadable"},
      {"other format", replaced("install-state-v1", "install-state-v2"), "",
       "install state is unreadable"},
      {"missing member", replaced("\"channel\"", "\"chanel\""), "", "install state is unreadable"},
      {"mistyped size", replaced("\"size\": 10000", "\"size\": \"10000\""), "",
       "install state is unreadable"},
      {"upper-case hash", replaced(hash, upper), "", "installed manifest is missing"},
      {"unknown hash", replaced(hash, std::string(64, '0')), "", "installed manifest is missing"},
      {"edited manifest", good, " ", "installed manifest does not match its hash"},
  };
  const std::wstring manifestFile = StorePath(L"manifests\\" + installed.manifestSha256 + L".json");
  const std::string manifest = fs::ReadFile(manifestFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten from the good copies each time, so no case inherits the damage of
    // the one before.
    fs::WriteFile(StorePath(L"state.json"), c.state);
    fs::WriteFile(manifestFile, manifest + c.manifestEdit);
    ExpectError([&] { InstallStore(installFolder_).LoadInstalled(); }, "INSTALL_STATE_CORRUPT",
                c.message);
    ExpectError([&] { LoadInstalledRelease(installFolder_); }, "INSTALL_STATE_CORRUPT", c.message);
  }
}

TEST_F(InstallStoreTest, TheStateChoosesAmongSeveralStoredManifests) {
  const InstalledRelease installed = Install(BaseRelease());
  const InstallStore store(installFolder_);
  const std::string other = "{\"format\": \"duskmere-release-manifest-v1\"}";
  // Stored under its true hash, this second manifest is a proper entry; only the hash in the state
  // decides which one is loaded.
  store.SaveManifest(text::Utf8ToUtf16(crypto::Sha256Hex(other)).text, other);
  const auto loaded = store.LoadInstalled();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->manifestSha256, installed.manifestSha256);
  EXPECT_EQ(loaded->manifest.files.size(), installed.manifest.files.size());
}

TEST_F(InstallStoreTest, InvalidStoredManifest) {
  const std::string bytes = "{\"format\": \"duskmere-release-manifest-v1\"}";
  const std::wstring hash = text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text;
  const InstallStore store(installFolder_);
  // The name matches the bytes, so the load gets past the missing and hash checks and fails on the
  // content, which has nothing but a format member.
  store.SaveManifest(hash, bytes);
  InstalledRelease release;
  release.manifestSha256 = hash;
  store.WriteState(release);
  ExpectError([&] { store.LoadInstalled(); }, "INSTALL_STATE_CORRUPT",
              "installed manifest is invalid");
}

// ---- Lock ----

TEST_F(InstallStoreTest, LockHeldByAnotherProcess) {
  const InstallStore store(installFolder_);
  // The folder has to exist before the holder can open a lock file in it.
  fs::CreateDirectories(store.ReleaseFolder());
  dl::testing::FileHolder holder(store.ReleaseFolder() + L"\\install.lock",
                                 dl::testing::HoldMode::kLock);
  ASSERT_TRUE(holder.Holding());
  ExpectError([&] { store.AcquireLock(); }, "INSTALL_LOCKED",
              "another launcher is updating this install");
  holder.Release();
  // The same store object can take the lock after a failed attempt, once the holder lets go.
  EXPECT_TRUE(static_cast<bool>(store.AcquireLock()));
}

TEST_F(InstallStoreTest, LockFileThatCannotBeCreated) {
  // A file where the store folder should be: the lock file cannot be created.
  dl::testing::WriteTestFile(installFolder_ + L"\\.release", "not a folder");
  // The failure surfaces with the same code and message as a lock held elsewhere.
  ExpectError([&] { InstallStore(installFolder_).AcquireLock(); }, "INSTALL_LOCKED",
              "another launcher is updating this install");
}

}  // namespace
}  // namespace dl::engine::testing
