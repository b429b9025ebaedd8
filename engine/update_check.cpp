// Check and Plan: the release rules and the comparison of the offered release with
// the installed one and the disk.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/srw_lock.h"
#include "core/workers.h"
#include "crypto/sha256.h"
#include "engine/apply.h"
#include "engine/chunk_cache.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "sources/prompt_cancel_source.h"
#include "text/case.h"
#include "text/encoding.h"
#include "text/time.h"

namespace dl::engine {
namespace {

std::int64_t SystemUnixSeconds() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t ticks =
      (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100 ns from 1601-01-01; 11644473600 s separate it from 1970.
  return ticks / 10000000 - 11644473600LL;
}

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

void Report(const ProgressCallback& progress, std::int32_t phase, std::int64_t done,
            std::int64_t total) {
  if (progress) progress(Progress{phase, done, total});
}

// Stores the signed pointer of the installed manifest where none is stored yet (an
// install made before pointers were kept). Best effort: the check goes on without.
void KeepSignedPointer(const InstallStore& store, std::wstring_view manifestSha256,
                       std::string_view envelope) {
  try {
    store.SavePointer(manifestSha256, envelope);
  } catch (const fs::IoError&) {
  }
}

// Refuses a pointer that may not replace what is installed.
void ApplyReleaseRules(const trust::ReleasePointer& pointer, const InstallTarget& target,
                       const std::optional<InstalledRelease>& installed, std::int64_t now) {
  if (pointer.product != target.product || pointer.channel != target.channel) {
    throw UpdateError("RELEASE_PRODUCT_MISMATCH",
                      "pointer is for " + Utf8(pointer.product) + "/" + Utf8(pointer.channel));
  }
  if (pointer.expiresUtc < now) {
    throw UpdateError("RELEASE_EXPIRED", "release " + Utf8(pointer.version) + " expired at " +
                                             Utf8(text::FormatUtc(pointer.expiresUtc)));
  }
  if (!installed || installed->product != pointer.product ||
      installed->channel != pointer.channel) {
    return;
  }
  if (pointer.sequence < installed->sequence) {
    throw UpdateError("RELEASE_ROLLBACK", "offered release " + std::to_string(pointer.sequence) +
                                              " is older than installed " +
                                              std::to_string(installed->sequence));
  }
  if (pointer.sequence == installed->sequence &&
      pointer.manifestSha256 != installed->manifestSha256) {
    throw UpdateError("RELEASE_SEQUENCE_REUSED",
                      "release " + std::to_string(pointer.sequence) +
                          " names another manifest than the installed one");
  }
}

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Finds a file of a list by path, the way the release rules match paths: upper-cased
// with the invariant locale. Two releases in a row mostly list the same paths in the
// same (sorted) order, so the same position is tried first by exact comparison, and
// the hash index of upper-cased paths is built only at the first miss. An exact match
// is the only match, as no two paths of a list upper-case alike.
template <typename File>
class PathLookup {
 public:
  explicit PathLookup(const std::vector<File>& files) : files_(files) {}

  std::size_t size() const { return files_.size(); }
  const File& operator[](std::size_t index) const { return files_[index]; }

  // Returns the index of the file whose path upper-cases like path, or kNotFound;
  // hint is the index to try first. Safe on several threads: the index is built once.
  std::size_t Find(std::size_t hint, const std::wstring& path) const {
    if (hint < files_.size() && files_[hint].path == path) return hint;
    std::call_once(indexed_, [this] {
      byKey_.reserve(files_.size());
      for (std::size_t i = 0; i < files_.size(); ++i) {
        byKey_.emplace(text::ToUpperInvariant(files_[i].path), i);
      }
    });
    const auto found = byKey_.find(text::ToUpperInvariant(path));
    return found == byKey_.end() ? kNotFound : found->second;
  }

