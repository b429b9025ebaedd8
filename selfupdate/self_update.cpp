/*
 * Takes a launcher update from the check to the hand-over to a swap process. CheckLauncherUpdate
 * stages a newer release, PrepareLauncherSwap verifies it and stores it as the pending swap, and
 * StartLauncherSwap starts a copy of the running program with a request built from that pending
 * swap. Preparing must therefore come before starting, or the request carries no staged file.
 * RunHeadlessSelfUpdate drives the same steps and reports through a JSON line and an exit code.
 */
#include "selfupdate/self_update.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/handle.h"
#include "core/thread_name.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "json/value.h"
#include "release/release_paths.h"
#include "selfupdate/process.h"
#include "selfupdate/rules.h"
#include "selfupdate/swap.h"
#include "settings/launcher_settings.h"
#include "sources/release_source.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::selfupdate {

namespace {

// How long the launcher may still run once the swap run was started: the swap waits
// for it, so a launcher that hangs while closing must not hold the update back.
constexpr DWORD kWatchdogMs = 8000;

// The lock guards swap: PrepareLauncherSwap writes it, SwapRequestFor and CurrentPendingSwap read
// it, and each holds the lock while doing so.
struct PendingSwapRecord {
  std::mutex lock;
  std::optional<PendingSwap> swap;
};

PendingSwapRecord& Pending() {
  // A local static is built on first use, and the language makes that safe when several threads
  // arrive at once.
  static PendingSwapRecord record;
  return record;
}

std::wstring Wide(std::string_view utf8) { return text::Utf8ToUtf16OrThrow(utf8); }

bool IsSourceUnavailable(const UpdateError& error) {
  // Codes are C strings, so their content is compared, not their addresses.
  return std::strcmp(error.Code(), sources::kSourceUnavailable) == 0;
}

// Arguments 1..n of this process's command line.
std::vector<std::wstring> OwnArguments() {
  int count = 0;
  const UniqueLocalMemory argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!argv) return {};
  const auto* args = static_cast<wchar_t**>(argv.Get());
  // The first entry is by convention the program itself and is skipped. The strings are copied
  // into the vector, so they outlive the block that argv owns.
  return count > 1 ? std::vector<std::wstring>(args + 1, args + count)
                   : std::vector<std::wstring>{};
}

// Without a thread the launcher still ends the normal way; the swap run waits for it.
void StartWatchdog() noexcept {
  // The thread captures nothing and is not joined, so it can outlast this call. TerminateProcess
  // does not wait for other threads, so a hanging one cannot stop it.
  try {
    std::thread([]() noexcept {
      NameThisThread(L"launcher swap watchdog");
      ::Sleep(kWatchdogMs);
      ::TerminateProcess(::GetCurrentProcess(), 0);
    }).detach();
  } catch (...) {
  }
}

// A swap process that cannot be started (no swap folder, no copy, no process) is
// tried once more at the next start and then no more for the same launcher release:
// the record beside the staged file counts the failed starts by the file's hash.
constexpr std::int64_t kSwapStartTries = 2;
constexpr wchar_t kStartFailureRecord[] = L"swap-start-failed.json";
// FailedSwapStarts compares this text, so changing it makes existing records count as no failures.
constexpr char kStartFailureFormat[] = "duskmere-swap-start-failed-v1";

std::wstring StartFailureRecord(const std::wstring& stagedPath) {
  return fs::Join(fs::Parent(stagedPath), kStartFailureRecord);
}

