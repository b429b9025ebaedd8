// Update: downloading the missing chunks, building the files in staging and
// handing them to the journaled apply.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/srw_lock.h"
#include "core/thread_name.h"
#include "core/workers.h"
#include "crypto/sha256_stream.h"
#include "engine/apply.h"
#include "engine/chunk_cache.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::engine {
namespace {

void Report(const ProgressCallback& progress, std::int32_t phase, std::int64_t done,
            std::int64_t total) {
  if (progress) progress(Progress{phase, done, total});
}

UpdateError ChunkMismatch(const release::ChunkRef& chunk) {
  return UpdateError(
      "CHUNK_HASH_MISMATCH",
      "chunk " + text::Utf16ToUtf8(chunk.sha256.substr(0, 12)) + " failed verification");
}

bool IsRetried(std::string_view code) {
  return code == "SOURCE_UNAVAILABLE" || code == "DOWNLOAD_STALLED" ||
         code == "CHUNK_HASH_MISMATCH";
}

// Adds up the work of the downloads and of the building, which run at the same time,
// and reports it as two phases one after the other: the downloads while any of them
// is left, then the building (with what was built meanwhile). Reports leave one at a
// time under the lock, so each is no smaller than the one before, whichever thread
// got there first.
class InstallProgress {
 public:
  InstallProgress(const ProgressCallback& progress, std::int64_t downloadTotal,
                  std::int64_t buildTotal, bool downloading)
      : progress_(progress),
        downloadTotal_(downloadTotal),
        buildTotal_(buildTotal),
        downloading_(downloading) {}

  void Downloaded(std::int64_t amount) {
    const std::lock_guard guard(lock_);
    downloaded_ += amount;
    if (downloading_) Report(progress_, kPhaseDownloading, downloaded_, downloadTotal_);
  }

  // Called once when the downloads have ended, however they ended.
  void DownloadsEnded() {
    const std::lock_guard guard(lock_);
    downloading_ = false;
    if (built_ > 0) Report(progress_, kPhaseBuilding, built_, buildTotal_);
  }

  void Built(std::int64_t amount) {
    const std::lock_guard guard(lock_);
    built_ += amount;
    if (!downloading_) Report(progress_, kPhaseBuilding, built_, buildTotal_);
  }

 private:
  const ProgressCallback& progress_;
  const std::int64_t downloadTotal_;
  const std::int64_t buildTotal_;
  SrwLock lock_;
  bool downloading_;             // guarded by lock_
  std::int64_t downloaded_ = 0;  // guarded by lock_
  std::int64_t built_ = 0;       // guarded by lock_
};

// Thrown on the building threads when the downloads failed: the download's own
// failure is the one reported.
struct DownloadsAbandoned {};

// The chunk cache as the download and building threads share it. Downloads and
// building run at the same time: the download threads fetch the chunks in the order
// they are first needed and hand each one over in memory (up to kMostHeldBytes), so
// that a building thread takes it from there instead of reading the cache back;
// a building thread that gets to a chunk no download thread has fetched yet fetches
// it itself (building threads work on different files, so they fetch different
// chunks while the download threads are still busy with the first file).
//
// A chunk is first taken unchecked, wherever it comes from: the hash of the whole
// file, computed anyway, finds a wrong one, so each byte of a first install is hashed
// once instead of twice (on two cores the two hashes were most of the install's CPU
// time). Only for a file whose hash came out wrong are its chunks asked for checked
// (see BuildFile): a wrong copy is then forgotten and fetched again, checked, with
// the retries of FetchChunk.
//
// A chunk is prepared (and checked) by one thread only, however many need it:
// threads that fetched it at once would fetch it several times, and each fail in
// turn when the source cannot deliver it.
class SharedChunkCache {
 public:
  SharedChunkCache(const UpdateEngine& engine, ChunkCache& disk, std::size_t mostFetches,
                   const sources::CancelToken& cancel)
      : engine_(engine), disk_(disk), fetchSlots_(mostFetches), cancel_(cancel) {}

