/*
 * Removes from a release source what no kept release names. ListSource sorts the files by kind;
 * then, for each product/channel, ReadPointerAt and NamedBy turn the current pointer and the
 * newest history copies into the manifest and chunk locations to keep. The keep set is shared by
 * all streams, so a chunk used by two of them stays while either needs it. An unreadable current
 * pointer or manifest stops the run, while an unreadable old one only costs that copy. The removal
 * list is complete before the first file goes.
 */
#include "tools/publish/prune.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "core/errors.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "json/value.h"
#include "release/manifest.h"
#include "release/release_id.h"
#include "release/release_paths.h"
#include "text/encoding.h"
#include "tools/publish/publisher.h"
#include "trust/release_trust.h"

namespace dl::publish {

namespace {

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

[[noreturn]] void Fail(const std::string& message) { throw PublishError(message); }

// Splits a '/' location into its segments.
std::vector<std::wstring> Segments(const std::wstring& location) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = location.find(L'/', start);
    // For the last segment slash is npos, and substr cuts the huge count down to the end. At least
    // one segment comes back, even for an empty location, so back() is valid on the result.
    parts.push_back(location.substr(start, slash - start));
    if (slash == std::wstring::npos) return parts;
    start = slash + 1;
  }
}

bool IsDecimal(std::wstring_view text) {
  // Eighteen digits always fit a signed 64-bit number, so the std::stoll in ListSource cannot
  // overflow.
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// What the source holds, by kind.
struct SourceContents {
  std::map<std::wstring, std::uint64_t> chunks;     // location -> size
  std::map<std::wstring, std::uint64_t> manifests;  // location -> size
  // product/channel -> sequence -> history location
  std::map<std::wstring, std::map<std::int64_t, std::wstring>> history;
  // Keyed by location and not by sequence, so it also holds copies whose number is already taken
  // in history.
  std::map<std::wstring, std::uint64_t> historySizes;
  std::set<std::wstring> pointers;  // product/channel with a release.json
};

SourceContents ListSource(const std::wstring& source) {
  std::vector<SourceFile> files;
  // Trailing separators are cut because the walk adds its own; the size test leaves a root of "/"
  // whole.
  std::wstring root = fs::FullPath(source);
  while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  WalkFolder(root, L"", files);
  SourceContents contents;
  for (const SourceFile& file : files) {
    const std::vector<std::wstring> parts = Segments(file.relativePath);
    const std::wstring& name = parts.back();
    // A file that fits none of these shapes is left out of the contents, so it is never removed.
    // The suffix test comes first because it guarantees that the subtraction of 6 cannot wrap. The
    // folder must be the first two digits of the hash, as in chunks/ab/ab....chunk.
    if (parts.size() == 3 && parts[0] == L"chunks" && name.ends_with(L".chunk") &&
        crypto::IsSha256Hex(std::wstring_view(name).substr(0, name.size() - 6)) &&
        parts[1] == name.substr(0, 2)) {
      contents.chunks.emplace(file.relativePath, file.size);
    } else if (parts.size() == 2 && parts[0] == L"manifests" && name.ends_with(L".json") &&
               crypto::IsSha256Hex(std::wstring_view(name).substr(0, name.size() - 5))) {
      contents.manifests.emplace(file.relativePath, file.size);
    } else if (parts.size() == 3 && name == L"release.json" && release::IsReleaseId(parts[0]) &&
               release::IsReleaseId(parts[1])) {
      contents.pointers.insert(parts[0] + L"/" + parts[1]);
    } else if (parts.size() == 4 && parts[2] == L"history" && name.ends_with(L".json") &&
               IsDecimal(std::wstring_view(name).substr(0, name.size() - 5)) &&
               release::IsReleaseId(parts[0]) && release::IsReleaseId(parts[1])) {
      const std::int64_t sequence = std::stoll(Utf8(name.substr(0, name.size() - 5)));
      // If 7.json and 007.json both exist, the first one walked takes sequence 7. The other is
      // still in historySizes, can never be marked as kept and is therefore removed.
      contents.history[parts[0] + L"/" + parts[1]].emplace(sequence, file.relativePath);
      contents.historySizes.emplace(file.relativePath, file.size);
    }
  }
  return contents;
}

// Reads a signed pointer's body without checking the signature (prune keeps what a
// pointer names whoever signed it).
std::optional<trust::ReleasePointer> ReadPointerAt(const std::wstring& path) {
  try {
    const std::string envelope = fs::ReadFile(path, trust::kMaxEnvelopeBytes);
    const json::Document document = json::Parse(envelope, {.maxDepth = 4});
    const json::Value* body = json::Find(document.root(), L"body");
    if (!body || body->type() != json::ValueType::String) return std::nullopt;
    // The pointer is JSON of its own, carried as base64 text inside the envelope's JSON.
    const std::optional<std::string> bytes = crypto::Base64Decode(body->text().ToUtf16());
    if (!bytes) return std::nullopt;
    return trust::ParseReleasePointer(*bytes);
  } catch (const std::exception&) {
    // Read, parse and decode failures all become "no pointer"; the caller decides whether that is
    // fatal.
    return std::nullopt;
  }
}

// Returns the manifest location and its chunk locations; nothing when the manifest
// is missing, does not match the pointer or does not read.
std::optional<std::vector<std::wstring>> NamedBy(const std::wstring& source,
                                                 const trust::ReleasePointer& pointer) {
  const std::wstring location = release::ManifestPath(pointer.manifestSha256);
  try {
    const std::string document = fs::ReadFile(
        SourceLocation(source, location), static_cast<std::uint64_t>(release::kMaxManifestBytes));
    // The chunk list is believed only if size and hash match the pointer, since a wrong list would
    // let chunks in use be removed.
    if (static_cast<std::int64_t>(document.size()) != pointer.manifestBytes ||
        text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(document)) != pointer.manifestSha256) {
      return std::nullopt;
    }
    const release::Manifest manifest = release::ParseManifest(document);
    std::vector<std::wstring> named{location};
    for (const release::ManifestFile& file : manifest.files) {
      for (const release::ChunkRef& chunk : file.chunks) {
        // Chunks shared between files are listed repeatedly; the caller's sets absorb the
        // duplicates.
        named.push_back(release::ChunkPath(chunk.sha256));
      }
    }
    return named;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

PruneReport PruneSource(const PruneRequest& request) {
  if (request.keep < 1) Fail("--keep must be 1 or more: the current release is always kept");
  if (!fs::IsDirectory(request.sourceFolder)) {
    Fail("the release source '" + Utf8(request.sourceFolder) + "' is not a folder");
  }
  const std::wstring& source = request.sourceFolder;
  const SourceContents contents = ListSource(source);
  // Without a pointer the keep set would stay empty and every recognised file would count as
  // removable.
  if (contents.pointers.empty()) Fail("the source offers no release; nothing is pruned");

  PruneReport report;
  std::unordered_set<std::wstring> keep;     // locations kept releases name
  std::unordered_set<std::wstring> current;  // locations current pointers name
  std::unordered_set<std::wstring> keptHistory;
  // A stream that has history but no release.json is not visited, so none of its history copies
  // are kept.
  for (const std::wstring& stream : contents.pointers) {
    const std::wstring pointerLocation = stream + L"/release.json";
    const std::optional<trust::ReleasePointer> pointer =
        ReadPointerAt(SourceLocation(source, pointerLocation));
    if (!pointer)
      Fail("the pointer " + Utf8(pointerLocation) + " cannot be read; nothing is pruned");
    const std::optional<std::vector<std::wstring>> named = NamedBy(source, *pointer);
    if (!named) {
      Fail("the manifest the pointer " + Utf8(pointerLocation) +
           " names is missing or does not match; nothing is pruned");
    }
    // Kept apart from keep only for the final check on the removal list.
    current.insert(named->begin(), named->end());
    keep.insert(named->begin(), named->end());
    report.kept.push_back(Utf8(stream) + " sequence " + std::to_string(pointer->sequence) +
                          " (current)");
    // The current release counts towards the number: keep 3 leaves room for 2 older ones.
    std::int64_t left = request.keep - 1;

    // The latest kept copies besides the current one, newest first.
    const auto found = contents.history.find(stream);
    if (found == contents.history.end()) continue;
    // The map is ordered by sequence, so walking it backwards gives the newest first.
    for (auto entry = found->second.rbegin(); entry != found->second.rend(); ++entry) {
      const auto& [sequence, location] = *entry;
      // The history copy of the current release stays without using up a place.
      if (sequence == pointer->sequence) {
        keptHistory.insert(location);
        continue;
      }
      // Goes on instead of stopping, because the copy of the current release may still follow when
      // higher sequences come before it.
      if (left <= 0) continue;
      const std::optional<trust::ReleasePointer> old =
          ReadPointerAt(SourceLocation(source, location));
      const std::optional<std::vector<std::wstring>> oldNamed =
          old ? NamedBy(source, *old) : std::nullopt;
      if (!oldNamed) {
        report.warnings.push_back("the kept release " + Utf8(location) +
                                  " cannot be read or its manifest is gone; it is dropped");
        // A dropped copy uses no place: with keep 3, current 9 and an unreadable 8, the releases 7
        // and 6 are kept. The file of 8 is removed, as it is not in keptHistory.
        continue;
      }
      keep.insert(oldNamed->begin(), oldNamed->end());
      keptHistory.insert(location);
      report.kept.push_back(Utf8(stream) + " sequence " + std::to_string(sequence));
      --left;
    }
  }

  // What goes, decided before anything is removed.
  std::vector<std::pair<std::wstring, std::uint64_t>> removals;
  // Manifests are queued before chunks, so a run that breaks off does not leave a manifest in
  // place whose chunks it has begun to remove.
  for (const auto& [location, size] : contents.manifests) {
    if (!keep.count(location)) removals.emplace_back(location, size), ++report.manifests;
  }
  for (const auto& [location, size] : contents.chunks) {
    if (!keep.count(location)) removals.emplace_back(location, size), ++report.chunks;
  }
  for (const auto& [location, size] : contents.historySizes) {
    if (!keptHistory.count(location)) removals.emplace_back(location, size), ++report.history;
  }
  // The whole list is checked before any removal, and the same pass adds up the bytes that Begin
  // needs as its total.
  for (const auto& [location, size] : removals) {
    // By construction never true; checked because a mistake here loses a live release.
    if (current.count(location)) {
      Fail("refusing to remove " + Utf8(location) + ": a current pointer names it");
    }
    report.bytes += static_cast<std::int64_t>(size);
  }

  if (request.progress) request.progress->Begin("pruning", removals.size(), report.bytes);
  for (const auto& [location, size] : removals) {
    // A dry run differs only here and in the folder cleanup, so its report lists just what a real
    // run would remove.
    if (!request.dryRun) fs::RemoveFile(SourceLocation(source, location));
    report.removed.push_back(location);
    if (request.progress) request.progress->Advance(1, size);
  }
  if (request.progress) request.progress->End();
  if (!request.dryRun) {
    // Chunk folders left empty go too.
    std::set<std::wstring> folders;
    for (const auto& [location, size] : removals) {
      // The set tries each folder once, and only folders that lost a chunk in this run are
      // considered.
      if (location.starts_with(L"chunks/")) folders.insert(fs::Parent(location));
    }
    for (const std::wstring& folder : folders) {
      const std::wstring path = SourceLocation(source, folder);
      if (fs::IsEmptyDirectory(path)) {
        try {
          fs::RemoveDirectory(path);
        } catch (const fs::IoError&) {
          // Another writer put something there meanwhile: keep it.
        }
      }
    }
  }
  // Removal went by kind; sorting puts the reported list in order of location.
  std::sort(report.removed.begin(), report.removed.end());
  return report;
}

}  // namespace dl::publish
