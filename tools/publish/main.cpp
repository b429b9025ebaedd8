// quillfen-publish.exe: makes keys, publishes signed releases and news into a
// release-source folder, checks a source, and installs from one with the
// launcher's own update engine. Prints one line per error and exits non-zero.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/wipe.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "text/encoding.h"
#include "text/time.h"
#include "tools/publish/arguments.h"
#include "tools/publish/install.h"
#include "tools/publish/launcher_release.h"
#include "tools/publish/news.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"
#include "tools/publish/source_check.h"

namespace dl::publish {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

std::int64_t NowUtc() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

int Keygen(const CommandLine& line) {
  const std::wstring& name = line.Value(L"out");
  const std::wstring privatePath = name + L".private.pem";
  const std::wstring publicPath = name + L".public.pem";
  for (const std::wstring& path : {privatePath, publicPath}) {
    if (fs::GetInfo(path).exists) {
      throw PublishError("'" + Utf8(path) + "' already exists; keys are never overwritten");
    }
  }
  const SigningKey key = SigningKey::Generate();
  std::string privatePem = key.PrivateKeyPem();
  try {
    WriteNewKeyFile(privatePath, privatePem, /*privateKey=*/true);
    Wipe(privatePem);
    WriteNewKeyFile(publicPath, key.PublicKeyPem(), /*privateKey=*/false);
  } catch (...) {
    Wipe(privatePem);
    throw;
  }
  Print("private key: " + Utf8(privatePath) + " (keep it secret)");
  Print("public key:  " + Utf8(publicPath));
  Print("keyId: " + Utf8(key.PublicKey().keyId));
  return 0;
}

int Release(const CommandLine& line) {
  ReleaseRequest request;
  request.product = RequireId(line, L"product");
  request.channel = RequireId(line, L"channel");
  request.version = line.Value(L"version");
  request.sequence = RequireNumber(line, L"sequence", 1, INT64_MAX);
  const std::int64_t days = RequireNumber(line, L"expires-in", 1, 36500);
  request.expiresUtc = NowUtc() + days * 86400;
  request.launchExecutable = line.Value(L"launch");
  request.launchArguments = line.Values(L"arg");
  request.fromFolder = line.Value(L"from");
  request.sourceFolder = line.Value(L"to");
  if (line.Has(L"average-chunk")) {
    const std::int64_t average = RequireNumber(line, L"average-chunk", 16, 2048);
    if ((average & (average - 1)) != 0) {
      throw UsageError("--average-chunk must be a power of two from 16 to 2048");
    }
    const std::size_t bytes = static_cast<std::size_t>(average) * 1024;
    request.chunker = {bytes / 4, bytes, bytes * 4};
  }
  const SigningKey key = SigningKey::ReadPrivateKeyFile(line.Value(L"key"));

  const PublishSummary summary = PublishRelease(request, key);
  Print("published " + Utf8(request.product) + "/" + Utf8(request.channel) + " version " +
        Utf8(request.version) + " (sequence " + std::to_string(request.sequence) + ")");
  Print("  " + std::to_string(summary.files) + " files, " + SizeText(summary.releaseBytes) +
        " in " + std::to_string(summary.chunks) + " chunks; " + std::to_string(summary.newChunks) +
        " new chunks written (" + SizeText(summary.newChunkBytes) + ")");
  Print("  manifest " + Utf8(summary.manifestSha256) + " (" + SizeText(summary.manifestBytes) +
        ")");
  Print("  expires " + Utf8(text::FormatUtc(summary.expiresUtc)) + ", signed by " +
        Utf8(key.PublicKey().keyId));
  if (IsMeantAsLauncherRelease(request.product, request.launchExecutable)) {
    Print("  launcher build sequence " + std::to_string(request.sequence) +
          ": launchers built with a lower sequence take it");
  }
  return 0;
}

int News(const CommandLine& line) {
  const std::wstring product = RequireId(line, L"product");
  const std::wstring channel = RequireId(line, L"channel");
  const SigningKey key = SigningKey::ReadPrivateKeyFile(line.Value(L"key"));
  const std::wstring& from = line.Value(L"from");
  std::string body;
  try {
    body = fs::ReadFile(from, 1 << 20);
  } catch (const fs::IoError& error) {
    throw PublishError(std::string("cannot read the news file: ") + error.what());
  }
  const std::string envelope = SignNews(key, product, channel, body);
  const std::wstring location = release::NewsPath(product, channel);
  fs::WriteFileAtomic(SourceLocation(line.Value(L"to"), location), envelope);
  Print("signed news for " + Utf8(product) + "/" + Utf8(channel) + " into " + Utf8(location));
  return 0;
}

int Verify(const CommandLine& line) {
  const std::wstring product = RequireId(line, L"product");
  const std::wstring channel = RequireId(line, L"channel");
  const crypto::TrustedKey key = ReadPublicKeyFile(line.Value(L"key"));
  const std::wstring& source = line.Value(L"source");
  if (!fs::IsDirectory(source)) {
    throw PublishError("the release source '" + Utf8(source) + "' is not a folder");
  }
  const SourceReport report = CheckSource(source, product, channel, key, NowUtc());
  for (const std::string& problem : report.problems) Print(problem);
  if (!report.problems.empty()) {
    Print("verify: " + std::to_string(report.problems.size()) + " problem" +
          (report.problems.size() == 1 ? "" : "s") + " in " + Utf8(product) + "/" + Utf8(channel));
    return kExitFailed;
  }
  Print("verify: OK " + Utf8(product) + "/" + Utf8(channel) + " version " + Utf8(report.version) +
        " (sequence " + std::to_string(report.sequence) + "), " + std::to_string(report.files) +
        " files, " + std::to_string(report.chunks) + " chunks, " + SizeText(report.bytes) +
        ", expires " + Utf8(text::FormatUtc(report.expiresUtc)));
  return 0;
}

int Run(const std::vector<std::wstring>& arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  const std::wstring& command = line.Command();
  if (command == L"help") {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command == L"keygen") return Keygen(line);
  if (command == L"release") return Release(line);
  if (command == L"news") return News(line);
  if (command == L"verify") return Verify(line);
  InstallRequest install;
  install.source = line.Value(L"source");
  install.product = RequireId(line, L"product");
  install.channel = RequireId(line, L"channel");
  install.publicKeyFile = line.Value(L"key");
  install.installFolder = line.Value(L"into");
  install.fullVerify = line.Flag(L"full");
  RunInstall(install);
  return 0;
}

}  // namespace
}  // namespace dl::publish

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  try {
    return dl::publish::Run(arguments);
  } catch (const dl::publish::UsageError& error) {
    std::fprintf(stderr, "quillfen-publish: %s\n", error.what());
    return dl::publish::kExitUsage;
  } catch (const dl::Cancelled&) {
    std::fprintf(stderr, "quillfen-publish: cancelled\n");
    return dl::publish::kExitFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillfen-publish: error: %s\n", error.what());
    return dl::publish::kExitFailed;
  }
}
