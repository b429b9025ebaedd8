// Builds a signed release into a folder laid out as a release source: the chunks,
// the manifest and the signed pointer envelope, from a short description in a test.
// The document writers are separate functions so that a publishing tool can reuse
// them with chunks of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/trusted_key.h"
#include "release/manifest.h"
#include "support/test_signer.h"
#include "trust/release_trust.h"

namespace dl::testing {

// One file of a release to build.
struct DraftFile {
  std::wstring path;  // relative release path, '/' separators
  std::string content;
};

// A release to build; only files is usually set by a test.
struct ReleaseDraft {
  std::wstring product = L"duskmere";
  std::wstring channel = L"live";
  std::wstring version;  // "1.0.<sequence>" when empty
  std::int64_t sequence = 1;
  std::string expiresUtc = "2099-01-01T00:00:00Z";
  std::wstring launchExecutable;  // the first file when empty
  std::vector<std::wstring> arguments;
  std::vector<DraftFile> files;
};

// Splits a file's content into chunk sizes (each 1 to 16 MiB; none for an empty file).
using Chunker = std::function<std::vector<std::int64_t>(std::string_view content)>;

// Returns a chunker that cuts fixed-size pieces (the last one may be shorter).
Chunker FixedSizeChunker(std::int64_t chunkSize);

// What Publish wrote.
struct PublishedRelease {
  std::wstring manifestSha256;
  std::string manifestBytes;
  std::string pointerBody;
  std::string envelope;
  release::Manifest manifest;  // as ParseManifest reads the written document
};

// Returns the manifest document of a release whose files' chunks are known.
std::string ManifestDocument(const ReleaseDraft& draft,
                             const std::vector<release::ManifestFile>& files);

// Returns the release pointer body for a manifest.
std::string PointerBody(const ReleaseDraft& draft, std::wstring_view manifestSha256,
                        std::int64_t manifestBytes);

// Returns a signed envelope (format "duskmere-signed-release-v1") around the body.
std::string SignedEnvelope(const TestSigner& signer, std::wstring_view keyId, std::string_view body,
                           std::string_view format = "duskmere-signed-release-v1");

// Returns deterministic pseudo-random bytes (the same seed gives the same bytes).
std::string PatternBytes(std::size_t size, std::uint32_t seed);

// Writes releases signed by its own key into one release-source folder.
class ReleaseBuilder {
 public:
  // chunker defaults to 4 KiB fixed-size pieces.
  explicit ReleaseBuilder(std::wstring sourceFolder, Chunker chunker = {});

  // Writes the chunks, the manifest and the pointer of the release (the pointer
  // replaces the previous one of the product and channel).
  PublishedRelease Publish(const ReleaseDraft& draft) const;

  // Returns the manifest files of the draft with their hashes and chunks, writing the
  // chunks into the folder.
  std::vector<release::ManifestFile> WriteChunks(const ReleaseDraft& draft) const;
  // Writes a file at a release location ('/' separators) under the folder.
  void WriteDocument(std::wstring_view relativePath, std::string_view bytes) const;

  // Returns a trust that accepts this builder's key.
  trust::ReleaseTrust Trust() const;
  const TestSigner& Signer() const { return signer_; }
  const crypto::TrustedKey& Key() const { return key_; }
  const std::wstring& Folder() const { return folder_; }

 private:
  std::wstring folder_;
  Chunker chunker_;
  TestSigner signer_;
  crypto::TrustedKey key_;
};

}  // namespace dl::testing