  // For a download thread: fetches the chunk into the cache unless it was prepared or
  // is already there, and holds its bytes for the building thread when there is room.
  // bytes is the thread's buffer, kept from one chunk to the next.
  void Prefetch(const release::ChunkRef& chunk, std::string& bytes) {
    Entry& entry = EntryOf(chunk.sha256);
    const std::lock_guard guard(entry.lock);
    if (entry.prepared || stopped_.load()) return;
    bool fetched = false;
    try {
      fetched = Fetch(chunk, bytes, ChunkCheck::kByTheFile, 0);
    } catch (...) {
      // Set before the entry is let go: a building thread waiting for it must not
      // fetch the chunk all over again.
      DownloadsFailed();
      throw;
    }
    // A copy that was in the cache before is read by the thread that uses it.
    if (!fetched) return;
    entry.prepared = true;
    entry.fetchedUnchecked = true;
    if (held_.fetch_add(chunk.size) + chunk.size <= kMostHeldBytes) {
      entry.bytes = std::move(bytes);
    } else {
      held_.fetch_sub(chunk.size);
    }
  }

  // For a building thread: the chunk's bytes from memory or the cache, fetched when
  // they are not there; with ChunkCheck::kEach known to match the chunk's hash.
  // Throws DownloadsAbandoned when the downloads failed.
  std::string Read(const release::ChunkRef& chunk, ChunkCheck check) {
    Entry& entry = EntryOf(chunk.sha256);
    std::string bytes;
    {
      const std::lock_guard guard(entry.lock);
      if (downloadsFailed_.load()) throw DownloadsAbandoned();
      if (entry.failure) std::rethrow_exception(entry.failure);
      if (!entry.bytes.empty()) {
        held_.fetch_sub(chunk.size);
        bytes = std::move(entry.bytes);
        entry.bytes.clear();
      }
      if (!entry.prepared || (check == ChunkCheck::kEach && !entry.checked)) {
        try {
          Prepare(chunk, check, entry, bytes);
        } catch (...) {
          // The threads waiting here get this failure instead of fetching the chunk
          // again, attempts and waits included, one after the other.
          entry.failure = std::current_exception();
          StopDownloads();
          throw;
        }
        entry.prepared = true;
        entry.checked = entry.checked || check == ChunkCheck::kEach;
        return bytes;
      }
      if (!bytes.empty()) return bytes;
    }
    if (!disk_.Read(chunk, bytes)) throw fs::IoError("chunk missing from the cache", 0);
    return bytes;
  }

  // Makes the download threads stop at their next chunk (the building failed).
  void StopDownloads() { stopped_.store(true); }
  // Makes both sides stop at their next chunk.
  void DownloadsFailed() {
    downloadsFailed_.store(true);
    stopped_.store(true);
  }
  bool Stopped() const { return stopped_.load(); }

 private:
  // Bytes fetched ahead of the building threads held in memory at most; beyond that
  // they are read back from the cache.
  static constexpr std::int64_t kMostHeldBytes = std::int64_t{64} * 1048576;

  struct Entry {
    SrwLock lock;
    bool prepared = false;          // guarded by lock: fetched or found in the cache
    bool checked = false;           // guarded by lock: its hash was checked
    bool fetchedUnchecked = false;  // guarded by lock: fetched once, its hash not checked
    std::string bytes;              // guarded by lock: fetched and not yet taken
    std::exception_ptr failure;     // guarded by lock: the first attempt's failure
  };

  Entry& EntryOf(const std::wstring& sha256) {
    const std::lock_guard guard(lock_);
    return entries_[sha256];  // a node of its own: stays where it is while others are added
  }

