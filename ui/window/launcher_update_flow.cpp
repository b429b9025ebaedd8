// The update side of the launcher window: StartUpdate, the update task on its own
// thread (the launcher's own update on the first check, then the game's check and
// update), its throttled progress reports, the update event and start-swap handlers
// on the window thread, and the taskbar button's progress.
#include <windows.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "core/errors.h"
#include "core/thread_name.h"
#include "engine/install_store.h"
#include "selfupdate/self_update.h"
#include "selfupdate/swap.h"
#include "text/encoding.h"
#include "ui/rules/update_texts.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

constexpr DWORD kModulePathBuffer = 1040;

// Everything the update task needs, copied on the window thread.
struct UpdateTaskInput {
  std::shared_ptr<const engine::UpdateEngine> engine;
  engine::InstallTarget target;
  engine::VerifyMode mode = engine::VerifyMode::Quick;
  sources::CancelToken cancel;
  HWND window = nullptr;
  bool selfUpdateAllowed = false;
  std::wstring installFolder;
  std::wstring launcherProduct;
  std::wstring launcherChannel;
  // The detail line for a result that has none of its own, set when the swap of a
  // staged launcher could not be started.
  std::wstring launcherNote;
};

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the running module's path when GetModuleFileNameW accepts the buffer.
std::optional<std::wstring> ModulePath() {
  std::wstring path(kModulePathBuffer, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kModulePathBuffer);
  if (length < 1 || length >= kModulePathBuffer) return std::nullopt;
  path.resize(length);
  return path;
}

void PostEvent(HWND window, std::unique_ptr<UpdateEvent> event) {
  PostOwned(window, kMsgUpdateEvent, std::move(event));
}

std::unique_ptr<UpdateEvent> ProgressEvent(std::int32_t phase, std::int64_t done,
                                           std::int64_t total, std::wstring status = {}) {
  auto event = std::make_unique<UpdateEvent>();
  event->kind = 0;
  event->phase = phase;
  event->done = done;
  event->total = total;
  event->status = std::move(status);
  return event;
}

// Tries the launcher's own update; returns true when a new launcher was staged and
// the swap message posted (the task ends there), else the note for the detail line
// goes into note.
bool TryLauncherUpdate(const UpdateTaskInput& input, std::wstring& note) {
  std::wstring launcherPath = input.installFolder + L"\\QuillfenLauncher.exe";
  if (auto module = ModulePath()) launcherPath = *module;
  bool announced = false;  // the status line says the launcher is being updated
  try {
    const selfupdate::LauncherUpdateOffer offer = selfupdate::CheckLauncherUpdate(
        *input.engine, input.installFolder, launcherPath, input.launcherProduct,
        input.launcherChannel, selfupdate::LauncherBuildSequence, {}, input.cancel);
    if (offer.state != selfupdate::LauncherUpdateState::Staged) return false;
    PostEvent(input.window,
              ProgressEvent(kPhaseApplying, 0, 0, LauncherStagedStatus(offer.version)));
    announced = true;
    selfupdate::PrepareLauncherSwap(launcherPath, offer);
    ::PostMessageW(input.window, kMsgStartLauncherSwap, 0, 0);
    return true;
  } catch (const dl::Cancelled&) {
    note = LauncherSkippedNote(true, std::nullopt);
  } catch (const UpdateError& error) {
    note = LauncherSkippedNote(false, std::string_view(error.Code()));
  } catch (...) {
    note = LauncherSkippedNote(false, std::nullopt);
  }
  // The game check follows: the status line says so again instead of announcing a
  // launcher update that is not going to happen.
  if (announced) {
    PostEvent(input.window,
              ProgressEvent(kPhaseChecking, 0, 0,
                            UpdateStartStatus(input.mode == engine::VerifyMode::Full)));
  }
  return false;
}

std::int64_t DownloadBytes(const engine::UpdateCheck& check) {
  std::int64_t total = 0;
  for (const release::ChunkRef& chunk : check.downloads) total += chunk.size;
  return total;
}

// Returns whether files have to be built or removed. A check can also be "not up to
// date" with nothing to fetch or build: a full verification hashes every file, and
// each match only means the install's record is refreshed. That is no repair, so the
// player is told the files are intact.
bool FilesNeedWork(const engine::UpdateCheck& check) {
  return !check.filesToBuild.empty() || !check.removals.empty();
}

// Fills the installed-release fields of a result event; a release that cannot be
// read leaves them as they are.
void ReadInstalledInto(const std::wstring& gameFolder, UpdateEvent& event) {
  try {
    const auto installed = engine::LoadInstalledRelease(gameFolder);
    if (!installed) return;
    event.installed = true;
    event.versionText = VersionLabel(installed->version);
    event.usesEasyAntiCheat = UsesEasyAntiCheat(installed->manifest.launch.executable);
  } catch (...) {
  }
}

