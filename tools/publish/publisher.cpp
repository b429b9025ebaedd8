#include "tools/publish/publisher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "json/value.h"
#include "release/release_id.h"
#include "release/release_paths.h"
#include "text/case.h"
#include "text/encoding.h"
#include "tools/publish/documents.h"
#include "tools/publish/launcher_release.h"

namespace dl::publish {

namespace {

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// [[noreturn]] lets functions such as FindLaunchFile end in a call to Fail without a return
// statement after it.
[[noreturn]] void Fail(const std::string& message) { throw PublishError(message); }

// Covers both control ranges: a tab (0x09), DEL (0x7F) and 0x85 count, while a blank (0x20) and
// 0xA0 do not.
bool HasControlCharacter(std::wstring_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// Returns whether the path lies inside the folder or is the folder (both full).
bool IsInside(const std::wstring& path, const std::wstring& folder) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  std::wstring base = folder;
  while (base.size() > 3 && separator(base.back())) base.pop_back();
  if (text::EqualsIgnoreCase(path, base)) return true;
  if (!separator(base.back())) base += L'/';
  return path.size() > base.size() && separator(path[base.size() - 1]) &&
         text::EqualsIgnoreCase(std::wstring_view(path).substr(0, base.size() - 1),
                                std::wstring_view(base).substr(0, base.size() - 1));
}

// Runs before anything is read from or written to the source, so a bad request leaves no trace
// there.
void CheckRequest(const ReleaseRequest& r) {
  if (!release::IsReleaseId(r.product) || !release::IsReleaseId(r.channel)) {
    Fail("product and channel must be 1-32 of a-z 0-9 -");
  }
  if (r.version.empty() || r.version.size() > 64 || text::HasLoneSurrogate(r.version)) {
    Fail("the version must be 1 to 64 characters");
  }
  if (r.sequence < 1) Fail("the sequence must be 1 or more");
  for (const std::wstring& argument : r.launchArguments) {
    if (argument.empty()) Fail("a launch argument is empty");
    if (HasControlCharacter(argument) || text::HasLoneSurrogate(argument)) {
      Fail("the launch argument '" + Utf8(argument) + "' contains a control character");
    }
  }
  if (!IsValidChunkerOptions(r.chunker)) Fail("bad chunk size bounds");
  if (!fs::IsDirectory(r.fromFolder)) Fail("'" + Utf8(r.fromFolder) + "' is not a folder");
  // IsInside compares text only, so both paths must be made full first; a relative path would
  // never match.
  const std::wstring from = fs::FullPath(r.fromFolder);
  const std::wstring source = fs::FullPath(r.sourceFolder);
  // Chunks stored below the game folder would be listed as game files by the next run and
  // published again.
  if (IsInside(source, from)) {
    Fail("the release source '" + Utf8(r.sourceFolder) + "' lies inside the game folder");
  }
}

// The launcher refuses a release older than the installed one, and one that reuses
// an installed sequence for another manifest; so does the publisher.
void CheckSequenceBeforeWork(const std::optional<trust::ReleasePointer>& published,
                             const ReleaseRequest& request) {
  // An equal sequence passes here, because whether the content is the same is known only once the
  // manifest is hashed. With 7 published, 6 fails at once, while 7 and 8 go on to
  // CheckSequenceReuse.
  if (published && published->sequence > request.sequence) {
    Fail("the source already offers sequence " + std::to_string(published->sequence) +
         " (version " + Utf8(published->version) + "); publish with a higher --sequence");
  }
}

// The same sequence with the same manifest hash is allowed, so a publication can be repeated. The
// expiry time is part of the pointer and not of the manifest, so a repeat can also carry a new
// one.
void CheckSequenceReuse(const std::optional<trust::ReleasePointer>& published,
                        const ReleaseRequest& request, const std::wstring& manifestSha256) {
  if (published && published->sequence == request.sequence &&
      published->manifestSha256 != manifestSha256) {
    Fail("sequence " + std::to_string(request.sequence) +
         " is already published with other content; publish with a higher --sequence");
  }
}

// Stores each chunk once, from several threads. A chunk file of the right size is
// already complete, because chunk files only ever appear under their name by a
// move, after their content was made durable. Where the system can make many files
// durable at once (Linux: one syncfs), new chunks are written beside their place
// without a flush and Commit flushes them together and moves them in; elsewhere
// (Windows) each is flushed and moved in by the thread that wrote it, so the
// flushes of the threads overlap instead of queueing up at the end.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::wstring sourceFolder)
      : source_(std::move(sourceFolder)), batched_(fs::FlushFilesIsBatched()) {}