 private:
  const std::vector<File>& files_;
  mutable std::once_flag indexed_;
  mutable std::unordered_map<std::wstring, std::size_t> byKey_;
};

// kHashedIntact: found intact by the hash pass, which turns it into kUnchanged.
enum class FileStatus { kNeedsWork, kToHash, kHashedIntact, kUnchanged };

// Runs work(first, end) over [0, count), in two halves on two threads when there is
// enough to share.
void RunInTwoHalves(std::size_t count,
                    const std::function<void(std::size_t first, std::size_t end)>& work) {
  constexpr std::size_t kWorthSharing = 2048;
  const std::size_t half = count / 2;
  const std::size_t parts = count < kWorthSharing ? 1 : 2;
  RunWorkers(L"update file check", parts, parts, [&](std::size_t part, std::size_t) {
    if (parts == 1) {
      work(0, count);
    } else if (part == 0) {
      work(0, half);
    } else {
      work(half, count);
    }
  });
}

// One planning of an offered release against the installed one and the disk, pass by
// pass; each pass reads what the ones before it found.
class Planner {
 public:
  // installedFiles: the files of the installed release's manifest.
  Planner(const InstallStore& store, const std::optional<InstalledRelease>& installed,
          const std::vector<release::ManifestFile>& installedFiles,
          const release::Manifest& manifest, VerifyMode verifyMode, UpdateCheck& check)
      : store_(store),
        resolver_(store.Root()),
        installed_(installed),
        manifest_(manifest),
        verifyMode_(verifyMode),
        stateFiles_(installed ? installed->files : NoStateFiles()),
        installedFiles_(installedFiles),
        offeredFiles_(manifest.files),
        targets_(manifest.files.size()),
        status_(manifest.files.size(), FileStatus::kNeedsWork),
        check_(check) {}

  // Metadata pass: which files are missing or of the wrong size, which the recorded
  // state vouches for, and which must be hashed.
  void LookAtFiles() {
    RunInTwoHalves(manifest_.files.size(), [this](std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) LookAtFile(i);
    });
  }

  // Hash pass: a file whose content matches is unchanged, any other needs work. Files
  // are hashed two at a time: hashing is bound by the CPU, and a small update hashes a
  // few large changed files here before it can start building them.
  void HashFiles(const ProgressCallback& progress, const sources::CancelToken& cancel) {
    const std::size_t count = manifest_.files.size();
    std::vector<std::size_t> toHash;
    std::int64_t hashTotal = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (status_[i] != FileStatus::kToHash) continue;
      toHash.push_back(i);
      hashTotal += manifest_.files[i].size;
    }
    SrwLock progressLock;
    std::int64_t hashed = 0;  // guarded by progressLock, so reports never go back
    const crypto::ByteProgress onBytes = [&](std::uint64_t bytes) {
      const std::lock_guard guard(progressLock);
      hashed += static_cast<std::int64_t>(bytes);
      Report(progress, kPhaseVerifying, hashed, hashTotal);
    };
    const std::size_t threads = std::min<std::size_t>(
        {toHash.size(), std::max(1u, std::thread::hardware_concurrency()), 2});
    RunWorkers(L"update file hash", toHash.size(), threads, [&](std::size_t item, std::size_t) {
      const std::size_t i = toHash[item];
      std::string digest;
      try {
        digest = crypto::Sha256FileHex(targets_[i], onBytes, cancel);
      } catch (const fs::IoError&) {
        // A file that cannot be read is rebuilt like a damaged one.
      }
      const bool intact =
          !digest.empty() && text::Utf8ToUtf16(digest).text == manifest_.files[i].sha256;
      status_[i] = intact ? FileStatus::kHashedIntact : FileStatus::kNeedsWork;
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (status_[i] == FileStatus::kHashedIntact) {
        status_[i] = FileStatus::kUnchanged;
        // Intact, but the recorded state no longer vouches for it (its time or size
        // record differs): without an update that records it afresh, every Quick
        // check would hash it again. The update downloads nothing for it.
        check_.upToDate = false;
      } else if (status_[i] == FileStatus::kNeedsWork) {
        check_.upToDate = false;
      }
    }
  }

