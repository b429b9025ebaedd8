// The release manifest: one complete release of a product, every file with its size,
// hash and content chunks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dl::release {

// Limits of the manifest document.
inline constexpr std::int64_t kMaxManifestBytes = 67108864;  // 64 MiB
inline constexpr std::size_t kMaxManifestFiles = 200000;
inline constexpr std::int64_t kMaxChunkBytes = 16777216;  // 16 MiB

// One content chunk, identified by the SHA-256 of its bytes alone.
struct ChunkRef {
  std::wstring sha256;
  std::int64_t size = 0;
};

// One file: the concatenation of its chunks in order.
struct ManifestFile {
  std::wstring path;  // relative, '/' separators, as written in the document
  std::int64_t size = 0;
  std::wstring sha256;
  std::vector<ChunkRef> chunks;
};

struct LaunchCommand {
  std::wstring executable;  // one of the files
  std::vector<std::wstring> arguments;
};

struct Manifest {
  std::wstring product;
  std::wstring channel;
  std::wstring version;
  std::int64_t sequence = 0;
  LaunchCommand launch;
  std::vector<ManifestFile> files;  // sorted by path, ordinal
};

// Parses and validates a manifest document, whole or not at all. Throws UpdateError
// MANIFEST_INVALID, or MANIFEST_PATH_INVALID for an unsafe path.
Manifest ParseManifest(std::string_view bytes);

}  // namespace dl::release