  ~ChunkWriter() {
    // A run that failed before Commit leaves no temporary files behind.
    for (const Pending& pending : pending_) {
      try {
        fs::RemoveFile(pending.temporary);
      } catch (...) {
      }
    }
  }

  void Store(const std::wstring& sha256, std::string_view bytes) {
    {
      const std::lock_guard guard(lock_);
      if (!seen_.insert(sha256).second) return;
    }
    const std::wstring location = release::ChunkPath(sha256);
    const std::wstring path = SourceLocation(source_, location);
    const fs::FileInfo info = fs::GetInfo(path);
    if (info.exists && !info.isDirectory && info.size == bytes.size()) return;
    const std::wstring temporary = path + L".tmp";
    MakeFolderOnce(fs::Parent(path));
    if (batched_) {
      fs::WriteFile(temporary, bytes);
    } else {
      fs::WriteFileAtomic(path, bytes);
    }
    const std::lock_guard guard(lock_);
    (batched_ ? pending_ : committed_).push_back({location, temporary, path});
    writtenBytes_ += static_cast<std::int64_t>(bytes.size());
  }

  // Makes every new chunk durable and moves it to its place; returns their
  // locations, sorted.
  std::vector<std::wstring> Commit() {
    std::vector<std::wstring> temporaries;
    temporaries.reserve(pending_.size());
    for (const Pending& pending : pending_) temporaries.push_back(pending.temporary);
    fs::FlushFiles(temporaries, source_);
    for (const Pending& pending : pending_) {
      fs::Move(pending.temporary, pending.path, /*replace=*/true);
    }
    committed_.insert(committed_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    std::vector<std::wstring> locations;
    locations.reserve(committed_.size());
    for (const Pending& chunk : committed_) locations.push_back(chunk.location);
    std::sort(locations.begin(), locations.end());
    written_ = committed_.size();
    return locations;
  }

  // There are at most 256 chunk folders: each is looked for once, not once a chunk.
  void MakeFolderOnce(const std::wstring& folder) {
    {
      const std::lock_guard guard(lock_);
      if (folders_.count(folder)) return;
    }
    fs::CreateDirectories(folder);
    const std::lock_guard guard(lock_);
    folders_.insert(folder);
  }

  std::size_t Distinct() const { return seen_.size(); }
  std::size_t Written() const { return written_; }
  std::int64_t WrittenBytes() const { return writtenBytes_; }

 private:
  struct Pending {
    std::wstring location;
    std::wstring temporary;
    std::wstring path;
  };
  std::wstring source_;
  std::mutex lock_;
  std::unordered_set<std::wstring> seen_;
  std::unordered_set<std::wstring> folders_;
  const bool batched_;
  std::vector<Pending> pending_;    // written, not yet durable nor under their names
  std::vector<Pending> committed_;  // durable and under their names
  std::size_t written_ = 0;
  std::int64_t writtenBytes_ = 0;
};

unsigned ThreadCount(unsigned requested, std::size_t files) {
  unsigned threads = requested;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(files, 1)));
}

