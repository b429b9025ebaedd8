// Update: downloading the missing chunks, building the files in staging and
// handing them to the journaled apply.
#include <windows.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/srw_lock.h"
#include "core/workers.h"
#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "engine/apply.h"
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

bool IsPlainFileOfSize(const std::wstring& path, std::int64_t size) {
  const fs::FileInfo info = fs::GetInfo(path);
  return info.exists && !info.isDirectory && static_cast<std::int64_t>(info.size) == size;
}

bool Matches(std::string_view bytes, const release::ChunkRef& chunk) {
  return static_cast<std::int64_t>(bytes.size()) == chunk.size &&
         text::Utf8ToUtf16(crypto::Sha256Hex(bytes)).text == chunk.sha256;
}

bool IsRetried(std::string_view code) {
  return code == "SOURCE_UNAVAILABLE" || code == "DOWNLOAD_STALLED" ||
         code == "CHUNK_HASH_MISMATCH";
}

// Adds up the work of a phase done on several threads and reports the sum. Reports
// leave one at a time under the lock, so each is no smaller than the one before,
// whichever thread got there first.
class PhaseProgress {
 public:
  PhaseProgress(const ProgressCallback& progress, std::int32_t phase, std::int64_t total)
      : progress_(progress), phase_(phase), total_(total) {}

  void Add(std::int64_t amount) {
    const std::lock_guard guard(lock_);
    done_ += amount;
    Report(progress_, phase_, done_, total_);
  }

 private:
  const ProgressCallback& progress_;
  const std::int32_t phase_;
  const std::int64_t total_;
  SrwLock lock_;
  std::int64_t done_ = 0;  // guarded by lock_
};

// The chunk cache as the building threads share it. A chunk that has to come from
// the cache is checked there, and fetched when the copy is missing or wrong, by one
// thread only, however many files need it: a second thread moving its fetched copy
// over the cache file while a third reads it fails (Win32 5 or 32), and so did one
// thread deleting the file another was reading. Once prepared, the cache file is only
// read (each file's own hash still covers what was read).
class SharedChunkCache {
 public:
  SharedChunkCache(const UpdateEngine& engine, const InstallStore& store,
                   const sources::CancelToken& cancel)
      : engine_(engine), store_(store), cancel_(cancel) {}

  std::string Read(const release::ChunkRef& chunk) {
    Entry& entry = EntryOf(chunk.sha256);
    const std::wstring cacheFile = store_.ChunkCacheFile(chunk.sha256);
    {
      const std::lock_guard guard(entry.lock);
      if (entry.failure) std::rethrow_exception(entry.failure);
      if (!entry.prepared) {
        try {
          std::string bytes = ReadOrFetch(chunk, cacheFile);
          entry.prepared = true;
          return bytes;
        } catch (...) {
          // The threads waiting here get this failure instead of fetching the chunk
          // again, attempts and waits included, one after the other.
          entry.failure = std::current_exception();
          throw;
        }
      }
    }
    return fs::ReadFile(cacheFile, release::kMaxChunkBytes);
  }

 private:
  struct Entry {
    SrwLock lock;
    bool prepared = false;       // guarded by lock
    std::exception_ptr failure;  // guarded by lock: the first attempt's failure
  };

  Entry& EntryOf(const std::wstring& sha256) {
    const std::lock_guard guard(lock_);
    return entries_[sha256];  // a node of its own: stays where it is while others are added
  }

  std::string ReadOrFetch(const release::ChunkRef& chunk, const std::wstring& cacheFile) {
    if (fs::IsFile(cacheFile)) {
      try {
        std::string bytes = fs::ReadFile(cacheFile, release::kMaxChunkBytes);
        if (Matches(bytes, chunk)) return bytes;
      } catch (const fs::IoError&) {
      }
      fs::RemoveFile(cacheFile);
    }
    engine_.FetchChunk(store_, chunk, cancel_);
    return fs::ReadFile(cacheFile, release::kMaxChunkBytes);
  }