// Returns how often the swap of the staged file with this hash could not be started
// (0 without a readable record for it).
std::int64_t FailedSwapStarts(const std::wstring& stagedPath, const std::wstring& sha256) {
  try {
    const std::string bytes = fs::ReadFile(StartFailureRecord(stagedPath), 4096);
    const json::Document document = json::Parse(bytes, {.maxDepth = 2});
    const json::Value* format = json::Find(document.root(), L"format");
    const json::Value* hash = json::Find(document.root(), L"sha256");
    const json::Value* failures = json::Find(document.root(), L"failures");
    // Presence and type are tested before text() is called. A record with another hash counts as
    // 0, so a new launcher release starts with all its tries.
    if (!format || !hash || !failures || format->type() != json::ValueType::String ||
        hash->type() != json::ValueType::String ||
        format->text().ToUtf16() != Wide(kStartFailureFormat) || hash->text().ToUtf16() != sha256) {
      return 0;
    }
    return json::AsInteger(*failures).value_or(0);
  } catch (...) {
    // A missing or malformed record ends up here too and does not block the swap.
    return 0;
  }
}

void RecordFailedSwapStart(const PendingSwap& pending) noexcept {
  try {
    // The first failure for a hash writes 1, replacing a record of another hash; the second writes
    // 2, which reaches kSwapStartTries and makes PrepareLauncherSwap refuse. If writing fails, the
    // count stays as it was.
    const std::int64_t failures =
        FailedSwapStarts(pending.offer.stagedPath, pending.offer.sha256) + 1;
    fs::WriteFileAtomic(StartFailureRecord(pending.offer.stagedPath),
                        std::string("{\"format\": \"") + kStartFailureFormat +
                            "\", \"sha256\": \"" + text::Utf16ToUtf8(pending.offer.sha256) +
                            "\", \"failures\": " + std::to_string(failures) + "}\n");
  } catch (...) {
  }
}

// The swap takes a staged file only from the ".launcher-update" folder beside the
// launcher. One staged for an install folder elsewhere ("--folder") is copied there.
bool PlaceStagedBesideLauncher(SwapRequest& request) {
  // Without a matching pending swap there is no staged file to place, and the request goes on
  // unchanged.
  if (request.stagedPath.empty()) return true;
  const std::wstring beside = fs::Join(fs::Parent(request.target), L".launcher-update");
  if (text::EqualsIgnoreCase(fs::Parent(request.stagedPath), beside)) return true;
  try {
    fs::CreateDirectories(beside);
  } catch (const std::exception&) {
    return false;
  }
  const std::wstring copy = fs::Join(beside, LauncherFileName(request.stagedPath));
  // FALSE lets the copy overwrite a file left there by an earlier try.
  if (!::CopyFileW(fs::LongPath(request.stagedPath).c_str(), fs::LongPath(copy).c_str(), FALSE)) {
    return false;
  }
  // The request's hash still holds, as the copy has the same content.
  request.stagedPath = copy;
  return true;
}

// The swap runs from a copy in its own folder, so the swap process does not keep the launcher's
// file in use. A false result from here is what StartLauncherSwap counts as a failed start.
bool StartSwapProcess(const std::wstring& launcherPath) {
  SwapRequest request = SwapRequestFor(launcherPath, OwnArguments());
  const std::wstring swapFolder = fs::Join(fs::Parent(launcherPath), L".launcher-swap");
  try {
    fs::CreateDirectories(swapFolder);
    // Must come before the new copy is made, as it deletes the .exe files in this folder.
    DeleteSwapPrograms(swapFolder);
  } catch (const std::exception&) {
    return false;
  }
  if (!PlaceStagedBesideLauncher(request)) return false;
  // The tick count keeps the name apart from an earlier updater's.
  const std::wstring copy =
      fs::Join(swapFolder, L"updater-" + std::to_wstring(::GetTickCount64()) + L".exe");
  if (!::CopyFileW(fs::LongPath(RunningProgramPath()).c_str(), fs::LongPath(copy).c_str(), FALSE)) {
    return false;
  }
  if (!StartProcess(copy, BuildSwapCommandLine(request), fs::Parent(launcherPath))) {
    ::DeleteFileW(fs::LongPath(copy).c_str());
    return false;
  }
  return true;
}

void Print(const std::string& line) {
  std::printf("%s", line.c_str());
  // Flushed at once because the watchdog may end the process with TerminateProcess, which does not
  // write out buffered output.
  std::fflush(stdout);
}