// Chunks every file into its manifest entry, the files shared out among threads;
// the entries come back in the order of the files whatever thread made them.
std::vector<release::ManifestFile> ChunkAll(const std::vector<SourceFile>& files,
                                            const ReleaseRequest& request, ChunkWriter& chunks) {
  std::vector<release::ManifestFile> entries(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto work = [&] {
    std::vector<char> buffer;
    for (std::size_t i = next++; i < files.size() && !failed; i = next++) {
      try {
        entries[i] = ChunkFile(
            files[i], request.chunker,
            [&](const auto& sha, auto bytes) { chunks.Store(sha, bytes); }, buffer);
        if (request.progress) {
          request.progress->Advance(1, static_cast<std::uint64_t>(entries[i].size));
        }
      } catch (...) {
        const std::lock_guard guard(failureLock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  const unsigned threads = ThreadCount(request.threads, files.size());
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  return entries;
}

// Returns the launch executable as the release spells it.
std::wstring FindLaunchFile(const std::vector<SourceFile>& files, std::wstring executable) {
  // The list uses '/', so "bin\game.exe" becomes "bin/game.exe" before the search. If the folder
  // spells it "Bin/Game.exe", that spelling is returned and goes into the manifest.
  std::replace(executable.begin(), executable.end(), L'\\', L'/');
  if (!release::IsSafeRelativePath(executable)) {
    Fail("--launch '" + Utf8(executable) + "' is not a safe relative path");
  }
  for (const SourceFile& file : files) {
    if (text::EqualsIgnoreCase(file.relativePath, executable)) return file.relativePath;
  }
  Fail("the launch executable '" + Utf8(executable) + "' is not a file of the release");
}

}  // namespace

std::vector<SourceFile> ListReleaseFiles(const std::wstring& folder) {
  std::vector<SourceFile> files;
  std::wstring root = fs::FullPath(folder);
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  // A drive root "C:\" becomes "C:" (then "\" + name), the POSIX root "/" nothing.
  if (root.back() == L'\\' || root.back() == L'/') root.pop_back();
  WalkFolder(root, L"", files);
  if (files.empty()) Fail("'" + Utf8(folder) + "' holds no files to publish");
  if (files.size() > release::kMaxManifestFiles) Fail("a release holds at most 200000 files");

  std::unordered_map<std::wstring, std::wstring> byUpperPath;
  for (const SourceFile& file : files) {
    if (!release::IsSafeRelativePath(file.relativePath)) {
      Fail("'" + Utf8(file.relativePath) +
           "' is not a safe release path (at most 240 "
           "characters, no reserved names, no trailing dot or blank)");
    }
    const auto [entry, added] =
        byUpperPath.emplace(text::ToUpperInvariant(file.relativePath), file.relativePath);
    if (!added) {
      Fail("'" + Utf8(entry->second) + "' and '" + Utf8(file.relativePath) +
           "' differ only in letter case");
    }
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
    return a.relativePath < b.relativePath;
  });
  return files;
}

release::ManifestFile ChunkFile(
    const SourceFile& file, const ChunkerOptions& options,
    const std::function<void(const std::wstring& sha256, std::string_view bytes)>& onChunk) {
  std::vector<char> buffer;
  return ChunkFile(file, options, onChunk, buffer);
}

release::ManifestFile ChunkFile(
    const SourceFile& file, const ChunkerOptions& options,
    const std::function<void(const std::wstring& sha256, std::string_view bytes)>& onChunk,
    std::vector<char>& buffer) {
  release::ManifestFile entry;
  entry.path = file.relativePath;
  const fs::File handle = fs::OpenForRead(file.absolutePath);
  // The file's own hash is computed beside the chunk hashes only once a second
  // chunk appears: a file of one chunk has the chunk's hash, and most small files
  // are one chunk, so their bytes are hashed once.
  std::optional<crypto::Sha256Stream> fileHash;
  std::string_view firstChunk;
  // Room for two of the largest chunks: the chunker always sees maxSize bytes (or
  // the rest of the file), and refills happen once per maxSize bytes.
  if (buffer.size() != 2 * options.maxSize) buffer.assign(2 * options.maxSize, '\0');
  std::size_t begin = 0, end = 0;
  bool atEnd = false;
  for (;;) {
    if (!atEnd && end - begin < options.maxSize) {
      // The refill overwrites the first chunk: a file that goes on past it needs
      // its own hash, begun while those bytes are still there.
      if (entry.chunks.size() == 1 && !fileHash) {
        fileHash.emplace();
        fileHash->Update(firstChunk);
      }
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
      end -= begin;
      begin = 0;
      while (end < buffer.size()) {
        const std::size_t read =
            fs::ReadSome(handle, std::span<char>(buffer.data() + end, buffer.size() - end));
        if (read == 0) {
          atEnd = true;
          break;
        }
        end += read;
      }
    }
    if (begin == end) break;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data() + begin);
    const std::size_t length = NextChunkLength({bytes, end - begin}, options);
    const std::string_view chunk(buffer.data() + begin, length);
    const std::wstring sha256 = text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(chunk));
    if (entry.chunks.empty()) {
      firstChunk = chunk;
    } else {
      if (!fileHash) {
        fileHash.emplace();
        fileHash->Update(firstChunk);  // no refill since: still in the buffer
      }
      fileHash->Update(chunk);
    }
    onChunk(sha256, chunk);
    entry.chunks.push_back({sha256, static_cast<std::int64_t>(length)});
    entry.size += static_cast<std::int64_t>(length);
    begin += length;
  }
  if (fileHash) {
    entry.sha256 = text::Utf8ToUtf16OrThrow(fileHash->FinishHex());
  } else if (!entry.chunks.empty()) {
    entry.sha256 = entry.chunks.front().sha256;
  } else {
    entry.sha256 = text::Utf8ToUtf16OrThrow(crypto::Sha256Hex({}));
  }
  return entry;
}

std::wstring HistoryPath(const std::wstring& product, const std::wstring& channel,
                         std::int64_t sequence) {
  return product + L"/" + channel + L"/history/" + std::to_wstring(sequence) + L".json";
}

std::wstring SourceLocation(const std::wstring& sourceFolder, const std::wstring& location) {
  std::wstring relative = location;
  std::replace(relative.begin(), relative.end(), L'/', L'\\');
  return fs::Join(sourceFolder, relative);
}

std::optional<trust::ReleasePointer> ReadPublishedPointer(const std::wstring& sourceFolder,
                                                          const std::wstring& product,
                                                          const std::wstring& channel) {
  const std::wstring path = SourceLocation(sourceFolder, release::PointerPath(product, channel));
  // Having no pointer is the normal state before the first release of a channel.
  if (!fs::GetInfo(path).exists) return std::nullopt;
  const std::string unreadable =
      "the published pointer '" + Utf8(path) + "' cannot be read; move it away to publish anew";
  try {
    const std::string envelope = fs::ReadFile(path, trust::kMaxEnvelopeBytes);
    const json::Document document = json::Parse(envelope, {.maxDepth = 4});
    const json::Value* body = json::Find(document.root(), L"body");
    if (!body || body->type() != json::ValueType::String) Fail(unreadable);
    const std::optional<std::string> bytes = crypto::Base64Decode(body->text().ToUtf16());
    if (!bytes) Fail(unreadable);
    return trust::ParseReleasePointer(*bytes);
  } catch (const PublishError&) {
    // Fail throws inside this try block too; without this handler the next one would catch its
    // exception, as PublishError is also a std::exception.
    throw;
  } catch (const std::exception&) {
    // A damaged pointer is an error and not "nothing published", because an empty result would
    // switch off both sequence checks.
    Fail(unreadable);
  }
}

PublishSummary PublishRelease(const ReleaseRequest& request, const SigningKey& key) {
  CheckRequest(request);
  const std::optional<trust::ReleasePointer> published =
      ReadPublishedPointer(request.sourceFolder, request.product, request.channel);
  CheckSequenceBeforeWork(published, request);

  const std::vector<SourceFile> files = ListReleaseFiles(request.fromFolder);
  release::Manifest manifest;
  manifest.product = request.product;
  manifest.channel = request.channel;
  manifest.version = request.version;
  manifest.sequence = request.sequence;
  manifest.launch.executable = FindLaunchFile(files, request.launchExecutable);
  manifest.launch.arguments = request.launchArguments;
  if (IsMeantAsLauncherRelease(request.product, request.launchExecutable)) {
    std::vector<std::wstring> paths;
    for (const SourceFile& file : files) paths.push_back(file.relativePath);
    const std::string refusal =
        LauncherReleaseRefusal(manifest.launch.executable, paths, request.sequence);
    if (!refusal.empty()) Fail(refusal);
  }

  PublishSummary summary;
  ChunkWriter chunks(request.sourceFolder);
  std::uint64_t listedBytes = 0;
  for (const SourceFile& file : files) listedBytes += file.size;
  if (request.progress) request.progress->Begin("publishing", files.size(), listedBytes);
  manifest.files = ChunkAll(files, request, chunks);
  if (request.progress) request.progress->End();
  for (const release::ManifestFile& file : manifest.files) summary.releaseBytes += file.size;

  // The launcher's own reader must accept what we wrote, or nothing is published.
  const std::string document = WriteManifest(manifest);
  const release::Manifest reread = release::ParseManifest(document);
  if (reread.files.size() != manifest.files.size()) Fail("the manifest does not read back");
  const std::wstring manifestSha256 = text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(document));
  CheckSequenceReuse(published, request, manifestSha256);
  // Chunks first, durable and under their names, then the manifest, then the pointer.
  summary.added = chunks.Commit();
  const std::wstring manifestPath =
      SourceLocation(request.sourceFolder, release::ManifestPath(manifestSha256));
  if (fs::GetInfo(manifestPath).size != document.size()) {
    fs::WriteFileAtomic(manifestPath, document);
    summary.added.push_back(release::ManifestPath(manifestSha256));
  }

  trust::ReleasePointer pointer;
  pointer.product = request.product;
  pointer.channel = request.channel;
  pointer.version = request.version;
  pointer.sequence = request.sequence;
  pointer.expiresUtc = request.expiresUtc;
  pointer.manifestSha256 = manifestSha256;
  pointer.manifestBytes = static_cast<std::int64_t>(document.size());
  const std::string body = WritePointerBody(pointer);
  const std::string envelope =
      WriteEnvelope(trust::kReleaseEnvelopeFormat, key.PublicKey().keyId, body, key.Sign(body));
  // What the launcher will check first, checked here with the launcher's code.
  const trust::ReleaseTrust trust({key.PublicKey()}, {});
  trust::VerifyReleasePointer(trust, envelope);
  if (envelope.size() > trust::kMaxEnvelopeBytes) Fail("the pointer is larger than 64 KiB");
  // The kept copy, which prune reads to know which releases are the last ones.
  const std::wstring history = HistoryPath(request.product, request.channel, request.sequence);
  fs::WriteFileAtomic(SourceLocation(request.sourceFolder, history), envelope);
  summary.added.push_back(history);
  fs::WriteFileAtomic(
      SourceLocation(request.sourceFolder, release::PointerPath(request.product, request.channel)),
      envelope);
  summary.added.push_back(release::PointerPath(request.product, request.channel));

  summary.files = files.size();
  summary.chunks = chunks.Distinct();
  summary.newChunks = chunks.Written();
  summary.newChunkBytes = chunks.WrittenBytes();
  summary.manifestSha256 = manifestSha256;
  summary.manifestBytes = pointer.manifestBytes;
  summary.expiresUtc = request.expiresUtc;
  return summary;
}

}  // namespace dl::publish
