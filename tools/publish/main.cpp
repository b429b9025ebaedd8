// quillfen-publish: makes keys, publishes signed releases and news into a
// release-source folder, checks and prunes a source, and (Windows build) installs
// from one with the launcher's own update engine. Prints one line per error and
// exits non-zero. The same source builds for Windows and natively for Linux.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/wipe.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "text/encoding.h"
#include "text/time.h"
#include "tools/publish/arguments.h"
#include "trust/release_trust.h"
#ifdef _WIN32
#include "tools/publish/install.h"
#endif
#include "tools/publish/launcher_release.h"
#include "tools/publish/news.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/progress.h"
#include "tools/publish/prune.h"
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
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Progress goes to standard error, so standard output keeps the results alone.
bool ErrorIsTerminal() {
#ifdef _WIN32
  return ::GetFileType(::GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
#else
  return ::isatty(2) == 1;
#endif
}

// Writes one location a line ('/' form), replacing the file atomically.
void WriteLocationList(const std::wstring& path, const std::vector<std::wstring>& locations) {
  std::string text;
  for (const std::wstring& location : locations) text += Utf8(location) + "\n";
  fs::WriteFileAtomic(path, text);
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
  if (line.Has(L"expires-at")) {
    const std::optional<std::int64_t> at = trust::ParseUtcSeconds(line.Value(L"expires-at"));
    if (!at) throw UsageError("--expires-at must be a time such as 2030-01-31T00:00:00Z");
    request.expiresUtc = *at;
  } else {
    const std::int64_t days = RequireNumber(line, L"expires-in", 1, 36500);
    request.expiresUtc = NowUtc() + days * 86400;
  }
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
  if (line.Has(L"threads")) {
    request.threads = static_cast<unsigned>(RequireNumber(line, L"threads", 1, 64));
  }
  const SigningKey key = SigningKey::ReadPrivateKeyFile(line.Value(L"key"));
  ProgressLine progress(stderr, ErrorIsTerminal());
  request.progress = &progress;

  const PublishSummary summary = PublishRelease(request, key);
  if (line.Has(L"added-list")) WriteLocationList(line.Value(L"added-list"), summary.added);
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
  std::optional<std::int64_t> kept;
  if (line.Has(L"sequence")) kept = RequireNumber(line, L"sequence", 1, INT64_MAX);
  ProgressLine progress(stderr, ErrorIsTerminal());
  const SourceReport report = CheckSource(source, product, channel, key, NowUtc(), &progress, kept);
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

int Prune(const CommandLine& line) {
  PruneRequest request;
  request.sourceFolder = line.Value(L"source");
  request.keep = RequireNumber(line, L"keep", 1, 1000000);
  request.dryRun = line.Flag(L"dry-run");
  ProgressLine progress(stderr, ErrorIsTerminal());
  request.progress = &progress;
  const PruneReport report = PruneSource(request);
  for (const std::string& warning : report.warnings) Print("warning: " + warning);
  for (const std::string& kept : report.kept) Print("  kept " + kept);
  if (line.Has(L"removed-list")) WriteLocationList(line.Value(L"removed-list"), report.removed);
  Print(std::string(request.dryRun ? "prune (dry run): would remove " : "prune: removed ") +
        std::to_string(report.chunks) + " chunks, " + std::to_string(report.manifests) +
        " manifests and " + std::to_string(report.history) + " kept pointers (" +
        SizeText(report.bytes) + ")");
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
  if (command == L"prune") return Prune(line);
#ifdef _WIN32
  InstallRequest install;
  install.source = line.Value(L"source");
  install.product = RequireId(line, L"product");
  install.channel = RequireId(line, L"channel");
  install.publicKeyFile = line.Value(L"key");
  install.installFolder = line.Value(L"into");
  install.fullVerify = line.Flag(L"full");
  RunInstall(install);
  return 0;
#else
  throw PublishError("install runs the launcher's update engine: use the Windows build");
#endif
}

}  // namespace
}  // namespace dl::publish

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments(argv + 1, argv + argc);
#else
int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    const dl::text::DecodeResult argument = dl::text::Utf8ToUtf16(argv[i]);
    if (!argument.ok) {
      std::fprintf(stderr, "quillfen-publish: argument %d is not UTF-8\n", i);
      return dl::publish::kExitUsage;
    }
    arguments.push_back(argument.text);
  }
#endif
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
