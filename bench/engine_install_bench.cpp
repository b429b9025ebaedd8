// engine_install_bench.exe: a first install through the update engine, whole process
// under Wine (run by bench/engine_install.sh, which sets curl, cp and sha256sum
// beside it on the same release in the same run).
//
//   engine_install_bench.exe large <source-folder> <mebibytes> <files> [<average KiB>]
//       publishes a release of <files> files of random bytes, <mebibytes> in all,
//       cut by the publishing tool's chunker (its default average, or the one given).
//   engine_install_bench.exe small <source-folder> <files>
//       publishes a release of <files> files of 1 to 4 KiB, 100 to a folder.
//   engine_install_bench.exe install <source> <key-folder> <install-folder>
//       one Check and Update from <source> (a folder or an http URL) into an empty
//       install folder, trusting <key-folder>\key.pem; prints the time of each
//       phase and the whole.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "crypto/trusted_key.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "sources/release_source.h"
#include "support/release_builder.h"
#include "text/encoding.h"
#include "tools/publish/chunker.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

dl::testing::Chunker PublisherChunker(std::size_t averageBytes) {
  dl::publish::ChunkerOptions options = dl::publish::kDefaultChunkerOptions;
  if (averageBytes != 0) {
    options = {averageBytes / 4, averageBytes, averageBytes * 4};
  }
  return [options](std::string_view content) {
    std::vector<std::int64_t> sizes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
    for (const std::size_t length :
         dl::publish::ChunkLengths(std::span(data, content.size()), options)) {
      sizes.push_back(static_cast<std::int64_t>(length));
    }
    return sizes;
  };
}

void Publish(const std::wstring& source, const dl::testing::ReleaseDraft& draft,
             dl::testing::Chunker chunker) {
  const dl::testing::ReleaseBuilder builder(source, std::move(chunker));
  builder.WriteDocument(L"key.pem", dl::text::Utf16ToUtf8(builder.Signer().PublicKeyPem()));
  const auto published = builder.Publish(draft);
  std::size_t chunks = 0;
  std::int64_t bytes = 0;
  for (const auto& file : published.manifest.files) {
    chunks += file.chunks.size();
    bytes += file.size;
  }
  std::printf("published %zu files, %lld bytes, %zu chunks (%.1f KiB on average)\n",
              published.manifest.files.size(), static_cast<long long>(bytes), chunks,
              chunks ? bytes / 1024.0 / static_cast<double>(chunks) : 0.0);
}

int Large(const std::wstring& source, std::int64_t mebibytes, int files, std::size_t average) {
  dl::testing::ReleaseDraft draft;
  const std::size_t each = static_cast<std::size_t>(mebibytes * 1048576 / files);
  for (int i = 0; i < files; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"paks/p%03d.pak", i);
    draft.files.push_back({name, dl::testing::PatternBytes(each, static_cast<std::uint32_t>(i))});
  }
  Publish(source, draft, PublisherChunker(average));
  return 0;
}

int Small(const std::wstring& source, int files) {
  dl::testing::ReleaseDraft draft;
  for (int i = 0; i < files; ++i) {
    wchar_t name[40];
    std::swprintf(name, 40, L"data/d%04d/f%06d.bin", i / 100, i);
    draft.files.push_back(
        {name, dl::testing::PatternBytes(1024 + static_cast<std::size_t>(i % 3072),
                                         static_cast<std::uint32_t>(i))});
  }
  Publish(source, draft, PublisherChunker(0));
  return 0;
}

int Install(const std::wstring& source, const std::wstring& keyFolder,
            const std::wstring& install) {
  const std::string pem = dl::fs::ReadFile(keyFolder + L"\\key.pem");
  dl::trust::ReleaseTrust trust({dl::crypto::ParseTrustedKey(dl::text::Utf8ToUtf16(pem).text)}, {});
  const dl::engine::UpdateEngine engine(dl::sources::CreateReleaseSource(source, false),
                                        std::move(trust),
                                        dl::engine::EngineOptions{4, 3, 500, 268435456});
  const dl::engine::InstallTarget target{install, L"duskmere", L"live"};
  const dl::sources::CancelToken cancel;
  const auto start = Clock::now();
  auto phaseStart = start;
  std::int32_t phase = 0;
  std::int64_t total = 0;
  const char* const kPhases[] = {"check", "hash", "download", "build", "apply", "finish"};
  const dl::engine::ProgressCallback progress = [&](const dl::engine::Progress& now) {
    if (now.phase == dl::engine::kPhaseBuilding) total = now.total;
    if (now.phase == phase) return;
    std::printf("  %-8s %.3f s\n", kPhases[phase], Seconds(phaseStart));
    phase = now.phase;
    phaseStart = Clock::now();
  };
  const auto check = engine.Check(target, dl::engine::VerifyMode::Quick, progress, cancel);
  engine.Update(target, check, progress, cancel);
  std::printf("  %-8s %.3f s\n", kPhases[phase], Seconds(phaseStart));
  const double seconds = Seconds(start);
  std::printf("install: %zu files, %lld bytes in %.3f s (%.1f MB/s, %.3f ms a file)\n",
              check.filesToBuild.size(), static_cast<long long>(total), seconds,
              total / seconds / 1e6,
              seconds * 1000.0 / static_cast<double>(check.filesToBuild.size()));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"large" && (argc == 5 || argc == 6)) {
      return Large(
          argv[2], std::wcstoll(argv[3], nullptr, 10),
          static_cast<int>(std::wcstol(argv[4], nullptr, 10)),
          argc == 6 ? static_cast<std::size_t>(std::wcstoll(argv[5], nullptr, 10)) * 1024 : 0);
    }
    if (mode == L"small" && argc == 4) {
      return Small(argv[2], static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
    }
    if (mode == L"install" && argc == 5) return Install(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: see the comment at the top of engine_install_bench.cpp\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