  const UpdateEngine& engine_;
  const InstallStore& store_;
  const sources::CancelToken& cancel_;
  SrwLock lock_;
  std::unordered_map<std::wstring, Entry> entries_;  // guarded by lock_
};

// Hands out the bytes of the chunks of the files one thread builds: from installed
// files where the check found them, else from the shared chunk cache.
class ChunkProvider {
 public:
  ChunkProvider(const UpdateCheck& check, SharedChunkCache& cache) : check_(check), cache_(cache) {}

  // Returns the chunk's bytes, valid until the next call. checkReused: hash a chunk
  // read from an installed file before handing it out; without, the caller's hash of
  // the whole file stands for it (see BuildFile).
  const std::string& GetChunk(const release::ChunkRef& chunk, bool checkReused) {
    if (const auto found = check_.reuse.find(chunk.sha256); found != check_.reuse.end()) {
      try {
        // One buffer for every chunk: under Wine a fresh megabyte each time costs
        // more than reading it from the page cache.
        buffer_.resize(static_cast<std::size_t>(found->second.size));
        fs::ReadAt(OpenFile(found->second.path), static_cast<std::uint64_t>(found->second.offset),
                   buffer_);
        if (!checkReused || Matches(buffer_, chunk)) return buffer_;
      } catch (const fs::IoError&) {
        // The file changed or went away since the check: take the chunk elsewhere.
      }
    }
    buffer_ = cache_.Read(chunk);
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
                  ChunkProvider& provider, bool checkReused, PhaseProgress& progress,
                  std::int64_t& reported, const sources::CancelToken& cancel) {
  crypto::Sha256Stream digest;
  const fs::File output = fs::CreateForWrite(stagedPath);
  std::int64_t written = 0;
  for (const release::ChunkRef& chunk : file.chunks) {
    cancel.ThrowIfCancelled();
    const std::string& bytes = provider.GetChunk(chunk, checkReused);
    digest.Update(bytes);
    fs::WriteAll(output, bytes);
    written += static_cast<std::int64_t>(bytes.size());
    if (written > reported) {
      progress.Add(written - reported);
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

// Assembles one file in staging. Chunks read from installed files are first taken
// as they are: the hash of the whole file, computed anyway, finds any wrong one, so
// each of their bytes is hashed once instead of twice (a small update of large files
// is mostly such chunks). Only when that hash is wrong is the file written again
// with each reused chunk checked on its own, a wrong one then coming from the chunk
// cache or the source, exactly as the first attempt would have done with every check.
StagedFile BuildFile(const release::ManifestFile& file, const std::wstring& stagedPath,
                     ChunkProvider& provider, PhaseProgress& progress,
                     const sources::CancelToken& cancel) {
  std::int64_t reported = 0;
  if (!AssembleFile(file, stagedPath, provider, false, progress, reported, cancel) &&
      !AssembleFile(file, stagedPath, provider, true, progress, reported, cancel)) {
    throw UpdateError("FILE_HASH_MISMATCH", "'" + text::Utf16ToUtf8(file.path) +
                                                "' failed verification after construction");
  }
  return {file.path, stagedPath};
}

// Assembles every file to build in staging. Files are built on up to four threads at
// once, each taking the next file in order: building is bound by hashing, which
// spreads over the cores. Of several failures the one of the
// earliest file is reported, as when building one file after the other.
std::vector<StagedFile> BuildFiles(const UpdateEngine& engine, const InstallStore& store,
                                   const UpdateCheck& check, const ProgressCallback& progress,
                                   const sources::CancelToken& cancel) {
  fs::CreateDirectories(store.StagedFilesFolder());
  const std::vector<release::ManifestFile>& files = check.filesToBuild;
  std::int64_t total = 0;
  for (const release::ManifestFile& file : files) total += file.size;
  PhaseProgress built(progress, kPhaseBuilding, total);
  SharedChunkCache cache(engine, store, cancel);
  const std::size_t threads =
      std::min<std::size_t>({files.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
  // Each thread keeps its own open installed files.
  std::vector<ChunkProvider> providers;
  providers.reserve(std::max<std::size_t>(threads, 1));
  while (providers.size() < providers.capacity()) providers.emplace_back(check, cache);
  std::vector<StagedFile> staged(files.size());
  RunWorkers(
      L"update file builder", files.size(), threads, [&](std::size_t index, std::size_t worker) {
        staged[index] =
            BuildFile(files[index], store.StagedFile(index), providers[worker], built, cancel);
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

void UpdateEngine::FetchChunk(const InstallStore& store, const release::ChunkRef& chunk,
                              const sources::CancelToken& cancel) const {
  std::string buffer;
  FetchChunk(store, chunk, cancel, buffer);
}

void UpdateEngine::FetchChunk(const InstallStore& store, const release::ChunkRef& chunk,
                              const sources::CancelToken& cancel, std::string& bytes) const {
  const std::wstring cacheFile = store.ChunkCacheFile(chunk.sha256);
  if (IsPlainFileOfSize(cacheFile, chunk.size)) return;
  for (std::int32_t attempt = 1;; ++attempt) {
    try {
      source_->FetchInto(release::ChunkPath(chunk.sha256), static_cast<std::uint64_t>(chunk.size),
                         cancel, bytes);
      if (!Matches(bytes, chunk)) {
        throw UpdateError(
            "CHUNK_HASH_MISMATCH",
            "chunk " + text::Utf16ToUtf8(chunk.sha256.substr(0, 12)) + " failed verification");
      }
      fs::CreateDirectories(store.ChunkCacheFolder());
      const std::wstring temporary = cacheFile + L"." + NewGuidText() + L".tmp";
      fs::WriteFile(temporary, bytes);
      fs::Move(temporary, cacheFile, /*replace=*/true);
      return;
    } catch (const UpdateError& error) {
      if (attempt >= options_.maxAttempts || !IsRetried(error.Code())) throw;
    }
    cancel.Wait(static_cast<int>(attempt * options_.retryDelayMs));
  }
}

void UpdateEngine::DownloadChunks(const InstallStore& store,
                                  const std::vector<release::ChunkRef>& chunks,
                                  const ProgressCallback& progress,
                                  const sources::CancelToken& cancel) const {
  std::int64_t total = 0;
  for (const release::ChunkRef& chunk : chunks) total += chunk.size;
  Report(progress, kPhaseDownloading, 0, total);
  if (chunks.empty()) return;

  PhaseProgress downloaded(progress, kPhaseDownloading, total);
  const std::size_t threads = static_cast<std::size_t>(std::max(1, options_.parallelDownloads));
  // One chunk's memory per thread, reused for every chunk the thread fetches.
  std::vector<std::string> buffers(std::min(threads, chunks.size()));
  RunWorkers(L"update chunk download", chunks.size(), threads,
             [&](std::size_t index, std::size_t worker) {
               cancel.ThrowIfCancelled();
               FetchChunk(store, chunks[index], cancel, buffers[worker]);
               downloaded.Add(chunks[index].size);
             });
  cancel.ThrowIfCancelled();
}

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
  DownloadChunks(store, check.downloads, progress, cancel);
  const std::vector<StagedFile> staged = BuildFiles(*this, store, check, progress, cancel);
  Report(progress, kPhaseApplying, 0, static_cast<std::int64_t>(staged.size()));
  store.SaveManifest(check.pointer.manifestSha256, check.manifestBytes);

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

  fs::RemoveTree(store.ChunkCacheFolder());
  const std::wstring keep = check.pointer.manifestSha256 + L".json";
  for (const std::wstring& file : fs::ListFiles(store.ManifestsFolder())) {
    const std::size_t slash = file.find_last_of(L"\\/");
    if (file.substr(slash == std::wstring::npos ? 0 : slash + 1) == keep) continue;
    try {
      fs::RemoveFile(file);
    } catch (const fs::IoError&) {
    }
  }
  Report(progress, kPhaseFinished, 1, 1);
  return *store.LoadInstalled();
}

}  // namespace dl::engine
