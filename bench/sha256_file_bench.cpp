// sha256_file_bench.exe <file>: times crypto::Sha256FileHex over one file and
// prints "<bytes> <seconds> <MB/s> <hash>" on one line (MB = 10^6 bytes).
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "core/cancel.h"
#include "crypto/sha256.h"

// Hashes the named file between two performance counter readings and takes the byte count from the
// hash's own progress callback, adding up what each call passes; the exit code is 0 on success, 1
// after an exception and 2 for a wrong argument count.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sha256_file_bench <file>\n");
    return 2;
  }
  try {
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    std::uint64_t total = 0;
    const dl::sources::CancelToken cancel;
    ::QueryPerformanceCounter(&start);
    const std::string hex = dl::crypto::Sha256FileHex(
        argv[1], [&](std::uint64_t bytes) { total += bytes; }, cancel);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    // 500,000,000 bytes in 2 seconds print as 250.0 MB/s.
    std::printf("%llu %.3f %.1f %s\n", static_cast<unsigned long long>(total), seconds,
                total / seconds / 1e6, hex.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sha256_file_bench: %s\n", error.what());
    return 1;
  }
}