  // Installed files that the offered release no longer lists and that are still
  // there, sorted.
  void ListRemovals() {
    if (!installed_) return;
    for (std::size_t i = 0; i < installedFiles_.size(); ++i) {
      const release::ManifestFile& file = installedFiles_[i];
      if (offeredFiles_.Find(i, file.path) != kNotFound) continue;
      if (fs::IsFile(resolver_.Resolve(file.path))) check_.removals.push_back(file.path);
    }
    std::sort(check_.removals.begin(), check_.removals.end());
  }

  // Where chunks can be read from files on disk: unchanged files first, then the
  // installed files of the right size that will be replaced or removed.
  void ListReuse() {
    const std::size_t count = manifest_.files.size();
    check_.reuse.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (status_[i] == FileStatus::kUnchanged) AddReuse(manifest_.files[i], targets_[i]);
    }
    for (std::size_t i = 0; i < installedFiles_.size(); ++i) {
      const release::ManifestFile& file = installedFiles_[i];
      const std::size_t offered = offeredFiles_.Find(i, file.path);
      if (offered != kNotFound && status_[offered] == FileStatus::kUnchanged) continue;
      const std::wstring path = resolver_.Resolve(file.path);
      const fs::FileInfo info = fs::GetInfo(path);
      if (info.exists && !info.isDirectory && static_cast<std::int64_t>(info.size) == file.size) {
        AddReuse(file, path);
      }
    }
  }

  // The files to build, and the chunks neither on disk nor in the chunk cache, each
  // once, in the order first needed.
  void ListWork() {
    const ChunkCache cached(store_.ChunkCacheFolder());
    std::unordered_set<std::wstring> listed;
    for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
      if (status_[i] != FileStatus::kNeedsWork) continue;
      for (const release::ChunkRef& chunk : manifest_.files[i].chunks) {
        if (check_.reuse.contains(chunk.sha256) || !listed.insert(chunk.sha256).second) continue;
        if (cached.Contains(chunk)) continue;
        check_.downloads.push_back(chunk);
      }
      check_.filesToBuild.push_back(manifest_.files[i]);
    }
  }

 private:
  static const std::vector<InstalledFile>& NoStateFiles() {
    static const std::vector<InstalledFile> none;
    return none;
  }
  void LookAtFile(std::size_t i) {
    const release::ManifestFile& file = manifest_.files[i];
    targets_[i] = resolver_.Resolve(file.path);
    const fs::FileInfo info = fs::GetInfo(targets_[i]);
    if (!info.exists || info.isDirectory || static_cast<std::int64_t>(info.size) != file.size) {
      return;
    }
    status_[i] = FileStatus::kToHash;
    if (verifyMode_ != VerifyMode::Quick) return;
    const std::size_t old = installedFiles_.Find(i, file.path);
    const std::size_t recorded = stateFiles_.Find(i, file.path);
    if (old != kNotFound && installedFiles_[old].sha256 == file.sha256 && recorded != kNotFound &&
        stateFiles_[recorded].size == file.size &&
        stateFiles_[recorded].lastWriteUtcTicks == info.lastWriteUtcTicks) {
      status_[i] = FileStatus::kUnchanged;
    }
  }

  void AddReuse(const release::ManifestFile& file, const std::wstring& path) {
    std::int64_t offset = 0;
    for (const release::ChunkRef& chunk : file.chunks) {
      check_.reuse.try_emplace(chunk.sha256, ChunkLocation{path, offset, chunk.size});
      offset += chunk.size;
    }
  }

  const InstallStore& store_;
  const release::ReleasePathResolver resolver_;
  const std::optional<InstalledRelease>& installed_;
  const release::Manifest& manifest_;
  const VerifyMode verifyMode_;
  const PathLookup<InstalledFile> stateFiles_;
  const PathLookup<release::ManifestFile> installedFiles_;
  const PathLookup<release::ManifestFile> offeredFiles_;
  std::vector<std::wstring> targets_;  // absolute path of each offered file
  std::vector<FileStatus> status_;     // of each offered file
  UpdateCheck& check_;
};

}  // namespace

