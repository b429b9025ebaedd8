// Wine-side figures for HttpSource: fetches the chunks COUNT times 1 MiB from a
// local server on THREADS threads at once, the way the update engine downloads
// chunks, and prints the throughput. Compared with winhttp_floor, which makes the
// same requests through bare WinHTTP, synchronous and asynchronous
// (tools/bench-download.sh runs both).
//
//   download_timing BASE_URL COUNT THREADS
//   (fetches BASE_URL + "chunks/NNNN.chunk" for NNNN = 0000 .. COUNT-1)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "sources/http_source.h"

namespace {

std::wstring ChunkPath(int index) {
  wchar_t name[32];
  std::swprintf(name, 32, L"chunks/%04d.chunk", index);
  return name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: download_timing BASE_URL COUNT THREADS\n");
    return 2;
  }
  const int count = std::wcstol(argv[2], nullptr, 10);
  const int threads = std::wcstol(argv[3], nullptr, 10);
  dl::sources::HttpSource source(argv[1]);
  const dl::sources::CancelToken cancel;
  std::atomic<int> next{0};
  std::atomic<long long> bytes{0};
  std::atomic<int> failures{0};

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::string buffer;  // kept from chunk to chunk, as the engine's workers do
      for (int i = next++; i < count; i = next++) {
        try {
          source.FetchInto(ChunkPath(i), 1048576, cancel, buffer);
          bytes += static_cast<long long>(buffer.size());
        } catch (const std::exception& error) {
          if (failures++ == 0) std::fprintf(stderr, "%s\n", error.what());
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("HttpSource threads=%d bytes=%lld seconds=%.3f MB/s=%.1f failures=%d\n", threads,
              bytes.load(), took.count(), bytes.load() / took.count() / 1e6, failures.load());
  return failures.load() == 0 ? 0 : 1;
}
