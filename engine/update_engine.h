// The update engine: checks an offered release against the rules and the disk
// (Check, Plan) and installs it under the apply journal (Update).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cancel.h"
#include "engine/install_store.h"
#include "release/manifest.h"
#include "sources/release_source.h"
#include "trust/release_trust.h"

namespace dl::engine {

class ChunkCache;

// How a chunk is made sure of: by its own hash, or by the hash of the file built
// from it (which a wrong chunk makes wrong; the file is then built again with each
// chunk checked).
enum class ChunkCheck { kEach, kByTheFile };

struct EngineOptions {
  std::int32_t parallelDownloads = 4;        // most chunk downloads at once
  std::int32_t maxAttempts = 3;              // attempts per chunk
  std::int64_t retryDelayMs = 500;           // base of the wait between chunk attempts
  std::int64_t diskSpaceMargin = 268435456;  // free bytes required beyond the work
};

// The install to check or update, and the release it follows.
struct InstallTarget {
  std::wstring folder;
  std::wstring product;
  std::wstring channel;
};

// Quick trusts the recorded state where it still matches the disk; Full hashes
// every file whose size is right.
enum class VerifyMode : std::int32_t { Quick = 0, Full = 1 };

// Phases reported through the progress callback.
enum ProgressPhase : std::int32_t {
  kPhaseChecking = 0,
  kPhaseVerifying = 1,
  kPhaseDownloading = 2,
  kPhaseBuilding = 3,
  kPhaseApplying = 4,
  kPhaseFinished = 5,
};

struct Progress {
  std::int32_t phase = 0;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// Called from several threads during phases 2 (downloading) and 3 (building), and
// from the calling thread otherwise, so it must be thread-safe. Within a phase the
// engine hands over one report at a time, each with a done no smaller than the last.
using ProgressCallback = std::function<void(const Progress&)>;

// Returns seconds since 1970-01-01 UTC.
using Clock = std::function<std::int64_t()>;

// Where a chunk can be read from a file already on disk.
struct ChunkLocation {
  std::wstring path;  // absolute
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// What an update of the install to the offered release has to do. A snapshot: valid
// while the install stays as it was.
struct UpdateCheck {
  trust::ReleasePointer pointer;
  std::string pointerEnvelope;  // the signed bytes the pointer came from
  release::Manifest manifest;
  std::string manifestBytes;
  std::optional<std::wstring> installedManifestSha256;
  std::vector<release::ManifestFile> filesToBuild;        // manifest order
  std::vector<std::wstring> removals;                     // sorted ordinally
  std::vector<release::ChunkRef> downloads;               // each hash once, first need first
  std::unordered_map<std::wstring, ChunkLocation> reuse;  // by chunk hash
  bool upToDate = false;
};

class UpdateEngine {
 public:
  // Uses the system clock when clock is empty.
  UpdateEngine(std::shared_ptr<sources::ReleaseSource> source, trust::ReleaseTrust trust,
               EngineOptions options, Clock clock = {});

  // Fetches and verifies the pointer and manifest under the install lock (after
  // recovering an interrupted apply), applies the release rules and plans.
  UpdateCheck Check(const InstallTarget& target, VerifyMode verifyMode,
                    const ProgressCallback& progress, const sources::CancelToken& cancel) const;

  // Compares the offered manifest with the installed release and the disk. Reads
  // the disk only.
  static UpdateCheck Plan(const InstallStore& store,
                          const std::optional<InstalledRelease>& installed,
                          trust::ReleasePointer pointer, release::Manifest manifest,
                          std::string manifestBytes, VerifyMode verifyMode,
                          const ProgressCallback& progress, const sources::CancelToken& cancel);

  // Downloads, builds in staging and replaces the files under the apply journal;
  // returns the new installed release. Throws UpdateError, fs::IoError or Cancelled;
  // on any failure the install is the old release.
  InstalledRelease Update(const InstallTarget& target, const UpdateCheck& check,
                          const ProgressCallback& progress,
                          const sources::CancelToken& cancel) const;

  // Fetches one chunk into bytes and the chunk cache unless the cache lists it,
  // retrying SOURCE_UNAVAILABLE, DOWNLOAD_STALLED and CHUNK_HASH_MISMATCH (bytes of
  // the wrong size, or with ChunkCheck::kEach the wrong hash). bytes is a download
  // worker's buffer, kept from one chunk to the next. Returns true when bytes hold
  // the chunk fetched now, false when it was cached (bytes unchanged). attemptsMade:
  // fetches of the chunk already made and found wrong (their waits count too).
  bool FetchChunk(ChunkCache& cache, const release::ChunkRef& chunk,
                  const sources::CancelToken& cancel, std::string& bytes, ChunkCheck check,
                  std::int32_t attemptsMade = 0) const;

 private:
  std::shared_ptr<sources::ReleaseSource> source_;
  trust::ReleaseTrust trust_;
  EngineOptions options_;
  Clock clock_;
};

}  // namespace dl::engine
