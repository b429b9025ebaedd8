// Throughput of the JSON reader on a manifest-shaped document of about 64 MiB (the
// largest document the launcher reads), side by side with nlohmann::json and
// RapidJSON's DOM parser on the same bytes; and of the strict UTF-8 decoder against
// a plain copy of the same size.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "json/reader.h"
#include "text/encoding.h"

namespace {

constexpr int kFileCount = 200000;

void AppendHex64(std::uint64_t& state, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 64; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out += kHex[state >> 60];
  }
}

// Builds a release manifest as the publisher writes it: one file entry per line,
// each with a path, a size, a SHA-256 and one to three chunks.
std::string MakeManifest() {
  std::string doc;
  doc.reserve(72u << 20);
  doc += "{\"format\":\"duskmere-release-manifest-v1\",\"product\":\"duskmere\",";
  doc += "\"version\":\"1.4.2\",\"files\":[\n";
  std::uint64_t state = 42;
  for (int i = 0; i < kFileCount; ++i) {
    const int chunks = 1 + i % 3;
    const std::int64_t chunkSize = 4194304 - (i % 977);
    char path[96];
    std::snprintf(path, sizeof path, "Duskmere/Content/Paks/region_%02d/asset_%06d.%s", i % 37, i,
                  i % 2 ? "uasset" : "pak");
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

const std::string& Manifest() {
  static const std::string doc = MakeManifest();
  return doc;
}

// Mostly ASCII with Latin, Greek, CJK and emoji text mixed in, as in news or paths.
const std::string& MixedText() {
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

void BM_ParseDl(benchmark::State& state) {
  const std::string& doc = Manifest();
  for (auto _ : state) {
    dl::json::Value value = dl::json::Parse(doc, {8, false, false});
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& doc = Manifest();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ParseRapidJson(benchmark::State& state) {
  const std::string& doc = Manifest();
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse(doc.data(), doc.size());
    if (value.HasParseError()) state.SkipWithError("RapidJSON refused the document");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    dl::text::DecodeResult result = dl::text::Utf8ToUtf16(text);
    if (!result.ok) state.SkipWithError("decoder refused the text");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& text = MixedText();
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ParseDl)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ParseRapidJson)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