// Returns 0 when there is nothing to do, 10 when a swap process was started and 1 when it could
// not be. Exceptions pass to RunHeadlessSelfUpdate, which prints the failure line.
int RunHeadlessSteps(const settings::WindowOptions& options) {
  const std::wstring launcherPath = RunningProgramPath();
  const std::wstring installFolder =
      options.folder.empty() ? fs::Parent(launcherPath) : fs::FullPath(options.folder);
  const settings::LauncherSettings settings =
      settings::LoadLauncherSettings(installFolder, settings::ProductBuiltInKeys());
  if (!settings.launcherSelfUpdate) {
    Print(HeadlessOffLine());
    return 0;
  }
  const engine::UpdateEngine engine(
      sources::CreateReleaseSource(settings.releaseSource, settings.legacyHostFallback),
      trust::ReleaseTrust(settings.releaseKeys, settings.newsKeys),
      engine::EngineOptions{4, 3, 500, 268435456});
  const LauncherUpdateOffer offer = CheckLauncherUpdate(
      engine, installFolder, launcherPath, settings.launcherProduct, settings.launcherChannel,
      LauncherBuildSequence, {}, sources::CancelToken());
  if (offer.state == LauncherUpdateState::NotOffered) {
    Print(HeadlessNotOfferedLine());
    return 0;
  }
  if (offer.state == LauncherUpdateState::UpToDate) {
    Print(HeadlessUpToDateLine(offer.sequence));
    return 0;
  }
  // Throws if the staged file is refused, so no swap process is started for it.
  PrepareLauncherSwap(launcherPath, offer);
  if (!StartLauncherSwap(launcherPath)) {
    Print(HeadlessFailedCodeLine("LAUNCHER_UPDATER_START_FAILED"));
    return 1;
  }
  // The swap waits for this process to end, so the line is printed once the swap process has
  // started.
  Print(HeadlessUpdatedLine(text::Utf16ToUtf8(offer.version), offer.sequence));
  return 10;
}

}  // namespace

SwapRequest SwapRequestFor(const std::wstring& launcherPath,
                           const std::vector<std::wstring>& arguments) {
  SwapRequest request;
  request.target = launcherPath;
  {
    // The block keeps the lock only while the two strings are copied.
    std::lock_guard guard(Pending().lock);
    const std::optional<PendingSwap>& pending = Pending().swap;
    // A pending swap for another launcher path is ignored, leaving stagedPath and sha256 empty.
    if (pending && text::EqualsIgnoreCase(pending->target, launcherPath)) {
      request.stagedPath = pending->offer.stagedPath;
      request.sha256 = pending->offer.sha256;
    }
  }
  request.waitPid = ::GetCurrentProcessId();
  request.relaunchArguments = RelaunchArgumentText(arguments);
  return request;
}

