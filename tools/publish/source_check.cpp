/*
 * Follows a release source from its signed pointer to the manifest and on to the chunks,
 * collecting a line of text for each fault in a SourceReport. Each stage relies on the one before:
 * the pointer's signature vouches for the manifest's size and hash, and the manifest lists the
 * hashes of files and chunks. An unusable pointer or manifest therefore ends the check, while
 * faults in identity, expiry or chunks are noted and the check goes on. One map of chunk states is
 * shared by all files, so a chunk used many times is reported and counted once.
 */
#include "tools/publish/source_check.h"

#include <unordered_map>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "fs/file_system.h"
#include "release/manifest.h"
#include "release/release_paths.h"
#include "text/encoding.h"
#include "text/time.h"
#include "tools/publish/publisher.h"
#include "trust/release_trust.h"

namespace dl::publish {

namespace {

// Paths and identities are wide strings, while the report's lines are UTF-8.
std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

void AddProblem(SourceReport& report, std::string line) {
  report.problems.push_back(std::move(line));
}

// What reading one chunk gave; chunks shared by several files are read once.
enum class ChunkState { kGood, kMissing, kWrongSize, kWrongHash };

// The chunks checked so far, by hash.
using CheckedChunks = std::unordered_map<std::wstring, ChunkState>;

// Returns the verified pointer at pointerLocation, or nothing (a problem reported):
// without a good pointer there is nothing else to check.
std::optional<trust::ReleasePointer> ReadPointer(const std::wstring& sourceFolder,
                                                 const std::wstring& pointerLocation,
                                                 const crypto::TrustedKey& key,
                                                 SourceReport& report) {
  std::string envelope;
  try {
    // The limit is 1 MiB, applied before anything about the file has been verified.
    envelope = fs::ReadFile(SourceLocation(sourceFolder, pointerLocation), 1 << 20);
  } catch (const fs::IoError&) {
    AddProblem(report, "pointer " + Utf8(pointerLocation) + ": missing");
    return std::nullopt;
  }
  try {
    // The trust is built from the caller's key, so a pointer signed by another key fails here and
    // becomes a problem line, not an exception for the caller.
    return trust::VerifyReleasePointer(trust::ReleaseTrust({key}, {}), envelope);
  } catch (const UpdateError& error) {
    AddProblem(report, "pointer " + Utf8(pointerLocation) + ": " + error.what());
    return std::nullopt;
  }
}

// Records what the pointer offers and reports a pointer signed for another release
// or expired at nowUtc.
void CheckPointer(const trust::ReleasePointer& pointer, const std::wstring& pointerLocation,
                  const std::wstring& product, const std::wstring& channel, std::int64_t nowUtc,
                  SourceReport& report) {
  // Filled in before the checks, so the report names the release even when its pointer is expired
  // or signed for another product.
  report.version = pointer.version;
  report.sequence = pointer.sequence;
  report.expiresUtc = pointer.expiresUtc;
  if (pointer.product != product || pointer.channel != channel) {
    AddProblem(report, "pointer " + Utf8(pointerLocation) + ": signed for " +
                           Utf8(pointer.product) + "/" + Utf8(pointer.channel));
  }
  // The moment of expiry itself still counts as valid: with expiresUtc 1000, a check at 1000
  // passes and one at 1001 reports a problem.
  if (pointer.expiresUtc < nowUtc) {
    AddProblem(report, "pointer " + Utf8(pointerLocation) + ": expired at " +
                           Utf8(text::FormatUtc(pointer.expiresUtc)));
  }
}

// Returns the manifest the pointer signs, fetched by its hash, or nothing (a problem
// reported) when it is missing, altered or unreadable.
std::optional<release::Manifest> ReadManifest(const std::wstring& sourceFolder,
                                              const trust::ReleasePointer& pointer,
                                              SourceReport& report) {
  // The location is derived from the signed hash, so the pointer alone decides which manifest is
  // read.
  const std::wstring manifestLocation = release::ManifestPath(pointer.manifestSha256);
  std::string document;
  try {
    document = fs::ReadFile(SourceLocation(sourceFolder, manifestLocation),
                            static_cast<std::uint64_t>(release::kMaxManifestBytes));
  } catch (const fs::IoError&) {
    AddProblem(report, "manifest " + Utf8(manifestLocation) + ": missing");
    return std::nullopt;
  }
  // Done before parsing, so that only bytes the pointer vouches for reach the parser. The size is
  // compared first, which spares the hashing when it already differs.
  if (static_cast<std::int64_t>(document.size()) != pointer.manifestBytes ||
      text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(document)) != pointer.manifestSha256) {
    AddProblem(report,
               "manifest " + Utf8(manifestLocation) + ": does not match the signed pointer");
    return std::nullopt;
  }
  release::Manifest manifest;
  try {
    manifest = release::ParseManifest(document);
  } catch (const UpdateError& error) {
    AddProblem(report, "manifest " + Utf8(manifestLocation) + ": " + error.what());
    return std::nullopt;
  }
  // A difference here is reported but the manifest is still returned, so its files and chunks get
  // checked in the same run.
  if (manifest.product != pointer.product || manifest.channel != pointer.channel ||
      manifest.version != pointer.version || manifest.sequence != pointer.sequence) {
    AddProblem(report,
               "manifest " + Utf8(manifestLocation) + ": identity differs from its pointer");
  }
  return manifest;
}

// Reads one chunk into bytes and returns its state; a chunk read before keeps the
// state found then.
ChunkState ReadChunk(const std::wstring& sourceFolder, const release::ChunkRef& chunk,
                     const CheckedChunks& checked, std::string& bytes) {
  // Looked up by hash alone, the same key under which CheckFile stores the state.
  const auto known = checked.find(chunk.sha256);
  try {
    // The chunk's size is the read limit, so size faults show up in two ways: for a size of 100, a
    // 120-byte file makes ReadFile throw, while an 80-byte file is read and fails the comparison
    // below.
    bytes = fs::ReadFile(SourceLocation(sourceFolder, release::ChunkPath(chunk.sha256)),
                         static_cast<std::uint64_t>(chunk.size));
    // A repeated chunk is still read, because the caller needs its bytes for the hash of the whole
    // file; only the size and hash checks are skipped.
    if (known != checked.end()) return known->second;
    if (static_cast<std::int64_t>(bytes.size()) != chunk.size) return ChunkState::kWrongSize;
    if (text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(bytes)) != chunk.sha256) {
      return ChunkState::kWrongHash;
    }
    return ChunkState::kGood;
  } catch (const fs::IoError& error) {
    // A file larger than the chunk's size is refused before it is read.
    return error.Code() == fs::kFileTooLargeCode ? ChunkState::kWrongSize : ChunkState::kMissing;
  }
}

