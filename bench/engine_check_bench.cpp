// engine_check_bench.exe: whole-process timing of the update engine under Wine.
//
//   engine_check_bench.exe setup <source-folder> <install-folder> <files> [<bytes each>]
//       publishes a release of <files> small files (or of large files of the given
//       size) and lays it out as installed (files, stored manifest, state.json),
//       without going through Update.
//   engine_check_bench.exe check <source-folder> <install-folder>
//       one Quick Check of the untouched install.
//   engine_check_bench.exe split <source-folder> <install-folder>
//       the parts of a Check that do not look at the files, each timed alone.
//   engine_check_bench.exe floor <install-folder> <files>
//       GetFileAttributesExW on the same paths: the least a metadata pass can cost.
//   engine_check_bench.exe full <source-folder> <install-folder>
//       one Full Check (every file hashed).
//   engine_check_bench.exe cng <mebibytes>
//       CNG's SHA-256 over that much data in memory: the floor of a Full Check.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "crypto/sha256.h"
#include "crypto/sha256_stream.h"
#include "engine/install_store.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "release/release_paths.h"
#include "sources/folder_source.h"
#include "support/release_builder.h"
#include "text/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::wstring FilePath(int i) {
  wchar_t name[32];
  std::swprintf(name, 32, L"d%03d/f%06d.bin", i / 1000, i);
  return name;
}

std::wstring LargeFilePath(int i) {
  wchar_t name[32];
  std::swprintf(name, 32, L"paks/p%03d.pak", i);
  return name;
}

std::string Content(int i) {
  return dl::testing::PatternBytes(64 + i % 64, static_cast<std::uint32_t>(i));
}

dl::engine::UpdateEngine MakeEngine(const std::wstring& source) {
  const std::string pem = dl::fs::ReadFile(source + L"\\key.pem");
  dl::trust::ReleaseTrust trust({dl::crypto::ParseTrustedKey(dl::text::Utf8ToUtf16(pem).text)}, {});
  return dl::engine::UpdateEngine(std::make_shared<dl::sources::FolderSource>(source),
                                  std::move(trust),
                                  dl::engine::EngineOptions{4, 3, 500, 268435456});
}

// The release's files: <count> small files, or, with bytesPerFile, <count> large files
// of that size in chunks of 16 MiB (the largest a release allows).
int Setup(const std::wstring& source, const std::wstring& install, int count,
          std::int64_t bytesPerFile) {
  constexpr std::int64_t kChunkBytes = 16777216;
  dl::testing::ReleaseBuilder builder(source);
  dl::testing::ReleaseDraft draft;
  std::vector<dl::release::ManifestFile> files;
  for (int i = 0; i < count; ++i) {
    const std::wstring path = bytesPerFile > 0 ? LargeFilePath(i) : FilePath(i);
    const std::string content =
        bytesPerFile > 0 ? dl::testing::PatternBytes(static_cast<std::size_t>(bytesPerFile),
                                                     static_cast<std::uint32_t>(i))
                         : Content(i);
    dl::release::ManifestFile file{path,
                                   static_cast<std::int64_t>(content.size()),
                                   dl::text::Utf8ToUtf16(dl::crypto::Sha256Hex(content)).text,
                                   {}};
    for (std::size_t at = 0; at < content.size(); at += kChunkBytes) {
      const std::string_view piece = std::string_view(content).substr(at, kChunkBytes);
      file.chunks.push_back({dl::text::Utf8ToUtf16(dl::crypto::Sha256Hex(piece)).text,
                             static_cast<std::int64_t>(piece.size())});
    }
    files.push_back(std::move(file));
    draft.files.push_back({path, ""});
    const std::wstring target = dl::release::ResolveReleasePath(install, path);
    if (i % 1000 == 0) dl::fs::CreateDirectories(dl::fs::Parent(target));
    dl::fs::WriteFile(target, content);
  }
  const std::string manifest = dl::testing::ManifestDocument(draft, files);
  const std::wstring hash = dl::text::Utf8ToUtf16(dl::crypto::Sha256Hex(manifest)).text;
  builder.WriteDocument(dl::release::ManifestPath(hash), manifest);
  builder.WriteDocument(
      dl::release::PointerPath(draft.product, draft.channel),
      dl::testing::SignedEnvelope(builder.Signer(), builder.Key().keyId,
                                  dl::testing::PointerBody(draft, hash, manifest.size())));
  builder.WriteDocument(L"key.pem", dl::text::Utf16ToUtf8(builder.Signer().PublicKeyPem()));

  const dl::engine::InstallStore store(install);
  dl::engine::InstalledRelease release;
  release.product = draft.product;
  release.channel = draft.channel;
  release.version = L"1.0.1";
  release.sequence = 1;
  release.manifestSha256 = hash;
  for (const auto& file : dl::release::ParseManifest(manifest).files) {
    const auto info = dl::fs::GetInfo(dl::release::ResolveReleasePath(install, file.path));
    release.files.push_back(
        {file.path, static_cast<std::int64_t>(info.size), info.lastWriteUtcTicks});
  }
  dl::fs::CreateDirectories(store.ReleaseFolder());
  store.SaveManifest(hash, manifest);
  store.WriteState(release);
  std::printf("setup: %d files, manifest %zu bytes\n", count, manifest.size());
  return 0;
}

