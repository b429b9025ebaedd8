// engine_update_bench.exe: an update of a large install in which about 1 % of the
// bytes changed, whole process under Wine.
//
//   engine_update_bench.exe setup <source-folder> <install-folder> <list-file>
//       publishes release 1 (16 files of 64 MiB in 1 MiB chunks) and installs it
//       through the engine, then publishes release 2, in which 10 of the 1,024
//       chunks (spread over 10 files) have new content. Writes the source locations
//       of those 10 new chunks, one per line, to <list-file>.
//   engine_update_bench.exe update <source-folder> <install-folder>
//       one Check and Update to release 2; prints the chunk bytes fetched against
//       the bytes of the changed chunks, and the wall time.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "crypto/sha256.h"
#include "crypto/trusted_key.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "sources/folder_source.h"
#include "support/release_builder.h"
#include "text/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 16;
constexpr std::size_t kFileBytes = 64 * 1048576;
constexpr std::int64_t kChunkBytes = 1048576;
constexpr int kChangedChunks = 10;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Counts the bytes of the chunks fetched through it.
class CountingSource : public dl::sources::ReleaseSource {
 public:
  explicit CountingSource(std::wstring root) : folder_(std::move(root)) {}

  std::string Fetch(const std::wstring& relativePath, std::uint64_t maxBytes,
                    const dl::sources::CancelToken& cancel) override {
    std::string bytes = folder_.Fetch(relativePath, maxBytes, cancel);
    if (relativePath.starts_with(L"chunks/")) chunkBytes_ += bytes.size();
    return bytes;
  }

  std::uint64_t ChunkBytes() const { return chunkBytes_.load(); }

 private:
  dl::sources::FolderSource folder_;
  std::atomic<std::uint64_t> chunkBytes_{0};
};

dl::trust::ReleaseTrust ReadTrust(const std::wstring& source) {
  const std::string pem = dl::fs::ReadFile(source + L"\\key.pem");
  return dl::trust::ReleaseTrust({dl::crypto::ParseTrustedKey(dl::text::Utf8ToUtf16(pem).text)},
                                 {});
}

// Check and Update to whatever the source offers; returns the chunk bytes fetched.
std::uint64_t UpdateTo(const std::wstring& source, const std::wstring& install) {
  auto counting = std::make_shared<CountingSource>(source);
  const dl::engine::UpdateEngine engine(counting, ReadTrust(source),
                                        dl::engine::EngineOptions{4, 3, 500, 268435456});
  const dl::engine::InstallTarget target{install, L"duskmere", L"live"};
  const dl::sources::CancelToken cancel;
  // Prints how long each phase took, from the progress reports.
  const auto start = Clock::now();
  auto phaseStart = start;
  std::int32_t phase = 0;
  const char* const kPhases[] = {"check", "hash", "download", "build", "apply", "finish"};
  const dl::engine::ProgressCallback progress = [&](const dl::engine::Progress& now) {
    if (now.phase == phase) return;
    std::printf("  %-8s %.3f s\n", kPhases[phase], Seconds(phaseStart));
    phase = now.phase;
    phaseStart = Clock::now();
  };
  const auto check = engine.Check(target, dl::engine::VerifyMode::Quick, progress, cancel);
  engine.Update(target, check, progress, cancel);
  std::printf("  %-8s %.3f s\n", kPhases[phase], Seconds(phaseStart));
  return counting->ChunkBytes();
}

dl::testing::ReleaseDraft Release(int sequence) {
  dl::testing::ReleaseDraft draft;
  draft.sequence = sequence;
  for (int i = 0; i < kFiles; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"paks/p%02d.pak", i);
    std::string content = dl::testing::PatternBytes(kFileBytes, static_cast<std::uint32_t>(i));
    if (sequence == 2 && i < kChangedChunks) {
      // One chunk of each of the first ten files, at a different place in each.
      const std::size_t at = static_cast<std::size_t>((i * 7 + 3) % 64) * kChunkBytes;
      content.replace(at, kChunkBytes,
                      dl::testing::PatternBytes(kChunkBytes, static_cast<std::uint32_t>(1000 + i)));
    }
    draft.files.push_back({name, std::move(content)});
  }
  return draft;
}

int Setup(const std::wstring& source, const std::wstring& install, const std::wstring& list) {
  const dl::testing::ReleaseBuilder builder(source, dl::testing::FixedSizeChunker(kChunkBytes));
  builder.WriteDocument(L"key.pem", dl::text::Utf16ToUtf8(builder.Signer().PublicKeyPem()));
  const auto first = builder.Publish(Release(1));
  const auto start = Clock::now();
  const std::uint64_t fetched = UpdateTo(source, install);
  std::printf("setup: first install of %d MiB (%llu chunk bytes fetched) in %.3f s\n",
              static_cast<int>(kFiles * kFileBytes / 1048576),
              static_cast<unsigned long long>(fetched), Seconds(start));

  const auto second = builder.Publish(Release(2));
  std::set<std::wstring> before;
  for (const auto& file : first.manifest.files) {
    for (const auto& chunk : file.chunks) before.insert(chunk.sha256);
  }
  std::string lines;
  for (const auto& file : second.manifest.files) {
    for (const auto& chunk : file.chunks) {
      if (!before.contains(chunk.sha256)) {
        lines += dl::text::Utf16ToUtf8(dl::release::ChunkPath(chunk.sha256)) + "\n";
      }
    }
  }
  dl::fs::WriteFile(list, lines);
  return 0;
}

// The reference: CNG's SHA-256 of the bytes the update had to rebuild (the files
// with a changed chunk, as installed now), one file after the other, once.
double HashRebuiltFilesOnce(const std::wstring& install) {
  const dl::sources::CancelToken cancel;
  const auto start = Clock::now();
  for (int i = 0; i < kChangedChunks; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\paks\\p%02d.pak", i);
    dl::crypto::Sha256FileHex(install + name, nullptr, cancel);
  }
  return Seconds(start);
}

int Update(const std::wstring& source, const std::wstring& install) {
  const auto start = Clock::now();
  const std::uint64_t fetched = UpdateTo(source, install);
  const double seconds = Seconds(start);
  const double reference = HashRebuiltFilesOnce(install);
  std::printf(
      "reference: SHA-256 of the %d MiB rebuilt, once: %.3f s; update / reference %.2f "
      "(goal: at most 2.0)\n",
      static_cast<int>(kChangedChunks * kFileBytes / 1048576), reference, seconds / reference);
  const std::uint64_t changed = kChangedChunks * static_cast<std::uint64_t>(kChunkBytes);
  std::printf(
      "update: %llu chunk bytes fetched, changed chunks hold %llu (%.2f %% of %d MiB): %s; "
      "%.3f s\n",
      static_cast<unsigned long long>(fetched), static_cast<unsigned long long>(changed),
      100.0 * changed / (kFiles * kFileBytes), static_cast<int>(kFiles * kFileBytes / 1048576),
      fetched == changed ? "equal" : "DIFFERENT", seconds);
  return fetched == changed ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"setup" && argc == 5) return Setup(argv[2], argv[3], argv[4]);
    if (mode == L"update" && argc == 4) return Update(argv[2], argv[3]);
    std::fprintf(stderr, "usage: see the comment at the top of engine_update_bench.cpp\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
