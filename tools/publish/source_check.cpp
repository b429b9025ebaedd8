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

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// What reading one chunk gave; chunks shared by several files are read once.
enum class ChunkState { kGood, kMissing, kWrongSize, kWrongHash };

}  // namespace

SourceReport CheckSource(const std::wstring& sourceFolder, const std::wstring& product,
                         const std::wstring& channel, const crypto::TrustedKey& key,
                         std::int64_t nowUtc, Progress* progress,
                         std::optional<std::int64_t> keptSequence) {
  SourceReport report;
  auto problem = [&](std::string line) { report.problems.push_back(std::move(line)); };

  // The pointer: without a good one there is nothing else to check.
  const std::wstring pointerLocation = keptSequence ? HistoryPath(product, channel, *keptSequence)
                                                    : release::PointerPath(product, channel);
  std::string envelope;
  try {
    envelope = fs::ReadFile(SourceLocation(sourceFolder, pointerLocation), 1 << 20);
  } catch (const fs::IoError&) {
    problem("pointer " + Utf8(pointerLocation) + ": missing");
    return report;
  }
  trust::ReleasePointer pointer;
  try {
    pointer = trust::VerifyReleasePointer(trust::ReleaseTrust({key}, {}), envelope);
  } catch (const UpdateError& error) {
    problem("pointer " + Utf8(pointerLocation) + ": " + error.what());
    return report;
  }
  report.version = pointer.version;
  report.sequence = pointer.sequence;
  report.expiresUtc = pointer.expiresUtc;
  if (pointer.product != product || pointer.channel != channel) {
    problem("pointer " + Utf8(pointerLocation) + ": signed for " + Utf8(pointer.product) + "/" +
            Utf8(pointer.channel));
  }
  if (pointer.expiresUtc < nowUtc) {
    problem("pointer " + Utf8(pointerLocation) + ": expired at " +
            Utf8(text::FormatUtc(pointer.expiresUtc)));
  }

  // The manifest, fetched by the hash the pointer signs.
  const std::wstring manifestLocation = release::ManifestPath(pointer.manifestSha256);
  std::string document;
  try {
    document = fs::ReadFile(SourceLocation(sourceFolder, manifestLocation),
                            static_cast<std::uint64_t>(release::kMaxManifestBytes));
  } catch (const fs::IoError&) {
    problem("manifest " + Utf8(manifestLocation) + ": missing");
    return report;
  }
  if (static_cast<std::int64_t>(document.size()) != pointer.manifestBytes ||
      text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(document)) != pointer.manifestSha256) {
    problem("manifest " + Utf8(manifestLocation) + ": does not match the signed pointer");
    return report;
  }
  release::Manifest manifest;
  try {
    manifest = release::ParseManifest(document);
  } catch (const UpdateError& error) {
    problem("manifest " + Utf8(manifestLocation) + ": " + error.what());
    return report;
  }
  if (manifest.product != pointer.product || manifest.channel != pointer.channel ||
      manifest.version != pointer.version || manifest.sequence != pointer.sequence) {
    problem("manifest " + Utf8(manifestLocation) + ": identity differs from its pointer");
  }

  if (keptSequence && pointer.sequence != *keptSequence) {
    problem("pointer " + Utf8(pointerLocation) + ": holds sequence " +
            std::to_string(pointer.sequence));
  }

  // Every chunk by its hash, and every file as the concatenation of its chunks.
  std::unordered_map<std::wstring, ChunkState> checked;
  if (progress) {
    std::uint64_t total = 0;
    for (const release::ManifestFile& file : manifest.files) total += file.size;
    progress->Begin("verifying", manifest.files.size(), total);
  }
  for (const release::ManifestFile& file : manifest.files) {
    if (progress) progress->Advance(1, static_cast<std::uint64_t>(file.size));
    ++report.files;
    report.bytes += file.size;
    crypto::Sha256Stream fileHash;
    bool complete = true;
    for (const release::ChunkRef& chunk : file.chunks) {
      const std::wstring location = release::ChunkPath(chunk.sha256);
      std::string bytes;
      ChunkState state = ChunkState::kGood;
      const auto known = checked.find(chunk.sha256);
      try {
        bytes = fs::ReadFile(SourceLocation(sourceFolder, location),
                             static_cast<std::uint64_t>(chunk.size));
        if (known == checked.end()) {
          if (static_cast<std::int64_t>(bytes.size()) != chunk.size) {
            state = ChunkState::kWrongSize;
          } else if (text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(bytes)) != chunk.sha256) {
            state = ChunkState::kWrongHash;
          }
        } else {
          state = known->second;
        }
      } catch (const fs::IoError& error) {
        // A file larger than the chunk's size is refused before it is read.
        state =
            error.Code() == fs::kFileTooLargeCode ? ChunkState::kWrongSize : ChunkState::kMissing;
      }
      if (known == checked.end()) {
        checked.emplace(chunk.sha256, state);
        switch (state) {
          case ChunkState::kGood:
            break;
          case ChunkState::kMissing:
            problem("chunk " + Utf8(location) + ": missing");
            break;
          case ChunkState::kWrongSize:
            problem("chunk " + Utf8(location) + ": wrong size");
            break;
          case ChunkState::kWrongHash:
            problem("chunk " + Utf8(location) + ": content does not match its hash");
            break;
        }
      }
      if (state != ChunkState::kGood) complete = false;
      if (complete) fileHash.Update(bytes);
    }
    if (complete && text::Utf8ToUtf16OrThrow(fileHash.FinishHex()) != file.sha256) {
      problem("file " + Utf8(file.path) + ": its chunks do not add up to its sha256");
    }
  }
  if (progress) progress->End();
  report.chunks = checked.size();
  return report;
}

}  // namespace dl::publish
