// Throughput of the JSON reader on a manifest-shaped document of about 64 MiB (the
// largest document the launcher reads), side by side with nlohmann::json and
// RapidJSON's DOM parser on the same bytes; and of the strict UTF-8 decoder against
// a plain copy of the same size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/json_documents.h"
#include "json/reader.h"
#include "text/encoding.h"

namespace {

using dl::bench::Manifest;
using dl::bench::MixedText;

void BM_ParseDl(benchmark::State& state) {
  const std::string& doc = Manifest();
  for (auto _ : state) {
    dl::json::Document value = dl::json::Parse(doc, {8, false, false});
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

int main(int argc, char** argv) {
  // By default glibc gives freed memory back to the system once the free top of its
  // heap passes a threshold, and serves large blocks with fresh mappings; every page
  // the next parse touches is then a page fault (7 to 9 us each on these VMs, more
  // than the parsing itself). Which benchmark paid that depended on the ones before
  // it: after nlohmann::json's millions of small frees the heap stayed large and
  // RapidJSON, run next, never faulted, while the first benchmark faulted on every
  // iteration (RapidJSON or dl::json alone in a process, faulting: 90 to 130 MB/s).
  // Keeping freed memory in the process measures every parser alike: building and
  // destroying its tree on memory it has used before.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
