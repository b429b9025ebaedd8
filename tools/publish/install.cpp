/*
 * Brings a folder up to the release a source offers, in two passes of the update engine: Check
 * finds what is missing, and Update acts on that same result. Both passes report through one
 * EngineProgressLine and watch one cancel token, which the console handler reaches through
 * g_cancel. The status line has to be finished before other text is printed or an exception
 * leaves, since on a console it stays open without a line break.
 */
#include "tools/publish/install.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/cancel.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "sources/release_source.h"
#include "text/encoding.h"
#include "tools/publish/progress.h"
#include "tools/publish/signing_key.h"

namespace dl::publish {

namespace {

// The engine options both launcher callers use.
constexpr engine::EngineOptions kEngineOptions{4, 3, 500, 268435456};
// A console line is rewritten at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// Turns engine progress into one status line. The engine reports from its
// download threads too, so drawing is serialised.
class EngineProgressLine {
 public:
  // A console is a character device, while output sent to a file or pipe is not and gets log lines
  // instead.
  EngineProgressLine()
      : console_(::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) {}

  void Report(const engine::Progress& progress) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Without the started_ test, a first report whose phase equals the initial one in last_ would
    // not count as new.
    const bool newPhase = progress.phase != last_.phase || !started_;
    // Download threads may report out of order; the figures only grow.
    if (!newPhase && progress.done < last_.done) return;
    if (console_) {
      // A new phase is drawn at once; within a phase, reports that come too soon are not drawn but
      // still reach last_.
      if (newPhase || now - drawn_ >= kRedrawInterval) {
        // The return goes back to the start of the line, and the padding to 78 columns covers the
        // rest of a longer text before it.
        std::printf("\r%-78s", Describe(progress).c_str());
        drawn_ = now;
      }
    } else if (newPhase) {
      // A log gets one line per phase: the byte phases with their final figures
      // once they end, the others as they begin.
      if (started_ && IsBytePhase(last_.phase)) std::printf("%s\n", Describe(last_).c_str());
      if (!IsBytePhase(progress.phase)) std::printf("%s\n", Describe(progress).c_str());
    }
    started_ = true;
    // Serves as the baseline for the next order check and as the final figures of a byte phase in
    // a log.
    last_ = progress;
    std::fflush(stdout);
  }

  // Clearing started_ makes a second call print nothing and lets the next report open a fresh
  // line, so one object serves both Check and Update.
  void Finish() {
    const std::lock_guard lock(mutex_);
    if (started_ && console_) std::printf("\n");
    if (started_ && !console_ && IsBytePhase(last_.phase)) {
      std::printf("%s\n", Describe(last_).c_str());
    }
    started_ = false;
    std::fflush(stdout);
  }

 private:
  static std::string Describe(const engine::Progress& p) {
    switch (p.phase) {
      case engine::kPhaseChecking:
        return "checking for the release...";
      case engine::kPhaseVerifying:
        return "verifying files: " + SizeText(p.done) + " of " + SizeText(p.total);
      case engine::kPhaseDownloading:
        return "downloading: " + SizeText(p.done) + " of " + SizeText(p.total);
      case engine::kPhaseBuilding:
        return "building files: " + SizeText(p.done) + " of " + SizeText(p.total);
      case engine::kPhaseApplying:
        return "applying " + std::to_string(p.total) + " files...";
      default:
        return "finished";
    }
  }

  static bool IsBytePhase(std::int32_t phase) {
    return phase == engine::kPhaseVerifying || phase == engine::kPhaseDownloading ||
           phase == engine::kPhaseBuilding;
  }

  const bool console_;
  std::mutex mutex_;
  bool started_ = false;
  engine::Progress last_;
  std::chrono::steady_clock::time_point drawn_{};
};

sources::CancelToken* g_cancel = nullptr;

// Windows calls this on a thread of its own. TRUE stops the default handler from ending the
// process, so the work can unwind; other events, such as closing the window, are passed on.
BOOL WINAPI OnConsoleControl(DWORD type) noexcept {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (g_cancel) g_cancel->Cancel();
  return TRUE;
}

}  // namespace

void RunInstall(const InstallRequest& request) {
  crypto::TrustedKey key = ReadPublicKeyFile(request.publicKeyFile);
  const engine::UpdateEngine updater(sources::CreateReleaseSource(request.source, false),
                                     trust::ReleaseTrust({std::move(key)}, {}), kEngineOptions);
  const engine::InstallTarget target{fs::FullPath(request.installFolder), request.product,
                                     request.channel};
  sources::CancelToken cancel;
  // Set before the handler is registered, so that an early Ctrl+C finds the token.
  g_cancel = &cancel;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  // Declared after the token and so destroyed before it: on every way out, the handler is removed
  // and the pointer cleared while the token still exists.
  struct Restore {
    ~Restore() {
      ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
      g_cancel = nullptr;
    }
  } restore;

  EngineProgressLine line;
  const auto report = [&line](const engine::Progress& p) { line.Report(p); };
  engine::UpdateCheck check;
  try {
    check = updater.Check(target,
                          request.fullVerify ? engine::VerifyMode::Full : engine::VerifyMode::Quick,
                          report, cancel);
  } catch (...) {
    line.Finish();
    throw;
  }
  const std::string release = Utf8(request.product) + "/" + Utf8(request.channel) + " version " +
                              Utf8(check.pointer.version) + " (sequence " +
                              std::to_string(check.pointer.sequence) + ")";
  if (check.upToDate) {
    line.Finish();
    std::printf("up to date: %s in %s\n", release.c_str(), Utf8(target.folder).c_str());
    return;
  }
  // Only chunks to fetch are added up; those reused from files on disk appear in the summary as a
  // count.
  std::int64_t downloadBytes = 0;
  for (const release::ChunkRef& chunk : check.downloads) downloadBytes += chunk.size;
  line.Finish();
  std::printf(
      "%s: %zu files to build, %zu to remove; fetching %zu chunks (%s), %zu chunks "
      "from files on disk\n",
      release.c_str(), check.filesToBuild.size(), check.removals.size(), check.downloads.size(),
      SizeText(downloadBytes).c_str(), check.reuse.size());
  try {
    updater.Update(target, check, report, cancel);
  } catch (...) {
    line.Finish();
    throw;
  }
  line.Finish();
  std::printf("installed %s into %s\n", release.c_str(), Utf8(target.folder).c_str());
}

}  // namespace dl::publish