  // FetchChunk in one of the fetch slots: downloads and building threads together
  // fetch no more chunks at once than the options allow.
  bool Fetch(const release::ChunkRef& chunk, std::string& bytes, ChunkCheck check,
             std::int32_t attemptsMade) {
    const FetchSlot slot(*this);
    return engine_.FetchChunk(disk_, chunk, cancel_, bytes, check, attemptsMade);
  }

  // Holds one fetch slot for as long as it lives.
  class FetchSlot {
   public:
    explicit FetchSlot(SharedChunkCache& cache) : cache_(cache) {
      const std::lock_guard guard(cache_.slotLock_);
      cache_.slotFreed_.Wait(cache_.slotLock_, [&] { return cache_.fetchSlots_ > 0; });
      --cache_.fetchSlots_;
    }
    ~FetchSlot() {
      {
        const std::lock_guard guard(cache_.slotLock_);
        ++cache_.fetchSlots_;
      }
      cache_.slotFreed_.NotifyAll();
    }
    FetchSlot(const FetchSlot&) = delete;
    FetchSlot& operator=(const FetchSlot&) = delete;

   private:
    SharedChunkCache& cache_;
  };

  // Makes bytes the chunk's (as check asks) from what they hold, the cache or the
  // source, in that order. A chunk fetched unchecked that proves wrong counts as the
  // first of its attempts, so that it is fetched as often, with the same waits, as
  // when every fetch was checked.
  void Prepare(const release::ChunkRef& chunk, ChunkCheck check, Entry& entry, std::string& bytes) {
    const bool each = check == ChunkCheck::kEach;
    if (!bytes.empty() && (!each || ChunkMatches(bytes, chunk))) return;
    if (each ? disk_.ReadChecked(chunk, bytes) : disk_.Read(chunk, bytes)) return;
    disk_.Forget(chunk);
    const std::int32_t attemptsMade = each && entry.fetchedUnchecked ? 1 : 0;
    if (!Fetch(chunk, bytes, check, attemptsMade)) {
      throw fs::IoError("chunk missing from the cache", 0);
    }
    entry.fetchedUnchecked = !each;
  }

  const UpdateEngine& engine_;
  ChunkCache& disk_;
  SrwLock slotLock_;
  ConditionVariable slotFreed_;
  std::size_t fetchSlots_;  // guarded by slotLock_
  const sources::CancelToken& cancel_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> downloadsFailed_{false};
  std::atomic<std::int64_t> held_{0};
  SrwLock lock_;
  std::unordered_map<std::wstring, Entry> entries_;  // guarded by lock_
};

// Hands out the bytes of the chunks of the files one thread builds: from installed
// files where the check found them, else from the shared chunk cache.
class ChunkProvider {
 public:
  ChunkProvider(const UpdateCheck& check, SharedChunkCache& cache) : check_(check), cache_(cache) {}

  // Returns the chunk's bytes, valid until the next call, checked as check says.
  const std::string& GetChunk(const release::ChunkRef& chunk, ChunkCheck check) {
    if (const auto found = check_.reuse.find(chunk.sha256); found != check_.reuse.end()) {
      try {
        // One buffer for every chunk: under Wine a fresh megabyte each time costs
        // more than reading it from the page cache.
        buffer_.resize(static_cast<std::size_t>(found->second.size));
        fs::ReadAt(OpenFile(found->second.path), static_cast<std::uint64_t>(found->second.offset),
                   buffer_);
        if (check == ChunkCheck::kByTheFile || ChunkMatches(buffer_, chunk)) return buffer_;
      } catch (const fs::IoError&) {
        // The file changed or went away since the check: take the chunk elsewhere.
      }
    }
    buffer_ = cache_.Read(chunk, check);
    return buffer_;
  }

 private:
  const fs::File& OpenFile(const std::wstring& path) {
    const std::wstring key = text::ToUpperInvariant(path);
    auto found = handles_.find(key);
    if (found == handles_.end()) found = handles_.emplace(key, fs::OpenForRead(path)).first;
    return found->second;
  }

