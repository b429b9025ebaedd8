// A release manifest as a publisher writes it, for the benchmarks: 200,000 file
// entries (about 64 MiB), one per line, each with a path, a size, a SHA-256 and one
// to three chunks. The document is valid, so the manifest reader accepts it whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dl::bench {

inline constexpr int kManifestFileCount = 200000;

inline void AppendHex64(std::uint64_t& state, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 64; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out += kHex[state >> 60];
  }
}

inline std::string MakeManifest() {
  std::string doc;
  doc.reserve(72u << 20);
  doc += "{\"format\":\"duskmere-release-manifest-v1\",\"product\":\"duskmere\",";
  doc += "\"channel\":\"live\",\"version\":\"1.4.2\",\"sequence\":42,";
  doc += "\"launch\":{\"executable\":\"Duskmere/Binaries/asset_000000.pak\",\"arguments\":[]},";
  doc += "\"files\":[\n";
  std::uint64_t state = 42;
  for (int i = 0; i < kManifestFileCount; ++i) {
    const int chunks = 1 + i % 3;
    const std::int64_t chunkSize = 4194304 - (i % 977);
    char path[96];
    if (i == 0) {
      std::snprintf(path, sizeof path, "Duskmere/Binaries/asset_000000.pak");
    } else {
      std::snprintf(path, sizeof path, "Duskmere/Content/Paks/region_%02d/asset_%06d.%s", i % 37,
                    i, i % 2 ? "uasset" : "pak");
    }
    doc += i ? ",\n{\"path\":\"" : "{\"path\":\"";
    doc += path;
    doc += "\",\"size\":";
    doc += std::to_string(chunkSize * chunks);
    doc += ",\"sha256\":\"";
    AppendHex64(state, doc);
    doc += "\",\"chunks\":[";
    for (int c = 0; c < chunks; ++c) {
      doc += c ? ",{\"sha256\":\"" : "{\"sha256\":\"";
      AppendHex64(state, doc);
      doc += "\",\"size\":";
      doc += std::to_string(chunkSize);
      doc += "}";
    }
    doc += "]}";
  }
  doc += "\n]}\n";
  return doc;
}

}  // namespace dl::bench