void RunUpdateTask(const UpdateTaskInput& input) {
  // The sentence for the player, not the failure code that the swap passed on.
  std::wstring note =
      input.launcherNote.empty() ? selfupdate::LauncherUpdateFailureText() : input.launcherNote;
  if (input.selfUpdateAllowed) {
    std::wstring skipped;
    if (TryLauncherUpdate(input, skipped)) return;
    if (!skipped.empty()) note = skipped;
  }
  auto throttle = std::make_shared<ProgressThrottle>(NowNs());
  auto throttleLock = std::make_shared<std::mutex>();
  const engine::ProgressCallback progress = [&input, throttle,
                                             throttleLock](const engine::Progress& report) {
    // The download threads report concurrently; the throttle and the post order
    // stay consistent under the lock.
    std::lock_guard lock(*throttleLock);
    if (!throttle->ShouldPost(report.phase, report.done, report.total, NowNs())) return;
    PostEvent(input.window, ProgressEvent(report.phase, report.done, report.total));
  };
  TaskOutcome outcome;
  outcome.fullVerify = input.mode == engine::VerifyMode::Full;
  try {
    const engine::UpdateCheck check =
        input.engine->Check(input.target, input.mode, progress, input.cancel);
    outcome.foundWork = FilesNeedWork(check);
    if (outcome.foundWork) {
      PostEvent(input.window,
                ProgressEvent(kPhaseChecking, 0, 0,
                              WorkFoundStatus(check.manifest.version, DownloadBytes(check))));
    }
    if (outcome.foundWork || !check.upToDate) {
      input.engine->Update(input.target, check, progress, input.cancel);
    }
    outcome.end = TaskEnd::kFinished;
  } catch (const dl::Cancelled&) {
    outcome.end = TaskEnd::kCancelled;
  } catch (const UpdateError& error) {
    outcome.end = TaskEnd::kUpdateError;
    outcome.code = error.Code();
  } catch (const std::exception& error) {
    outcome.end = TaskEnd::kOtherError;
    outcome.message = text::Utf8ToUtf16(error.what()).text;
  }
  const ResultTexts texts = UpdateResultTexts(outcome, note);
  auto event = std::make_unique<UpdateEvent>();
  event->kind = texts.kind;
  event->paused = texts.paused;
  event->status = texts.status;
  event->detail = texts.detail;
  ReadInstalledInto(input.target.folder, *event);
  PostEvent(input.window, std::move(event));
}

}  // namespace

void LauncherWindow::StartUpdate(engine::VerifyMode mode) {
  if (display_.updating || !engine_) return;
  if (updateThread_.joinable()) updateThread_.join();
  updateCancel_ = sources::CancelToken();
  BeginUpdate(display_, mode == engine::VerifyMode::Full);
  StartAnimationTimer();
  ApplyTaskbar();
  RefreshButtons();
  Invalidate();

  UpdateTaskInput input;
  input.engine = engine_;
  input.target = {settings_.gameFolder, settings_.product, settings_.channel};
  input.mode = mode;
  input.cancel = updateCancel_;
  input.window = window_;
  input.selfUpdateAllowed = !selfUpdateTried_ && settings_.launcherSelfUpdate &&
                            options_.afterUpdatePid == 0 && options_.screenshot.empty() &&
                            options_.settingsScreenshot.empty();
  selfUpdateTried_ = true;
  input.installFolder = installFolder_;
  input.launcherProduct = settings_.launcherProduct;
  input.launcherChannel = settings_.launcherChannel;
  input.launcherNote = std::exchange(launcherSwapNote_, std::wstring());
  updateThread_ = std::thread([input = std::move(input)]() noexcept {
    try {
      NameThisThread(L"update");
      RunUpdateTask(input);
    } catch (...) {
      // RunUpdateTask turns every error into a result event; only a failure to
      // allocate that event ends here, and the window then stays "updating".
    }
  });
}

double LauncherWindow::SecondsSinceRateBase() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - rateClockBase_).count();
}

void LauncherWindow::OnUpdateEvent(std::unique_ptr<UpdateEvent> event) {
  if (event->kind == 0) {
    ApplyProgressEvent(display_, *event, SecondsSinceRateBase());
    if (display_.progressIndeterminate) StartAnimationTimer();
    ApplyTaskbar();
    InvalidateStatusArea();
    return;
  }
  ApplyResultEvent(display_, *event, eac_.busy, [this] { return EacServiceMissing(); });
  ApplyTaskbar();
  RefreshButtons();
  Invalidate();
  MaybeScreenshot();
}

void LauncherWindow::OnStartLauncherSwap() {
  const std::optional<std::wstring> module = ModulePath();
  if (module && selfupdate::StartLauncherSwap(*module)) {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  // The swap did not start: leave the updating state and run the game's check that
  // the launcher update stood in for, so the version, Play and the texts are right;
  // its result tells the player that this version stays.
  if (updateThread_.joinable()) updateThread_.join();
  ApplySwapNotStarted(display_);
  launcherSwapNote_ = kSwapNotStartedStatus;
  StartUpdate(engine::VerifyMode::Quick);
}

void LauncherWindow::OnTaskbarButtonCreated() {
  ComPtr<ITaskbarList3> taskbar;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                taskbar.PutVoid()))) {
    return;
  }
  if (FAILED(taskbar->HrInit())) return;
  taskbar_ = std::move(taskbar);
  ApplyTaskbar();
}

void LauncherWindow::ApplyTaskbar() {
  if (!taskbar_) return;
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (display_.taskbar) {
    case TaskbarState::kNone:
      flag = TBPF_NOPROGRESS;
      break;
    case TaskbarState::kIndeterminate:
      flag = TBPF_INDETERMINATE;
      break;
    case TaskbarState::kNormal:
      flag = TBPF_NORMAL;
      break;
    case TaskbarState::kError:
      flag = TBPF_ERROR;
      break;
    case TaskbarState::kPaused:
      flag = TBPF_PAUSED;
      break;
  }
  taskbar_->SetProgressState(window_, flag);
  if (flag == TBPF_NORMAL || flag == TBPF_ERROR || flag == TBPF_PAUSED) {
    taskbar_->SetProgressValue(window_, TaskbarProgressValue(display_.progress), 1000);
  }
}

}  // namespace dl::ui