int CheckInstall(const std::wstring& source, const std::wstring& install, bool full) {
  const auto engine = MakeEngine(source);
  const dl::engine::InstallTarget target{install, L"duskmere", L"live"};
  dl::sources::CancelToken cancel;
  const auto start = Clock::now();
  const auto check = engine.Check(
      target, full ? dl::engine::VerifyMode::Full : dl::engine::VerifyMode::Quick, {}, cancel);
  const double seconds = Seconds(start);
  std::int64_t bytes = 0;
  for (const auto& file : check.manifest.files) bytes += file.size;
  std::printf("%s check: %zu files, %.1f MiB, upToDate %d, %.3f s, %.1f MB/s\n",
              full ? "full" : "quick", check.manifest.files.size(), bytes / 1048576.0,
              check.upToDate ? 1 : 0, seconds, bytes / seconds / 1e6);
  return check.upToDate || full ? 0 : 3;
}

// The parts of a Quick Check that do not depend on the files on disk, each on its
// own; the rest of a whole Check is the metadata pass and the planning.
int Split(const std::wstring& source, const std::wstring& install) {
  dl::sources::CancelToken cancel;
  dl::sources::FolderSource folder(source);
  auto start = Clock::now();
  const std::string envelope = folder.Fetch(L"duskmere/live/release.json", 65536, cancel);
  const std::string pem = dl::fs::ReadFile(source + L"\\key.pem");
  const dl::trust::ReleaseTrust trust(
      {dl::crypto::ParseTrustedKey(dl::text::Utf8ToUtf16(pem).text)}, {});
  const auto pointer = dl::trust::VerifyReleasePointer(trust, envelope);
  const double fetchPointer = Seconds(start);
  start = Clock::now();
  const std::string manifest =
      folder.Fetch(dl::release::ManifestPath(pointer.manifestSha256), 1 << 26, cancel);
  const double fetchManifest = Seconds(start);
  start = Clock::now();
  (void)dl::crypto::Sha256Hex(manifest);
  const double hashManifest = Seconds(start);
  start = Clock::now();
  const dl::engine::InstallStore store(install);
  const auto installed = store.LoadInstalled();
  const double loadState = Seconds(start);
  start = Clock::now();
  double jsonOnly = 0;
  {
    const dl::json::Document document = dl::json::Parse(manifest, {.maxDepth = 8});
    jsonOnly = Seconds(start);
  }
  start = Clock::now();
  const auto parsed = dl::release::ParseManifest(manifest);
  const double parse = Seconds(start);
  std::printf(
      "split: pointer fetch %.3f s, manifest fetch %.3f s, manifest hash %.3f s, state and "
      "installed manifest load %.3f s (a manifest parse alone %.3f s, of which reading the JSON "
      "%.3f s, %zu files)\n",
      fetchPointer, fetchManifest, hashManifest, loadState, parse, jsonOnly, parsed.files.size());
  return 0;
}

// The bare rate of CNG's SHA-256 in this runtime: one hash over <mebibytes> MiB fed in
// 1 MiB pieces from memory, no file involved.
int BareCng(int mebibytes) {
  const std::string block = dl::testing::PatternBytes(64 * 1048576, 7);
  dl::crypto::Sha256Stream hash;
  const auto start = Clock::now();
  for (int i = 0; i < mebibytes; ++i) {
    const std::size_t at = static_cast<std::size_t>(i % 64) * 1048576;
    hash.Update(std::string_view(block).substr(at, 1048576));
  }
  const std::string hex = hash.FinishHex();
  const double seconds = Seconds(start);
  std::printf("bare CNG: %d MiB in %.3f s, %.1f MB/s (%s)\n", mebibytes, seconds,
              mebibytes * 1048576.0 / seconds / 1e6, hex.substr(0, 8).c_str());
  return 0;
}

int Floor(const std::wstring& install, int count) {
  const auto start = Clock::now();
  int found = 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  for (int i = 0; i < count; ++i) {
    std::wstring path = install + L"\\" + FilePath(i);
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) ++found;
  }
  std::printf("floor: %d of %d files in %.3f s\n", found, count, Seconds(start));
  return found == count ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"setup" && (argc == 5 || argc == 6)) {
      return Setup(argv[2], argv[3], std::stoi(argv[4]), argc == 6 ? std::stoll(argv[5]) : 0);
    }
    if (mode == L"cng" && argc == 3) return BareCng(std::stoi(argv[2]));
    if (mode == L"check" && argc == 4) return CheckInstall(argv[2], argv[3], false);
    if (mode == L"split" && argc == 4) return Split(argv[2], argv[3]);
    if (mode == L"full" && argc == 4) return CheckInstall(argv[2], argv[3], true);
    if (mode == L"floor" && argc == 4) return Floor(argv[2], std::stoi(argv[3]));
    std::fprintf(stderr, "usage: see the comment at the top of engine_check_bench.cpp\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