UpdateEngine::UpdateEngine(std::shared_ptr<sources::ReleaseSource> source,
                           trust::ReleaseTrust trust, EngineOptions options, Clock clock)
    // Every fetch of the engine ends soon after a pause, whatever the transfer does.
    : source_(std::make_shared<sources::PromptCancelSource>(std::move(source))),
      trust_(std::move(trust)),
      options_(options),
      clock_(clock ? std::move(clock) : Clock(SystemUnixSeconds)) {}

UpdateCheck UpdateEngine::Check(const InstallTarget& target, VerifyMode verifyMode,
                                const ProgressCallback& progress,
                                const sources::CancelToken& cancel) const {
  const InstallStore store(target.folder);
  const fs::File lock = store.AcquireLock();
  RecoverInterruptedApply(store);
  std::optional<InstalledRelease> installed;
  try {
    installed = store.LoadInstalled();
  } catch (const UpdateError& error) {
    if (std::string_view(error.Code()) != "INSTALL_STATE_CORRUPT") throw;
    verifyMode = VerifyMode::Full;
  }
  Report(progress, kPhaseChecking, 0, 0);

  const std::string envelope =
      source_->Fetch(release::PointerPath(target.product, target.channel), 65536, cancel);
  trust::ReleasePointer pointer = trust::VerifyReleasePointer(trust_, envelope);
  ApplyReleaseRules(pointer, target, installed, clock_());

  std::string manifestBytes =
      source_->Fetch(release::ManifestPath(pointer.manifestSha256),
                     static_cast<std::uint64_t>(pointer.manifestBytes), cancel);
  if (static_cast<std::int64_t>(manifestBytes.size()) != pointer.manifestBytes ||
      text::Utf8ToUtf16(crypto::Sha256Hex(manifestBytes)).text != pointer.manifestSha256) {
    throw UpdateError("MANIFEST_HASH_MISMATCH", "the manifest does not match the signed pointer");
  }
  // Bytes that hash like the installed manifest are that manifest, already parsed
  // (200,000 files take seconds to parse under Wine). It is taken over rather than
  // copied, and the planning reads the installed files from the offered manifest.
  const bool sameManifest = installed && installed->manifestSha256 == pointer.manifestSha256;
  release::Manifest manifest =
      sameManifest ? std::move(installed->manifest) : release::ParseManifest(manifestBytes);
  if (manifest.product != pointer.product || manifest.channel != pointer.channel ||
      manifest.sequence != pointer.sequence || manifest.version != pointer.version) {
    throw UpdateError("MANIFEST_INVALID", "manifest identity differs from its pointer");
  }
  if (sameManifest) KeepSignedPointer(store, pointer.manifestSha256, envelope);
  UpdateCheck check = Plan(store, installed, std::move(pointer), std::move(manifest),
                           std::move(manifestBytes), verifyMode, progress, cancel);
  check.pointerEnvelope = envelope;
  return check;
}

UpdateCheck UpdateEngine::Plan(const InstallStore& store,
                               const std::optional<InstalledRelease>& installed,
                               trust::ReleasePointer pointer, release::Manifest manifest,
                               std::string manifestBytes, VerifyMode verifyMode,
                               const ProgressCallback& progress,
                               const sources::CancelToken& cancel) {
  // A manifest with the installed one's hash is the installed one; Check hands the
  // installed files over to it instead of copying them.
  const bool sameManifest = installed && installed->manifestSha256 == pointer.manifestSha256;
  static const std::vector<release::ManifestFile> kNoFiles;
  const std::vector<release::ManifestFile>& installedFiles = !installed ? kNoFiles
                                                             : sameManifest
                                                                 ? manifest.files
                                                                 : installed->manifest.files;
  UpdateCheck check;
  check.upToDate = sameManifest;
  Planner planner(store, installed, installedFiles, manifest, verifyMode, check);
  planner.LookAtFiles();
  planner.HashFiles(progress, cancel);
  planner.ListRemovals();
  planner.ListReuse();
  planner.ListWork();

  if (installed) check.installedManifestSha256 = installed->manifestSha256;
  check.pointer = std::move(pointer);
  check.manifest = std::move(manifest);
  check.manifestBytes = std::move(manifestBytes);
  cancel.ThrowIfCancelled();
  return check;
}

}  // namespace dl::engine
