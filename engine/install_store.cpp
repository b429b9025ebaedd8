/*
 * Keeps an install's lasting records under one folder: the state, the manifests and signed
 * pointers filed by manifest hash, and the paths for the journal, staging and backups. Loading
 * goes from the state file to the hash it names and on to the manifest stored under that hash, and
 * gives a release only when both can be used. The lock is taken and an interrupted apply recovered
 * before the state is loaded. A manifest has to be stored before a state naming it is written,
 * because loading needs both.
 */
#include "engine/install_store.h"

#include <windows.h>

#include <combaseapi.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "core/errors.h"
#include "core/thread_name.h"
#include "crypto/sha256.h"
#include "engine/apply.h"
#include "fs/file_system.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/encoding.h"
#include "trust/release_trust.h"

namespace dl::engine {
namespace {

// UpdateEngine::Update compares with this exact text to go on as if nothing were installed; under
// another code it would rethrow instead of replacing the broken state.
constexpr char kStateCorrupt[] = "INSTALL_STATE_CORRUPT";
constexpr char kStateUnreadable[] = "install state is unreadable";
// Written by SerializeState and required by ReadStateDocument, so a changed value makes every
// state file already on disk unreadable.
constexpr std::wstring_view kStateFormat = L"duskmere-install-state-v1";

std::wstring RootOf(const std::wstring& installFolder) {
  // "D:\Games\" becomes "D:\Games". "D:\" has exactly three characters, so the loop leaves it
  // alone; a bare "D:" would mean the current folder of that drive.
  std::wstring root = fs::FullPath(installFolder);
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  return root;
}

// Reads the state document; every failure is "install state is unreadable".
InstalledRelease ReadStateDocument(const std::string& bytes) {
  json::Document parsed;
  try {
    parsed = json::Parse(bytes, json::ParseOptions{.maxDepth = 64});
  } catch (const json::SyntaxError&) {
    throw UpdateError(kStateCorrupt, kStateUnreadable);
  }
  const json::Value& document = parsed.root();
  // The mismatch thrown inside this block also passes through the catch below, so callers see one
  // message whichever field is at fault. The manifest member stays empty here; LoadInstalled fills
  // it.
  try {
    InstalledRelease release;
    if (json::RequireString(kStateCorrupt, document, L"format") != kStateFormat) {
      throw UpdateError(kStateCorrupt, kStateUnreadable);
    }
    for (const json::Value& item : json::RequireArray(kStateCorrupt, document, L"files").items()) {
      release.files.push_back({json::RequireString(kStateCorrupt, item, L"path"),
                               json::RequireInteger(kStateCorrupt, item, L"size"),
                               json::RequireInteger(kStateCorrupt, item, L"lastWriteUtcTicks")});
    }
    release.product = json::RequireString(kStateCorrupt, document, L"product");
    release.channel = json::RequireString(kStateCorrupt, document, L"channel");
    release.version = json::RequireString(kStateCorrupt, document, L"version");
    release.sequence = json::RequireInteger(kStateCorrupt, document, L"sequence");
    release.manifestSha256 = json::RequireString(kStateCorrupt, document, L"manifestSha256");
    return release;
  } catch (const UpdateError&) {
    throw UpdateError(kStateCorrupt, kStateUnreadable);
  }
}

// The stored manifest of the installed release, or why it cannot be used.
struct StoredManifest {
  // Exactly one of the two is set by LoadStoredManifest. The failure text is a string literal, so
  // nobody has to free it.
  std::optional<release::Manifest> manifest;
  const char* failure = nullptr;
};

// Reads, checks and parses the manifest stored at path (empty: none) that should
// hash to sha256.
StoredManifest LoadStoredManifest(const std::wstring& path, std::wstring_view sha256) {
  // LoadInstalled passes an empty path when the state's hash is not a well-formed SHA-256.
  if (path.empty() || !fs::IsFile(path)) return {std::nullopt, "installed manifest is missing"};
  std::string bytes;
  try {
    bytes = fs::ReadFile(path, release::kMaxManifestBytes);
  } catch (const fs::IoError&) {
    return {std::nullopt, "installed manifest is missing"};
  }
  // Hashed over the raw bytes before parsing, so the parser only meets bytes that match the
  // requested hash. The digest is narrow text and is widened for the comparison.
  if (text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text != sha256) {
    return {std::nullopt, "installed manifest does not match its hash"};
  }
  try {
    return {release::ParseManifest(bytes), nullptr};
  } catch (const UpdateError&) {
    return {std::nullopt, "installed manifest is invalid"};
  }
}

}  // namespace

// "D:\" gives "D:\.release" and "D:\Games" gives "D:\Games\.release". The second initialiser reads
// root_, so root_ must stay declared before releaseFolder_.
InstallStore::InstallStore(const std::wstring& installFolder)
    : root_(RootOf(installFolder)),
      releaseFolder_(root_ + (root_.ends_with(L'\\') ? L"" : L"\\") +
                     std::wstring(kReleaseFolderName)) {}

fs::File InstallStore::AcquireLock() const {
  try {
    // The lock file lies in this folder, so the folder has to exist first.
    fs::CreateDirectories(releaseFolder_);
    fs::File lock = fs::OpenLock(releaseFolder_ + L"\\install.lock");
    // An empty File falls through to the same error as a failed creation.
    if (lock) return lock;
  } catch (const fs::IoError&) {
    // A lock file that cannot be created counts as held: the install is not ours.
  }
  throw UpdateError("INSTALL_LOCKED", "another launcher is updating this install");
}

std::optional<InstalledRelease> InstallStore::LoadInstalled() const {
  const std::wstring stateFile = StateFile();
  // A missing state file means nothing is installed; one that exists but cannot be read is an
  // error.
  if (!fs::IsFile(stateFile)) return std::nullopt;
  std::string stateBytes;
  try {
    stateBytes = fs::ReadFile(stateFile);
  } catch (const fs::IoError&) {
    throw UpdateError(kStateCorrupt, kStateUnreadable);
  }

  // The stored manifest takes longer to read than the state, and the state names it
  // only once it is read. When one manifest is stored, as after every update, it is
  // read on a second thread meanwhile; the state decides afterwards whether it was
  // the right one.
  const std::wstring guess = OnlyStoredManifest();
  std::optional<StoredManifest> guessed;
  // Declared after guess and guessed, which the thread uses by reference. If ReadStateDocument
  // throws, the jthread is destroyed first and joins while both still exist.
  std::jthread guessing;
  if (!guess.empty()) {
    guessing = std::jthread([&]() noexcept {
      NameThisThread(L"stored manifest reader");
      try {
        guessed = LoadStoredManifest(StoredManifestPath(guess), guess);
      } catch (...) {
        // Left to the reading below, which then meets the same failure.
      }
    });
  }
  InstalledRelease release = ReadStateDocument(stateBytes);
  // The thread fills guessed without a lock, so it may be looked at only after this join.
  if (guessing.joinable()) guessing.join();

  // The guess counts only if the state names the same hash. A guessed result that holds a failure
  // is kept too, so a damaged manifest is not read twice. Otherwise the manifest is loaded by the
  // state's hash, which must be well formed before it becomes part of a path.
  StoredManifest stored = guessed && release.manifestSha256 == guess
                              ? std::move(*guessed)
                              : LoadStoredManifest(crypto::IsSha256Hex(release.manifestSha256)
                                                       ? StoredManifestPath(release.manifestSha256)
                                                       : std::wstring(),
                                                   release.manifestSha256);
  if (!stored.manifest) throw UpdateError(kStateCorrupt, stored.failure);
  release.manifest = std::move(*stored.manifest);
  return release;
}

std::wstring InstallStore::OnlyStoredManifest() const {
  const std::vector<std::wstring> files = fs::ListFiles(ManifestsFolder());
  // Any second file, whatever its name, gives up the guess; that costs only the head start, since
  // LoadInstalled then loads by the state's hash.
  if (files.size() != 1) return {};
  const std::wstring_view path = files.front();
  // Without a backslash find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
  // text.
  const std::wstring_view name = path.substr(path.find_last_of(L'\\') + 1);
  constexpr std::wstring_view kSuffix = L".json";
  if (!name.ends_with(kSuffix)) return {};
  const std::wstring hash(name.substr(0, name.size() - kSuffix.size()));
  return crypto::IsSha256Hex(hash) ? hash : std::wstring();
}

// The keys must match those ReadStateDocument requires. The manifest itself is left out: only its
// hash is written, and LoadInstalled finds the stored copy through it.
std::string SerializeState(const InstalledRelease& release) {
  json::Writer writer;
  writer.BeginObject();
  writer.WriteString(L"format", kStateFormat);
  writer.WriteString(L"product", release.product);
  writer.WriteString(L"channel", release.channel);
  writer.WriteString(L"version", release.version);
  writer.WriteInteger(L"sequence", release.sequence);
  writer.WriteString(L"manifestSha256", release.manifestSha256);
  writer.BeginArray(L"files");
  for (const InstalledFile& file : release.files) {
    writer.BeginObject();
    writer.WriteString(L"path", file.path);
    writer.WriteInteger(L"size", file.size);
    writer.WriteInteger(L"lastWriteUtcTicks", file.lastWriteUtcTicks);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return writer.Finish();
}

void InstallStore::WriteState(const InstalledRelease& release) const {
  fs::WriteFileAtomic(StateFile(), SerializeState(release));
}

void InstallStore::SaveManifest(std::wstring_view sha256, std::string_view bytes) const {
  const std::wstring path = StoredManifestPath(sha256);
  // The name stands for the content, so an existing file is not rewritten. The hash is not
  // computed here: the caller must pass the one that belongs to bytes.
  if (fs::IsFile(path)) return;
  fs::CreateDirectories(ManifestsFolder());
  fs::WriteFileAtomic(path, bytes);
}

void InstallStore::SavePointer(std::wstring_view sha256, std::string_view envelope) const {
  // Filed under the manifest's hash, not the envelope's own, so InstalledManifestIsSigned can find
  // it from the state alone. A later envelope for the same manifest does not replace the first.
  const std::wstring path = StoredPointerPath(sha256);
  if (fs::IsFile(path)) return;
  fs::CreateDirectories(PointersFolder());
  fs::WriteFileAtomic(path, envelope);
}

std::wstring InstallStore::StateFile() const { return releaseFolder_ + L"\\state.json"; }
std::wstring InstallStore::JournalFile() const { return releaseFolder_ + L"\\apply-journal.json"; }
std::wstring InstallStore::ManifestsFolder() const { return releaseFolder_ + L"\\manifests"; }
std::wstring InstallStore::StoredManifestPath(std::wstring_view sha256) const {
  return ManifestsFolder() + L"\\" + std::wstring(sha256) + L".json";
}
std::wstring InstallStore::PointersFolder() const { return releaseFolder_ + L"\\pointers"; }
std::wstring InstallStore::StoredPointerPath(std::wstring_view sha256) const {
  return PointersFolder() + L"\\" + std::wstring(sha256) + L".json";
}
std::wstring InstallStore::ChunkCacheFolder() const {
  return releaseFolder_ + L"\\staging\\chunks";
}
std::wstring InstallStore::StagedFilesFolder() const {
  return releaseFolder_ + L"\\staging\\files";
}
// Staged files sit in folders of their own by a short prefix: under Wine creating a
// file costs more the fuller its folder is (measured: 0.76 ms a create among the
// first 5,000 files of one folder, 3.3 ms among the last 5,000 of 20,000, about
// 0.26 ms in folders of 100), so a flat folder made large installs quadratic.
std::wstring InstallStore::StagedFile(std::size_t n) const {
  // With 256 files to a folder, file 255 is "0\255.file", file 256 is "1\256.file" and file 600 is
  // "2\600.file".
  return StagedFilesFolder() + L"\\" + std::to_wstring(n / kStagedFilesPerFolder) + L"\\" +
         std::to_wstring(n) + L".file";
}
std::wstring InstallStore::BackupFolder(std::int64_t sequence) const {
  return releaseFolder_ + L"\\backup\\" + std::to_wstring(sequence);
}
std::wstring InstallStore::BackupFile(const std::wstring& backupFolder,
                                      std::wstring_view relativePath) {
  std::wstring path = backupFolder + L"\\";
  for (const wchar_t c : relativePath) path += c == L'/' ? L'\\' : c;
  return path;
}

std::optional<InstalledRelease> LoadInstalledRelease(const std::wstring& installFolder) {
  const InstallStore store(installFolder);
  // Has to come before AcquireLock, which would create the folder.
  if (!fs::IsDirectory(store.ReleaseFolder())) return std::nullopt;
  const fs::File lock = store.AcquireLock();
  // Recovery runs under the lock and before the load, so the state returned is the one recovery
  // leaves. The lock is held until the function returns.
  RecoverInterruptedApply(store);
  return store.LoadInstalled();
}

bool InstalledManifestIsSigned(const std::wstring& installFolder, const InstalledRelease& installed,
                               const trust::ReleaseTrust& trust) {
  try {
    if (!crypto::IsSha256Hex(installed.manifestSha256)) return false;
    const InstallStore store(installFolder);
    const std::wstring path = store.StoredPointerPath(installed.manifestSha256);
    if (!fs::IsFile(path)) return false;
    const trust::ReleasePointer pointer =
        trust::VerifyReleasePointer(trust, fs::ReadFile(path, trust::kMaxEnvelopeBytes));
    // The state file is unsigned, so the hash alone is not enough: a state with the right hash but
    // an edited version or sequence gives false.
    return pointer.manifestSha256 == installed.manifestSha256 &&
           pointer.product == installed.product && pointer.channel == installed.channel &&
           pointer.version == installed.version && pointer.sequence == installed.sequence;
  } catch (const std::exception&) {
    return false;
  }
}

std::wstring NewGuidText() {
  GUID guid{};
  if (FAILED(::CoCreateGuid(&guid))) throw fs::IoError("CoCreateGuid failed", 0);
  // 8 + 4 + 4 + 8 * 2 = 32 digits plus the terminator. Zero padding keeps the length fixed: a
  // Data2 of 0x1F is written as "001f".
  wchar_t text[33];
  std::swprintf(text, 33, L"%08lx%04hx%04hx%02x%02x%02x%02x%02x%02x%02x%02x", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

}  // namespace dl::engine