  const UpdateCheck& check_;
  SharedChunkCache& cache_;
  std::unordered_map<std::wstring, fs::File> handles_;
  std::string buffer_;
};

// Writes one file to stagedPath from its chunks, hashing as it writes, and returns
// whether the hash is the file's. Progress counts each byte once however often the
// file is written: reported holds what was reported for it so far.
bool AssembleFile(const release::ManifestFile& file, const std::wstring& stagedPath,
                  ChunkProvider& provider, ChunkCheck check, InstallProgress& progress,
                  std::int64_t& reported, const sources::CancelToken& cancel) {
  crypto::Sha256Stream digest;
  fs::CreateDirectories(fs::Parent(stagedPath));
  const fs::File output = fs::CreateForWrite(stagedPath);
  std::int64_t written = 0;
  for (const release::ChunkRef& chunk : file.chunks) {
    cancel.ThrowIfCancelled();
    const std::string& bytes = provider.GetChunk(chunk, check);
    digest.Update(bytes);
    fs::WriteAll(output, bytes);
    written += static_cast<std::int64_t>(bytes.size());
    if (written > reported) {
      progress.Built(written - reported);
      reported = written;
    }
  }
  if (text::Utf8ToUtf16(digest.FinishHex()).text != file.sha256) return false;
  // Flushed before it is closed: the file is moved into place and recorded in
  // state.json later, and a power cut must not bring back a file of the recorded size
  // and time whose bytes never reached the disk.
  fs::Flush(output);
  return true;
}

// Assembles one file in staging. Its chunks, read from installed files, the chunk
// cache or the source, are first taken as they are: the hash of the whole file,
// computed anyway, finds any wrong one, so each of their bytes is hashed once instead
// of twice (a small update of large files is mostly chunks of installed files, a
// first install all fetched ones). Only when that hash is wrong is the file written
// again with each chunk checked on its own, a wrong one then coming from the chunk
// cache or the source, exactly as a first attempt with every check would have done.
StagedFile BuildFile(const release::ManifestFile& file, const std::wstring& stagedPath,
                     ChunkProvider& provider, InstallProgress& progress,
                     const sources::CancelToken& cancel) {
  std::int64_t reported = 0;
  if (!AssembleFile(file, stagedPath, provider, ChunkCheck::kByTheFile, progress, reported,
                    cancel) &&
      !AssembleFile(file, stagedPath, provider, ChunkCheck::kEach, progress, reported, cancel)) {
    throw UpdateError("FILE_HASH_MISMATCH", "'" + text::Utf16ToUtf8(file.path) +
                                                "' failed verification after construction");
  }
  return {file.path, stagedPath};
}

// Assembles every file to build in staging. Files are built on up to eight threads
// (no more than the cores) at once, each taking the next file in order: building is
// bound by hashing, which spreads over the cores, and one file's hash is sequential
// (CNG's SHA-256 runs at about 240 MB/s a thread under Wine, so 8 files of 64 MiB took
// 0.8 s to build on four threads and 0.55 s on eight). Of several failures the one of
// the earliest file is reported, as when building one file after the other.
std::vector<StagedFile> BuildFiles(const InstallStore& store, const UpdateCheck& check,
                                   SharedChunkCache& cache, InstallProgress& progress,
                                   const sources::CancelToken& cancel) {
  fs::CreateDirectories(store.StagedFilesFolder());
  const std::vector<release::ManifestFile>& files = check.filesToBuild;
  const std::size_t threads =
      std::min<std::size_t>({files.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  // Each thread keeps its own open installed files.
  std::vector<ChunkProvider> providers;
  providers.reserve(std::max<std::size_t>(threads, 1));
  while (providers.size() < providers.capacity()) providers.emplace_back(check, cache);
  std::vector<StagedFile> staged(files.size());
  RunWorkers(
      L"update file builder", files.size(), threads, [&](std::size_t index, std::size_t worker) {
        staged[index] =
            BuildFile(files[index], store.StagedFile(index), providers[worker], progress, cancel);
      });
  return staged;
}

// Free space is needed only for what is written besides the small state file: the
// chunks to download and the files to build, plus the margin. A Full verify of an
// intact install, or a Quick check that only refreshes file records, writes neither
// and must not fail on a nearly full disk.
void CheckDiskSpace(const InstallStore& store, const UpdateCheck& check, std::int64_t margin) {
  if (check.filesToBuild.empty() && check.downloads.empty()) return;
  std::int64_t required = margin;
  for (const release::ManifestFile& file : check.filesToBuild) required += file.size;
  for (const release::ChunkRef& chunk : check.downloads) required += chunk.size;
  const std::int64_t free = fs::FreeSpace(store.Root());
  if (free >= 0 && free < required) {
    throw UpdateError("DISK_SPACE_LOW", "needs " + std::to_string(required / 1048576) +
                                            " MiB free, has " + std::to_string(free / 1048576) +
                                            " MiB");
  }
}

}  // namespace

bool UpdateEngine::FetchChunk(ChunkCache& cache, const release::ChunkRef& chunk,
                              const sources::CancelToken& cancel, std::string& bytes,
                              ChunkCheck check, std::int32_t attemptsMade) const {
  if (cache.Contains(chunk)) return false;
  if (attemptsMade > 0) {
    if (attemptsMade >= options_.maxAttempts) throw ChunkMismatch(chunk);
    cancel.Wait(static_cast<int>(attemptsMade * options_.retryDelayMs));
  }
  for (std::int32_t attempt = attemptsMade + 1;; ++attempt) {
    try {
      source_->FetchInto(release::ChunkPath(chunk.sha256), static_cast<std::uint64_t>(chunk.size),
                         cancel, bytes);
      const bool wrong = check == ChunkCheck::kEach
                             ? !ChunkMatches(bytes, chunk)
                             : static_cast<std::int64_t>(bytes.size()) != chunk.size;
      if (wrong) throw ChunkMismatch(chunk);
      // Not flushed: a cached chunk of an earlier attempt is checked by its hash or the
      // hash of the file built from it, and that file is flushed before the journal
      // names it.
      cache.Add(chunk, bytes);
      return true;
    } catch (const UpdateError& error) {
      if (attempt >= options_.maxAttempts || !IsRetried(error.Code())) throw;
    }
    cancel.Wait(static_cast<int>(attempt * options_.retryDelayMs));
  }
}

namespace {

// The download threads: fetch the chunks in the order they are first needed, each
// into the shared cache, until all are there or the cache is stopped.
void DownloadChunks(const std::vector<release::ChunkRef>& chunks, std::size_t threads,
                    SharedChunkCache& cache, InstallProgress& progress,
                    const sources::CancelToken& cancel) {
  // One chunk's memory per thread, reused for every chunk the thread fetches that is
  // not handed over in memory.
  std::vector<std::string> buffers(std::min(threads, chunks.size()));
  RunWorkers(L"update chunk download", chunks.size(), threads,
             [&](std::size_t index, std::size_t worker) {
               cancel.ThrowIfCancelled();
               if (cache.Stopped()) return;
               cache.Prefetch(chunks[index], buffers[worker]);
               progress.Downloaded(chunks[index].size);
             });
}

// Downloads the missing chunks and builds the files in staging at the same time
// (before, building began only once every chunk was cached and then read each one
// back: a first install of 512 MiB over HTTP spent as long building as downloading).
// Of a download failure and a building failure the download's is reported, as when
// the two ran one after the other.
std::vector<StagedFile> DownloadAndBuild(const UpdateEngine& engine, const InstallStore& store,
                                         ChunkCache& disk, const UpdateCheck& check,
                                         std::size_t threads, const ProgressCallback& progress,
                                         const sources::CancelToken& cancel) {
  std::int64_t downloadTotal = 0;
  for (const release::ChunkRef& chunk : check.downloads) downloadTotal += chunk.size;
  std::int64_t buildTotal = 0;
  for (const release::ManifestFile& file : check.filesToBuild) buildTotal += file.size;
  Report(progress, kPhaseDownloading, 0, downloadTotal);
  InstallProgress shared(progress, downloadTotal, buildTotal, !check.downloads.empty());
  SharedChunkCache cache(engine, disk, threads, cancel);

  std::exception_ptr downloadFailure;
  std::thread downloads;
  if (!check.downloads.empty()) {
    downloads = std::thread([&]() noexcept {
      NameThisThread(L"update chunk download");
      try {
        DownloadChunks(check.downloads, threads, cache, shared, cancel);
      } catch (...) {
        downloadFailure = std::current_exception();
        cache.DownloadsFailed();
      }
      try {
        shared.DownloadsEnded();  // reports, so it may throw what the callback throws
      } catch (...) {
        if (!downloadFailure) downloadFailure = std::current_exception();
      }
    });
  }
  std::exception_ptr buildFailure;
  std::vector<StagedFile> staged;
  try {
    staged = BuildFiles(store, check, cache, shared, cancel);
  } catch (...) {
    buildFailure = std::current_exception();
    cache.StopDownloads();
  }
  if (downloads.joinable()) downloads.join();
  if (downloadFailure) std::rethrow_exception(downloadFailure);
  cancel.ThrowIfCancelled();
  if (buildFailure) std::rethrow_exception(buildFailure);
  return staged;
}

}  // namespace

InstalledRelease UpdateEngine::Update(const InstallTarget& target, const UpdateCheck& check,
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
  }
  const bool stale = installed ? !check.installedManifestSha256 ||
                                     *check.installedManifestSha256 != installed->manifestSha256
                               : check.installedManifestSha256.has_value();
  if (stale) throw UpdateError("PLAN_STALE", "the install changed since the check");

  CheckDiskSpace(store, check, options_.diskSpaceMargin);
  ChunkCache chunkCache(store.ChunkCacheFolder());
  const std::vector<StagedFile> staged = DownloadAndBuild(
      *this, store, chunkCache, check,
      static_cast<std::size_t>(std::max(1, options_.parallelDownloads)), progress, cancel);
  Report(progress, kPhaseApplying, 0, static_cast<std::int64_t>(staged.size()));
  store.SaveManifest(check.pointer.manifestSha256, check.manifestBytes);
  if (!check.pointerEnvelope.empty()) {
    store.SavePointer(check.pointer.manifestSha256, check.pointerEnvelope);
  }

  const release::Manifest& manifest = check.manifest;
  Apply(store, manifest.sequence, staged, check.removals, [&] {
    InstalledRelease next;
    next.product = manifest.product;
    next.channel = manifest.channel;
    next.version = manifest.version;
    next.sequence = manifest.sequence;
    next.manifestSha256 = check.pointer.manifestSha256;
    const release::ReleasePathResolver resolver(store.Root());
    for (const release::ManifestFile& file : manifest.files) {
      const fs::FileInfo info = fs::GetInfo(resolver.Resolve(file.path));
      next.files.push_back(
          {file.path, static_cast<std::int64_t>(info.size), info.lastWriteUtcTicks});
    }
    return next;
  });

  chunkCache.Remove();
  const std::wstring keep = check.pointer.manifestSha256 + L".json";
  for (const std::wstring& folder : {store.ManifestsFolder(), store.PointersFolder()}) {
    for (const std::wstring& file : fs::ListFiles(folder)) {
      const std::size_t slash = file.find_last_of(L"\\/");
      if (file.substr(slash == std::wstring::npos ? 0 : slash + 1) == keep) continue;
      try {
        fs::RemoveFile(file);
      } catch (const fs::IoError&) {
      }
    }
  }
  Report(progress, kPhaseFinished, 1, 1);
  return *store.LoadInstalled();
}

}  // namespace dl::engine
