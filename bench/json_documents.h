// The documents of the JSON benchmarks, generated in memory: a release manifest of
// about 64 MiB (the largest document the launcher reads) and 64 MiB of mixed text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dl::bench {

constexpr int kFileCount = 200000;

inline void AppendHex64(std::uint64_t& state, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 64; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out += kHex[state >> 60];
  }
}

// Builds a valid release manifest as the publisher writes it: one file entry per
// line, each with a path, a size, a SHA-256 and one to three chunks; the manifest
// reader accepts it whole.
inline std::string MakeManifest() {
  std::string doc;
  doc.reserve(72u << 20);
  doc += "{\"format\":\"duskmere-release-manifest-v1\",\"product\":\"duskmere\",";
  doc += "\"channel\":\"live\",\"version\":\"1.4.2\",\"sequence\":42,";
  doc += "\"launch\":{\"executable\":\"Duskmere/Binaries/asset_000000.pak\",\"arguments\":[]},";
  doc += "\"files\":[\n";
  std::uint64_t state = 42;
  for (int i = 0; i < kFileCount; ++i) {
    const int chunks = 1 + i % 3;
    const std::int64_t chunkSize = 4194304 - (i % 977);
    char path[96];
    if (i == 0) {
      std::snprintf(path, sizeof path, "Duskmere/Binaries/asset_000000.pak");
    } else {
      std::snprintf(path, sizeof path, "Paks/r%02d/asset%06d.%s", i % 37, i,
                    i % 2 ? "uasset" : "pak");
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

inline const std::string& Manifest() {
  static const std::string doc = MakeManifest();
  return doc;
}

// Mostly ASCII with Latin, Greek, CJK and emoji text mixed in, as in news or paths.
inline const std::string& MixedText() {
  static const std::string text = [] {
    const std::string piece =
        "Patch notes for Duskmere Legends: caf\xC3\xA9 na\xC3\xAFve r\xC3\xB4le "
        "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD "
        "\xF0\x9F\x98\x80 \xE2\x82\xAC 12.50 - fixed the dungeon loot tables.\n";
    std::string all;
    all.reserve((64u << 20) + piece.size());
    while (all.size() < (64u << 20)) all += piece;
    return all;
  }();
  return text;
}

}  // namespace dl::bench
