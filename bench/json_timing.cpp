// Wine-side figures for the JSON reader: the Windows build keeps UTF-16 in 2-byte
// wchar_t (short member names and numbers fit the string's inline buffer), so the
// host figures of json_bench overstate the reader's cost in the launcher. Times the
// same parsers on the same manifest and prints the best of several runs.
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/json_documents.h"
#include "json/reader.h"

namespace {

constexpr int kRuns = 7;

template <typename ParseOnce>
double BestMilliseconds(ParseOnce parseOnce) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    parseOnce();  // parses and destroys the tree, as the launcher pays for both
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string& doc = dl::bench::Manifest();
  const double dl = BestMilliseconds([&] {
    const dl::json::Document value = dl::json::Parse(doc, {8, false, false});
    if (value.root().type() != dl::json::ValueType::Object) std::abort();
  });
  const double rapid = BestMilliseconds([&] {
    rapidjson::Document value;
    value.Parse(doc.data(), doc.size());
    if (value.HasParseError()) std::abort();
  });
  const double nlohmann = BestMilliseconds([&] {
    const nlohmann::json value = nlohmann::json::parse(doc);
    if (!value.is_object()) std::abort();
  });
  const auto rate = [&](double ms) { return static_cast<double>(doc.size()) / ms / 1e3; };
  std::printf("manifest: %.1f MiB, best of %d runs\n", doc.size() / 1048576.0, kRuns);
  std::printf("dl::json::Parse        %7.0f ms %7.0f MB/s\n", dl, rate(dl));
  std::printf("RapidJSON DOM          %7.0f ms %7.0f MB/s\n", rapid, rate(rapid));
  std::printf("nlohmann::json::parse  %7.0f ms %7.0f MB/s\n", nlohmann, rate(nlohmann));
  std::printf("dl / RapidJSON %.2f, dl / nlohmann %.2f\n", rapid / dl, nlohmann / dl);
  return 0;
}
