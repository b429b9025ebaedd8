// Publishing a release into a release-source folder: chunk every file of a game
// folder, store the chunks the source does not have yet, write the manifest and,
// last of all, the signed pointer, so that a launcher reading the source at any
// moment sees either the old release or the new one complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "release/manifest.h"
#include "tools/publish/chunker.h"
#include "tools/publish/progress.h"
#include "tools/publish/signing_key.h"
#include "trust/release_trust.h"

namespace dl::publish {

// A release that cannot be published; the message is one line for the user.
class PublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file found in the game folder.
struct SourceFile {
  std::wstring relativePath;  // '/' separators, as the manifest writes it
  std::wstring absolutePath;
  std::uint64_t size = 0;  // as listed (the manifest takes the bytes actually read)
};

struct ReleaseRequest {
  std::wstring product;
  std::wstring channel;
  std::wstring version;
  std::int64_t sequence = 0;
  std::int64_t expiresUtc = 0;  // seconds since 1970 UTC
  std::wstring launchExecutable;
  std::vector<std::wstring> launchArguments;
  std::wstring fromFolder;
  std::wstring sourceFolder;
  ChunkerOptions chunker = kDefaultChunkerOptions;
  // Files chunked at once; 0 picks the number of processors (at most 8).
  unsigned threads = 0;
  // Where the work is reported; may be null.
  Progress* progress = nullptr;
};

// What one publication did.
struct PublishSummary {
  std::size_t files = 0;
  std::int64_t releaseBytes = 0;   // all files together
  std::size_t chunks = 0;          // distinct chunks of the release
  std::size_t newChunks = 0;       // chunks written to the source by this run
  std::int64_t newChunkBytes = 0;  // their bytes
  std::wstring manifestSha256;
  std::int64_t manifestBytes = 0;
  std::int64_t expiresUtc = 0;
  // Every location this run wrote into the source ('/' form, relative to its root):
  // new chunks, then the manifest when it is new, the release's history entry and
  // last the pointer. An upload sends them in this order.
  std::vector<std::wstring> added;
};

// The location of the kept copy of a published pointer: product/channel/history/
// plus the sequence and ".json". Launchers never read it; prune does.
std::wstring HistoryPath(const std::wstring& product, const std::wstring& channel,
                         std::int64_t sequence);

// Appends every plain file under the folder (a full path without a trailing
// separator) to files, relative paths beginning with prefix. Throws PublishError
// for links and fs::IoError when a folder cannot be listed. Bound to the platform.
void WalkFolder(const std::wstring& folder, const std::wstring& prefix,
                std::vector<SourceFile>& files);

// Returns every plain file under the folder, sorted by relative path (ordinal).
// Throws PublishError for links, unsafe release paths, names that differ only in
// letter case, more files than a manifest may hold, and an empty folder.
std::vector<SourceFile> ListReleaseFiles(const std::wstring& folder);

// Returns the manifest entry of one file, cutting it into content-defined chunks
// and calling onChunk with each chunk's hash and bytes as it goes.
// buffer is the read buffer; one kept across files saves a fresh 2 MiB (and its
// page faults) per file.
release::ManifestFile ChunkFile(
    const SourceFile& file, const ChunkerOptions& options,
    const std::function<void(const std::wstring& sha256, std::string_view bytes)>& onChunk,
    std::vector<char>& buffer);
release::ManifestFile ChunkFile(
    const SourceFile& file, const ChunkerOptions& options,
    const std::function<void(const std::wstring& sha256, std::string_view bytes)>& onChunk);

// Returns the path inside a source folder of a release location ('/' form, as
// PointerPath and ChunkPath give it).
std::wstring SourceLocation(const std::wstring& sourceFolder, const std::wstring& location);

// Returns the pointer currently published at the source for product and channel,
// read without checking its signature (it may come from an earlier key); nothing
// when there is none. Throws PublishError when a pointer is there but unreadable.
std::optional<trust::ReleasePointer> ReadPublishedPointer(const std::wstring& sourceFolder,
                                                          const std::wstring& product,
                                                          const std::wstring& channel);

// Publishes the release. Throws PublishError, fs::IoError or UpdateError; nothing
// that a launcher reads changes unless the whole release was written.
PublishSummary PublishRelease(const ReleaseRequest& request, const SigningKey& key);

}  // namespace dl::publish