// Adds nothing for a good chunk. The switch has no default, so a compiler can warn when a new
// state is left out.
void ReportChunk(const std::wstring& location, ChunkState state, SourceReport& report) {
  switch (state) {
    case ChunkState::kGood:
      break;
    case ChunkState::kMissing:
      AddProblem(report, "chunk " + Utf8(location) + ": missing");
      break;
    case ChunkState::kWrongSize:
      AddProblem(report, "chunk " + Utf8(location) + ": wrong size");
      break;
    case ChunkState::kWrongHash:
      AddProblem(report, "chunk " + Utf8(location) + ": content does not match its hash");
      break;
  }
}

// Checks every chunk of one file (each chunk reported once) and the file as the
// concatenation of its chunks.
void CheckFile(const std::wstring& sourceFolder, const release::ManifestFile& file,
               CheckedChunks& checked, SourceReport& report) {
  crypto::Sha256Stream fileHash;
  // Stays true while every chunk so far was good. After a bad one the file's hash can no longer be
  // computed, so hashing stops, but the remaining chunks are still checked: if the second of three
  // is missing, the third is read and judged all the same.
  bool complete = true;
  for (const release::ChunkRef& chunk : file.chunks) {
    std::string bytes;
    // Must be taken before the emplace below, after which the hash is present in any case.
    const bool firstTime = !checked.contains(chunk.sha256);
    const ChunkState state = ReadChunk(sourceFolder, chunk, checked, bytes);
    if (firstTime) {
      checked.emplace(chunk.sha256, state);
      ReportChunk(release::ChunkPath(chunk.sha256), state, report);
    }
    if (state != ChunkState::kGood) complete = false;
    // Chunks are hashed in manifest order, since the file is their concatenation in that order.
    if (complete) fileHash.Update(bytes);
  }
  // Compared only when all chunks were good, so a bad chunk does not also bring a line about the
  // file. This catches good chunks listed in the wrong order or left out; a file without chunks
  // must carry the hash of empty content.
  if (complete && text::Utf8ToUtf16OrThrow(fileHash.FinishHex()) != file.sha256) {
    AddProblem(report, "file " + Utf8(file.path) + ": its chunks do not add up to its sha256");
  }
}

void CheckFiles(const std::wstring& sourceFolder, const release::Manifest& manifest,
                Progress* progress, SourceReport& report) {
  // Lives for the whole run, so that chunks shared between files are recognised.
  CheckedChunks checked;
  if (progress) {
    // The total is summed beforehand because Begin takes the full file count and byte count.
    std::uint64_t total = 0;
    for (const release::ManifestFile& file : manifest.files) total += file.size;
    progress->Begin("verifying", manifest.files.size(), total);
  }
  for (const release::ManifestFile& file : manifest.files) {
    if (progress) progress->Advance(1, static_cast<std::uint64_t>(file.size));
    ++report.files;
    // Whole file sizes are added, so a chunk shared by two files counts twice in bytes but once in
    // chunks.
    report.bytes += file.size;
    CheckFile(sourceFolder, file, checked, report);
  }
  if (progress) progress->End();
  // The map has one entry per distinct hash: two files of three chunks each that share one give 5.
  report.chunks = checked.size();
}

}  // namespace

// When the pointer is unusable, the returned report holds the problem and default values; when
// only the manifest is unusable, version, sequence and expiry are filled in but the counts stay
// zero.
SourceReport CheckSource(const std::wstring& sourceFolder, const std::wstring& product,
                         const std::wstring& channel, const crypto::TrustedKey& key,
                         std::int64_t nowUtc, Progress* progress,
                         std::optional<std::int64_t> keptSequence) {
  SourceReport report;
  // A kept release is read from its history entry and then goes through the same checks as the
  // current one, expiry included.
  const std::wstring pointerLocation = keptSequence ? HistoryPath(product, channel, *keptSequence)
                                                    : release::PointerPath(product, channel);
  const std::optional<trust::ReleasePointer> pointer =
      ReadPointer(sourceFolder, pointerLocation, key, report);
  if (!pointer) return report;
  CheckPointer(*pointer, pointerLocation, product, channel, nowUtc, report);
  const std::optional<release::Manifest> manifest = ReadManifest(sourceFolder, *pointer, report);
  if (!manifest) return report;
  // The sequence in the history path is only a file name, so it is compared with the signed one:
  // an entry for 7 that holds the pointer of 8 is reported, and its files are still checked.
  if (keptSequence && pointer->sequence != *keptSequence) {
    AddProblem(report, "pointer " + Utf8(pointerLocation) + ": holds sequence " +
                           std::to_string(pointer->sequence));
  }
  CheckFiles(sourceFolder, *manifest, progress, report);
  return report;
}

}  // namespace dl::publish
