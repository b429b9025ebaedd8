// The install's own records: the ".release" folder inside the install folder with
// the installed state, the stored manifests, the apply journal, staging, backups
// and the lock that keeps two launchers from updating one install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file.h"
#include "release/manifest.h"

namespace dl::trust {
class ReleaseTrust;
}

namespace dl::engine {

// Name of the store folder inside the install folder; manifests may never name it.
inline constexpr std::wstring_view kReleaseFolderName = L".release";
// Staged file n lies in the staging folder numbered n / kStagedFilesPerFolder.
inline constexpr std::size_t kStagedFilesPerFolder = 256;

// One file of the installed release as it was left on disk by the apply.
struct InstalledFile {
  std::wstring path;  // relative release path as in the manifest
  std::int64_t size = 0;
  std::int64_t lastWriteUtcTicks = 0;
};

// What the launcher knows about the installed game.
struct InstalledRelease {
  std::wstring product;
  std::wstring channel;
  std::wstring version;
  std::int64_t sequence = 0;
  std::wstring manifestSha256;
  std::vector<InstalledFile> files;  // manifest order
  release::Manifest manifest;
};

// The locations of one install's store. Created per operation; holds no handles.
class InstallStore {
 public:
  // Makes the folder absolute and drops trailing separators (a drive root such as
  // "D:\" stays). Throws fs::IoError "GetFullPathName".
  explicit InstallStore(const std::wstring& installFolder);

  const std::wstring& Root() const { return root_; }
  const std::wstring& ReleaseFolder() const { return releaseFolder_; }

  // Creates the store folder and takes the install lock; the lock lasts as long as
  // the returned File is open. Throws UpdateError INSTALL_LOCKED when another
  // process holds it or it cannot be created.
  fs::File AcquireLock() const;

  // Returns the installed release, or nothing when no state file exists. Throws
  // UpdateError INSTALL_STATE_CORRUPT when the state or its manifest is unusable.
  std::optional<InstalledRelease> LoadInstalled() const;

  // Replaces state.json atomically with the release's state.
  void WriteState(const InstalledRelease& release) const;

  // Stores the exact manifest bytes under their hash unless already stored.
  void SaveManifest(std::wstring_view sha256, std::string_view bytes) const;

  // Stores the signed pointer envelope that names the manifest sha256, unless one is
  // stored already. The state file is not signed; this is what ties a stored
  // manifest back to the publisher.
  void SavePointer(std::wstring_view sha256, std::string_view envelope) const;

  std::wstring StateFile() const;
  std::wstring JournalFile() const;
  std::wstring ManifestsFolder() const;
  std::wstring StoredManifestPath(std::wstring_view sha256) const;
  std::wstring PointersFolder() const;
  std::wstring StoredPointerPath(std::wstring_view sha256) const;
  // Where ChunkCache keeps its packs.
  std::wstring ChunkCacheFolder() const;
  std::wstring StagedFilesFolder() const;
  // StagedFilesFolder() + "\\" + n / kStagedFilesPerFolder + "\\" + n + ".file".
  std::wstring StagedFile(std::size_t n) const;
  std::wstring BackupFolder(std::int64_t sequence) const;
  // Returns backupFolder + "\" + the relative path with '/' turned into '\'.
  static std::wstring BackupFile(const std::wstring& backupFolder, std::wstring_view relativePath);

 private:
  // The hash naming the only stored manifest; empty when there is none or several.
  std::wstring OnlyStoredManifest() const;

  std::wstring root_;
  std::wstring releaseFolder_;
};

// Returns the serialised state.json of a release (the writer's layout).
std::string SerializeState(const InstalledRelease& release);

// Returns the installed release for callers outside the engine: nothing when the
// install has no store folder (the disk is not touched then); otherwise takes the
// lock, recovers an interrupted apply and reads the state.
std::optional<InstalledRelease> LoadInstalledRelease(const std::wstring& installFolder);

// Returns whether the installed release's manifest is the one a release pointer
// signed by a key of trust names: the pointer stored for its hash verifies, names
// that hash and the release's identity (product, channel, version, sequence). Its
// expiry does not count: it limits how long a release is offered, not what an
// installed one is. False when nothing is stored or anything fails.
bool InstalledManifestIsSigned(const std::wstring& installFolder, const InstalledRelease& installed,
                               const trust::ReleaseTrust& trust);

// Returns 32 lower-case hex digits of a fresh GUID, for unique temporary names.
std::wstring NewGuidText();

}  // namespace dl::engine