LauncherUpdateOffer CheckLauncherUpdate(
    const engine::UpdateEngine& engine, const std::wstring& installFolder,
    const std::wstring& launcherPath, const std::wstring& launcherProduct,
    const std::wstring& launcherChannel, std::int64_t ownSequence,
    const engine::ProgressCallback& progress, const sources::CancelToken& cancel) {
  const engine::InstallTarget target{fs::Join(installFolder, L".launcher-update"), launcherProduct,
                                     launcherChannel};
  engine::UpdateCheck check;
  try {
    check = engine.Check(target, engine::VerifyMode::Quick, progress, cancel);
  } catch (const UpdateError& error) {
    // An unreachable source is not treated as a failure: the caller gets a default offer, while
    // other errors pass on.
    if (IsSourceUnavailable(error)) return {};
    throw;
  }
  // Checked before the sequence, so a broken release is reported even when it is
  // not newer.
  if (!IsLauncherRelease(check.manifest, launcherPath)) {
    throw UpdateError("LAUNCHER_MANIFEST_INVALID",
                      "the launcher release must contain exactly the launcher executable");
  }
  LauncherUpdateOffer offer;
  offer.version = check.pointer.version;
  offer.sequence = check.pointer.sequence;
  offer.sha256 = check.manifest.files.front().sha256;
  // With an own sequence of 8, a release numbered 8 or lower stops here with no staged path, and 9
  // goes on.
  if (offer.sequence <= ownSequence) {
    offer.state = LauncherUpdateState::UpToDate;
    return offer;
  }
  // The update is skipped only when nothing is to be built, nothing is to be removed and the check
  // itself reports up to date, so a complete earlier staging is used again.
  if (!(check.filesToBuild.empty() && check.removals.empty() && check.upToDate)) {
    engine.Update(target, check, progress, cancel);
  }
  offer.stagedPath =
      release::ResolveReleasePath(fs::FullPath(target.folder), check.manifest.files.front().path);
  // A higher sequence may still carry the very bytes that are running. Swapping would then change
  // nothing, so equal hashes count as up to date.
  const std::string running = crypto::Sha256FileHex(launcherPath, {}, cancel);
  offer.state =
      Wide(running) == offer.sha256 ? LauncherUpdateState::UpToDate : LauncherUpdateState::Staged;
  return offer;
}

void PrepareLauncherSwap(const std::wstring& launcherPath, const LauncherUpdateOffer& offer) {
  // Tested first, so a release that has used up its tries is neither verified again nor made
  // pending.
  if (FailedSwapStarts(offer.stagedPath, offer.sha256) >= kSwapStartTries) {
    throw UpdateError("LAUNCHER_UPDATER_START_FAILED",
                      "the swap process could not be started for this launcher release; it is "
                      "not tried again");
  }
  SwapRequest request;
  request.target = launcherPath;
  request.stagedPath = offer.stagedPath;
  request.sha256 = offer.sha256;
  std::string message;
  const std::string code = VerifyStagedLauncher(request, message);
  // Two codes reach the caller unchanged; the others become LAUNCHER_SWAP_FAILED with their
  // message kept.
  if (code == "FILE_HASH_MISMATCH") throw UpdateError("FILE_HASH_MISMATCH", message);
  if (code == "LAUNCHER_SIGNATURE_INVALID") {
    throw UpdateError("LAUNCHER_SIGNATURE_INVALID", message);
  }
  if (!code.empty()) throw UpdateError("LAUNCHER_SWAP_FAILED", message);
  // Reached only after verification succeeds, so a refused file leaves an earlier pending swap in
  // place.
  std::lock_guard guard(Pending().lock);
  Pending().swap = PendingSwap{launcherPath, offer};
}

std::optional<PendingSwap> CurrentPendingSwap() {
  std::lock_guard guard(Pending().lock);
  // Returns a copy, which the caller can use without holding the lock.
  return Pending().swap;
}

bool StartLauncherSwap(const std::wstring& launcherPath) {
  if (!StartSwapProcess(launcherPath)) {
    const std::optional<PendingSwap> pending = CurrentPendingSwap();
    // A failure is counted only against a staged release meant for this launcher, since the record
    // lies beside the staged file and is tied to its hash.
    if (pending && !pending->offer.stagedPath.empty() &&
        text::EqualsIgnoreCase(pending->target, launcherPath)) {
      RecordFailedSwapStart(*pending);
    }
    return false;
  }
  // Started only after success: when the swap process could not be started the launcher carries
  // on, and the watchdog would end it after 8 seconds.
  StartWatchdog();
  return true;
}

int RunHeadlessSelfUpdate(const settings::WindowOptions& options) {
  try {
    return RunHeadlessSteps(options);
  } catch (const UpdateError& error) {
    Print(HeadlessFailedCodeLine(error.Code()));
  } catch (const std::exception& error) {
    Print(HeadlessFailedErrorLine(error.what()));
  }
  return 1;
}

}  // namespace dl::selfupdate
