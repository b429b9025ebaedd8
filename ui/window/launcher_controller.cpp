// The controller side of the launcher window: commands and their rules, Start, the
// news, server status and Easy Anti-Cheat tasks and their results, Play without an
// account, the game watch, the timers and the screenshot modes.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <exception>

#include "core/errors.h"
#include "core/thread_name.h"
#include "eac/perform.h"
#include "engine/install_store.h"
#include "fs/file_system.h"
#include "fs/path.h"
#include "gamesettings/game_settings_files.h"
#include "launch/game_detection.h"
#include "launch/game_launch.h"
#include "launch/launch_plan.h"
#include "news/news_fetch.h"
#include "settings/launcher_preferences.h"
#include "sources/release_source.h"
#include "status/status_fetch.h"
#include "text/encoding.h"
#include "trust/release_trust.h"
#include "ui/settings_dialog/settings_dialog.h"
#include "ui/window/launcher_window.h"
#include "url/url.h"

namespace dl::ui {
namespace {

// When this runs out, OnTimer counts the update and the news as done, so neither of them can keep
// a screenshot run waiting without end.
constexpr UINT kScreenshotTimeoutMs = 30000;
// Set on the same timer id as the timeout above, so it replaces that timer instead of adding a
// second one.
constexpr UINT kStatusWaitMs = 500;
constexpr UINT kStatusRefreshMs = 60000;
constexpr UINT kGameWatchMs = 2000;
constexpr UINT kAnimationMs = 33;

std::wstring WideMessage(const std::exception& error) {
  return text::Utf8ToUtf16(error.what()).text;
}

// Reads the news document the settings name and returns the feed, or the text the
// news area shows instead.
NewsResult FetchNews(const settings::LauncherSettings& settings, const std::wstring& installFolder,
                     const sources::CancelToken& closing) {
  // Runs on the news thread. A failed fetch becomes a message in the result, so the window still
  // gets an answer that replaces the loading text.
  NewsResult result;
  try {
    // Stays empty when the settings hold no news address; LocateNews then has to work from the
    // release source, product and channel.
    std::optional<settings::NewsLocation> location;
    if (!settings.newsUrl.empty()) {
      // A value handed to this callback is joined to the install folder, not read relative to the
      // process's current directory.
      location = settings::ParseNewsLocation(settings.newsUrl, [&](const std::wstring& value) {
        return fs::FullPath(fs::Join(installFolder, value));
      });
    }
    const news::NewsDocument document =
        news::LocateNews(location, settings.releaseSource, settings.legacyHostFallback,
                         settings.product, settings.channel);
    const trust::ReleaseTrust trust(settings.releaseKeys, settings.newsKeys);
    result.feed =
        news::FetchSignedNews(document, trust, settings.product, settings.channel, closing);
  } catch (const dl::Cancelled&) {
    // A closing window is not a failure, so this text carries no error code.
    result.message = std::wstring(kNoNewsAvailable);
  } catch (const UpdateError& error) {
    // An UpdateError has a code that selects the text. Other exceptions have none, which the
    // nullopt below stands for.
    result.message = NewsFailureText(std::string_view(error.Code()));
  } catch (...) {
    result.message = NewsFailureText(std::nullopt);
  }
  return result;
}

// Throws Cancelled when the window closes while the setup runs: nobody is left to
// show a result to.
EacResult RunEacTask(EacAction action, bool playAfter, const std::wstring& gameFolder,
                     const settings::LauncherSettings& settings, HWND window,
                     const sources::CancelToken& closing) {
  try {
    const auto installed = engine::LoadInstalledRelease(gameFolder);
    if (!installed) throw UpdateError("NOT_INSTALLED", "the game is not installed");
    const trust::ReleaseTrust trust(settings.releaseKeys, settings.newsKeys);
    // The cast carries over only the number, so EacAction and eac::Action must keep matching
    // values.
    const eac::Outcome outcome = eac::Perform(static_cast<eac::Action>(action), gameFolder,
                                              *installed, trust, window, {}, closing);
    EacResult result;
    result.succeeded = outcome.succeeded;
    result.code = outcome.code;
    result.status = outcome.statusText;
    result.detail = outcome.detailText;
    result.playAfter = playAfter;
    return result;
  } catch (const Cancelled&) {
    // Passed on so that the handler below cannot turn it into an ordinary failure; the thread
    // function swallows it and posts nothing.
    throw;
  } catch (const std::exception& error) {
    // The failure still carries playAfter, so OnEacResult gets a complete result on this path too.
    return EacTaskFailure(WideMessage(error), playAfter);
  }
}

// Goes from Unix seconds to FILETIME ticks, then to a UTC calendar time, then to local time.
// Returns nothing if Windows rejects either conversion, and the tooltip then shows no time.
std::optional<ClockTime> LocalTimeOf(double updatedUtc) {
  const std::int64_t ticks = UnixSecondsToFileTimeTicks(updatedUtc);
  // The first cast keeps the low 32 bits and the shift supplies the high ones. Ticks
  // 0x019DB1DED53E8000 give low 0xD53E8000 and high 0x019DB1DE.
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utcTime{}, local{};
  if (!::FileTimeToSystemTime(&utc, &utcTime)) return std::nullopt;
  // The null argument selects the time zone set in Windows.
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &local)) return std::nullopt;
  return ClockTime{local.wHour, local.wMinute, local.wSecond};
}

}  // namespace

// The order of the entries matters beyond this method: MoveFocus walks it for Tab, and HitTest
// walks it backwards so that later entries win where rectangles overlap.
void LauncherWindow::CreateCommands() {
  commands_.clear();
  // Room for the news tiles too, so painting never moves the fixed commands.
  commands_.reserve(FixedCommands().size() + news::kMaxNewsItems + 8);
  for (const CommandSpec& spec : FixedCommands()) {
    Command command;
    command.id = spec.id;
    command.caption = spec.caption;
    command.tooltip = spec.tooltip;
    command.visible = VisibleFromStart(spec.id);
    command.focusable = TakesKeyboardFocus(spec.id);
    commands_.push_back(std::move(command));
  }
}

// Returns null for an unknown id. The pointer goes into the vector, so it must not be kept across
// a change that reallocates or clears commands_.
Command* LauncherWindow::FindCommand(std::int32_t id) {
  for (Command& command : commands_) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

const Command* LauncherWindow::FindCommand(std::int32_t id) const {
  for (const Command& command : commands_) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// The order matters: the commands must exist before anything looks them up, and the settings must
// be loaded before the account, news, status and update work that reads them. The screenshot timer
// starts first so that a failure further down cannot leave a screenshot run without a time limit.
void LauncherWindow::Start() {
  CreateCommands();
  if (!options_.screenshot.empty() || !options_.settingsScreenshot.empty()) {
    ::SetTimer(window_, kTimerScreenshot, kScreenshotTimeoutMs, nullptr);
  }
  try {
    settings_ = settings::LoadLauncherSettings(installFolder_, settings::ProductBuiltInKeys());
  } catch (const std::exception& error) {
    display_.statusText = NotConfiguredStatus(WideMessage(error));
    news_.SetMessage(std::wstring(kNoNewsAvailable));
    // No update or news task starts on this path, so nothing else would report them as done and
    // MaybeScreenshot would have to wait for the timeout.
    display_.updateDone = true;
    newsDone_ = true;
    RefreshButtons();
    Invalidate();
    MaybeScreenshot();
    return;
  }
  settingsLoaded_ = true;
  for (const settings::Link& link : settings_.links) {
    // Links of the same kind share one button. The tooltip names the host of the last one, while a
    // click goes through all of them in OpenLinksOfKind.
    if (Command* command = FindCommand(LinkCommand(link.kind))) {
      command->visible = true;
      command->tooltip = LinkTooltip(command->caption, LinkHost(link.address));
    }
  }
  // A failure in this block does not end the start. engine_ stays null, CurrentButtonState reports
  // that to the button rules, and the account, news and status still come up.
  try {
    preferencesPath_ = settings::LauncherPreferencesPath(installFolder_, settings_.userDataFolder);
    display_.downloadLimit = settings::EffectiveDownloadLimit(
        settings_, settings::LoadLauncherPreferences(preferencesPath_));
    // The release source and the window share this one limiter, which is how DownloadLimitOffer
    // can change the speed of a download that is already running.
    downloadLimiter_ = std::make_shared<sources::RateLimiter>(display_.downloadLimit);
    auto source = sources::CreateReleaseSource(settings_.releaseSource,
                                               settings_.legacyHostFallback, downloadLimiter_);
    trust::ReleaseTrust trust(settings_.releaseKeys, settings_.newsKeys);
    engine_ = std::make_shared<const engine::UpdateEngine>(std::move(source), std::move(trust),
                                                           engine::EngineOptions{});
  } catch (const std::exception& error) {
    display_.detailText = WideMessage(error);
  }
  InitializeAccount();
  RefreshNews();
  // Showing the status box and fetching the status are separate settings: this one only makes the
  // box visible, and the address below decides whether anything is fetched.
  if (settings_.statusEnabled) {
    statusShown_ = true;
    if (Command* command = FindCommand(kCommandServerStatus)) command->visible = true;
  }
  if (!settings_.statusUrl.empty()) {
    RefreshStatus();
    ::SetTimer(window_, kTimerStatusRefresh, kStatusRefreshMs, nullptr);
  } else {
    // Without an address no status result will arrive, so the status counts as done at once.
    statusDone_ = true;
  }
  StartGameWatch();
  StartUpdate(engine::VerifyMode::Quick);
  settingsNotice_ = StartDetail(text::Utf8ToUtf16(settings_.accountSettingError.value_or("")).text,
                                text::Utf8ToUtf16(settings_.linkSettingError.value_or("")).text);
  RefreshButtons();
  Invalidate();
}

// Copies the state the rules depend on into plain values, so ComputeButtonRules needs no access to
// the window.
ButtonState LauncherWindow::CurrentButtonState() const {
  ButtonState state;
  state.settingsLoaded = settingsLoaded_;
  state.engineExists = engine_ != nullptr;
  state.updating = display_.updating;
  state.installed = display_.installed;
  state.gameRunning = gameRunning_;
  state.playBusy = playBusy_;
  state.eacNeeded = display_.eacNeeded;
  state.eacBusy = eac_.busy;
  state.eacFailed = eac_.failed;
  return state;
}

// Derives the buttons afresh from the current state instead of adjusting them step by step. Call
// it after changing any value that CurrentButtonState reads, or after opening or closing the pane.
void LauncherWindow::RefreshButtons() {
  // Covers calls made before CreateCommands. Past this point the fixed commands are looked up and
  // used without a null check, so they must all be in FixedCommands.
  if (commands_.empty()) return;
  const ButtonRules rules = ComputeButtonRules(CurrentButtonState());
  Command* play = FindCommand(kCommandPlay);
  play->visible = true;
  play->enabled = rules.playEnabled;
  play->caption = rules.playCaption;
  FindCommand(kCommandVerify)->enabled = rules.verifyEnabled;
  FindCommand(kCommandRepairEac)->enabled = rules.repairEacEnabled;
  Command* settingsButton = FindCommand(kCommandSettings);
  settingsButton->enabled = rules.settingsEnabled;
  settingsButton->tooltip = rules.settingsTooltip;
  Command* pause = FindCommand(kCommandPause);
  pause->visible = rules.pauseVisible;
  pause->enabled = rules.pauseEnabled;
  // The right column's visibility, so hit testing and the element list agree with
  // the next frame even before it is painted; the open account pane covers it.
  FindCommand(kCommandSettings)->visible = !paneOpen_;
  FindCommand(kCommandVerify)->visible = !paneOpen_;
  FindCommand(kCommandRepairEac)->visible = !paneOpen_ && display_.eacNeeded && display_.installed;
  // Must come after the rules have set the pause button, because it overrides their visibility.
  if (paneOpen_) pause->visible = false;
  // Reads the visible and enabled flags, so it can only run once they have all been set above.
  if (DropTooltipOfUnusableCommand()) Invalidate();
  if (focusedId_ != 0) {
    const Command* focused = FindCommand(focusedId_);
    const bool usable = focused && focused->visible && focused->enabled;
    // An empty answer means that no command holds the keyboard focus, which is stored as 0.
    const auto next = FocusAfterRefresh(focusedId_, usable, rules.playEnabled);
    focusedId_ = next.value_or(0);
  }
}

// Mouse clicks and keys both end up here. The command is checked again at this point because its
// state may have changed since it was pressed or focused.
void LauncherWindow::Activate(std::int32_t id) {
  const Command* command = FindCommand(id);
  if (!MayActivate(id, command != nullptr, command && command->visible,
                   command && command->enabled)) {
    return;
  }
  switch (id) {
    case kCommandMinimise:
      ::ShowWindow(window_, SW_MINIMIZE);
      break;
    // The close is posted, not sent, so this call returns before the window starts to close.
    case kCommandClose:
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case kCommandWebsite:
      OpenLinksOfKind(settings::LinkKind::Website);
      break;
    case kCommandDiscord:
      OpenLinksOfKind(settings::LinkKind::Discord);
      break;
    case kCommandCoffee:
      OpenLinksOfKind(settings::LinkKind::Coffee);
      break;
    case kCommandBack:
      news_.CloseArticle();
      // The scroll offset belonged to the article and means nothing in the list.
      newsScroll_ = 0;
      break;
    case kCommandOpenOnWebsite:
      OpenAddress(news_.articleLink);
      break;
    case kCommandSettings:
      OpenGameSettings();
      break;
    case kCommandVerify:
      StartUpdate(engine::VerifyMode::Full);
      break;
    case kCommandPause:
      updateCancel_.Cancel();
      break;
    case kCommandRepairEac:
      RunEasyAntiCheat(EacAction::kRepair, false);
      break;
    case kCommandCreateAccount:
    case kCommandForgotPassword:
      if (settingsLoaded_) OpenAddress(settings_.accountUrl);
      break;
    case kCommandPlay:
      Play();
      break;
    default:
      // Ids without a case of their own go to the account commands first, and only what those
      // decline is tried as a news tile.
      if (ActivateAccountCommand(id)) break;
      if (IsNewsTile(id)) {
        // Tile ids are consecutive, so the difference is the index in the feed: the first tile
        // gives 0, the third gives 2.
        news_.OpenArticle(id - kCommandFirstNewsTile);
        newsScroll_ = 0;
        // The focus moves only if the article really opened; the tile that was activated belongs
        // to the list, which is no longer shown.
        if (news_.state == news::NewsState::Article) SetKeyboardFocus(kCommandBack);
      }
      break;
  }
  Invalidate();
}

void LauncherWindow::OpenLinksOfKind(settings::LinkKind kind) {
  if (!settingsLoaded_) return;
  for (const settings::Link& link : settings_.links) {
    if (link.kind == kind) OpenAddress(link.address);
  }
}

void LauncherWindow::OpenAddress(const std::wstring& address) {
  // Only the form LinkToOpen returns reaches the shell, which would otherwise open or run whatever
  // the text names. An address it declines is dropped silently.
  const std::optional<std::wstring> target = LinkToOpen(address);
  if (!target) return;
  ::ShellExecuteW(window_, L"open", target->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void LauncherWindow::OpenGameSettings() {
  // Brings the button up to date first, so that the check below does not rely on flags from an
  // earlier state.
  RefreshButtons();
  const Command* settingsButton = FindCommand(kCommandSettings);
  if (!settingsButton->enabled || !settingsLoaded_) return;
  if (SettingsDialog::Show(window_, instance_,
                           gamesettings::GameUserSettingsPath(settings_.userDataFolder),
                           icon64_.Get(), SettingsDialogShot{}, DownloadLimitOffer())) {
    display_.detailText = std::wstring(kSettingsSavedDetail);
  }
}

// Builds what the settings dialog needs to show and change the limit. Without a limiter the choice
// goes back as constructed and has no save callback.
DownloadLimitChoice LauncherWindow::DownloadLimitOffer() {
  DownloadLimitChoice choice;
  if (!downloadLimiter_) return choice;  // no engine, nothing to limit
  choice.offered = true;
  choice.current = downloadLimiter_->Limit();
  // Captures this window, so the callback must not be used after the window is gone.
  choice.save = [this](std::int64_t limit) {
    // Saved first: if writing throws, the running limit and the displayed one keep their old value
    // and still agree with the file.
    settings::SaveLauncherPreferences(preferencesPath_, {limit});
    // A download that runs takes the new limit from its next read on.
    downloadLimiter_->SetLimit(limit);
    display_.downloadLimit = limit;
  };
  return choice;
}

void LauncherWindow::RefreshNews() {
  // Assigning to a std::thread that is still joinable ends the process, so the previous one is
  // joined first.
  if (newsThread_.joinable()) newsThread_.join();
  news_.SetMessage(std::wstring(kLoadingNews));
  // The thread works on copies and touches no member of the window; its result comes back as a
  // posted message. The function is noexcept, so an exception that escaped would end the process,
  // hence the catch-all.
  newsThread_ = std::thread([settings = settings_, folder = installFolder_, window = window_,
                             closing = closing_]() noexcept {
    try {
      NameThisThread(L"news");
      PostOwned(window, kMsgNewsResult,
                std::make_unique<NewsResult>(FetchNews(settings, folder, closing)));
    } catch (...) {
      // Nothing can be reported without memory; the window keeps "Loading news...".
    }
  });
}

void LauncherWindow::OnNewsResult(std::unique_ptr<NewsResult> result) {
  if (result->feed) {
    news_.SetFeed(*result->feed);
  } else {
    news_.SetMessage(result->message);
  }
  // Set after a failed fetch too, since a screenshot run waits for an answer and not for a feed.
  newsDone_ = true;
  // A negative index means that no article was asked for. After a failed fetch there is no list to
  // open one from.
  if (options_.openNews >= 0 && news_.state == news::NewsState::List) {
    news_.OpenArticle(options_.openNews);
  }
  InvalidateNewsArea();
  MaybeScreenshot();
}

void LauncherWindow::RefreshStatus() {
  if (!settingsLoaded_ || settings_.statusUrl.empty()) return;
  // The refresh timer comes back here every minute, and the old thread must be joined before its
  // variable can take a new one.
  if (statusThread_.joinable()) statusThread_.join();
  statusThread_ =
      std::thread([urls = url::HostFallbackList(settings_.statusUrl, settings_.legacyHostFallback),
                   session = httpSession_, preferred = statusPreferredIndex_, closing = closing_,
                   window = window_]() noexcept {
        try {
          NameThisThread(L"server status");
          auto result = std::make_unique<StatusResult>();
          result->status = status::FetchServerStatus(session, urls, *preferred, closing);
          PostOwned(window, kMsgStatusResult, std::move(result));
        } catch (...) {
          // Cancelled (the window closes) or out of memory: nothing to report.
        }
      });
}

void LauncherWindow::OnStatusResult(std::unique_ptr<StatusResult> result) {
  // The box keeps the last status it read, but the tooltip tells how this refresh
  // went: after a failed one, an "Updated" time would pass the old status off as new.
  const bool received = result->status.has_value();
  // A failed refresh leaves serverStatus_ untouched.
  if (received) serverStatus_ = std::move(result->status);
  statusDone_ = true;
  if (Command* command = FindCommand(kCommandServerStatus)) {
    // The time is missing if the refresh failed or if its time stamp could not be converted; the
    // tooltip is built the same way for both.
    command->tooltip =
        ServerStatusTooltip(received ? LocalTimeOf(serverStatus_->updatedUtc) : std::nullopt);
  }
  RefreshButtons();
  Invalidate();
}

void LauncherWindow::StartAnimationTimer() {
  ::SetTimer(window_, kTimerAnimation, kAnimationMs, nullptr);
}

void LauncherWindow::RunEasyAntiCheat(EacAction action, bool playAfter) {
  // Only one setup runs at a time, so a second request is dropped and not queued.
  if (eac_.busy || !settingsLoaded_) return;
  BeginEacSetup(display_, eac_, action);
  ApplyTaskbar();
  StartAnimationTimer();
  RefreshButtons();
  Invalidate();
  if (eacThread_.joinable()) eacThread_.join();
  // playAfter travels through the thread and returns in the result, so OnEacResult knows whether a
  // press of Play started this setup.
  eacThread_ = std::thread([action, playAfter, gameFolder = settings_.gameFolder,
                            settings = settings_, window = window_, closing = closing_]() noexcept {
    try {
      NameThisThread(L"easy anti-cheat");
      PostOwned(window, kMsgEacResult,
                std::make_unique<EacResult>(
                    RunEacTask(action, playAfter, gameFolder, settings, window, closing)));
    } catch (...) {
      // Cancelled: the window is closing. Out of memory: it stays busy until it closes.
    }
  });
}

void LauncherWindow::OnEacResult(std::unique_ptr<EacResult> result) {
  // Posting the result was the thread's last real work, so this join is short.
  if (eacThread_.joinable()) eacThread_.join();
  const bool playNext = ApplyEacResult(display_, eac_, *result);
  ApplyTaskbar();
  RefreshButtons();
  Invalidate();
  // Comes last because Play checks the button state again, which has to show the finished setup by
  // then.
  if (playNext) Play();
}

bool LauncherWindow::EacServiceMissing() const { return eac::ServiceState() == 1; }

// If the anti-cheat service is missing, this starts its setup and returns; OnEacResult calls Play
// again when the result allows it. Otherwise the splash goes up and the start continues through
// the queue with a session, or directly without one.
void LauncherWindow::Play() {
  RefreshButtons();
  const Command* play = FindCommand(kCommandPlay);
  if (!settingsLoaded_ || !play || !play->enabled) return;
  if (display_.eacNeeded && EacServiceMissing()) {
    RunEasyAntiCheat(EacAction::kInstall, true);
    return;
  }
  // A new attempt clears the mark of an earlier failed setup, which the button rules read.
  eac_.failed = false;
  RefreshButtons();
  if (!splash_) splash_.emplace();
  splash_->ShowSplash(instance_, window_);
  if (session_) {
    QueuePlayTask();
  } else {
    LaunchWithoutAccount();
  }
}

// Relies on the splash that Play has just shown: splash_ is used here without a check.
void LauncherWindow::LaunchWithoutAccount() {
  try {
    const auto installed = engine::LoadInstalledRelease(settings_.gameFolder);
    if (!installed) throw UpdateError("NOT_INSTALLED", "the game is not installed");
    const launch::LaunchPlan plan =
        launch::BuildLaunchPlan(*installed, settings_.gameFolder, settings_.extraArguments,
                                settings_.userDataFolder, false);
    launch::LaunchResult started = launch::StartGame(plan, L"", L"", 5000);
    // Must come before the move below, which leaves started.process empty.
    splash_->FollowProcess(started.process.Get());
    gameProcess_ = std::move(started.process);
    // Set here directly because the watch would notice the game only at its next look, up to two
    // seconds later.
    gameRunning_ = true;
    savedStatus_.clear();
    display_.statusText = std::wstring(kGameRunning);
    RefreshButtons();
    ::ShowWindow(window_, SW_MINIMIZE);
  } catch (const std::exception& error) {
    // The splash is already up when the start fails, so it has to be taken down here.
    splash_->CloseSplash();
    display_.statusText = GameStartFailedStatus(WideMessage(error));
    RefreshButtons();
  }
  Invalidate();
}

// A process handle becomes signalled when the process ends, so a zero wait that times out means it
// is still alive. Without a handle the answer is false.
bool LauncherWindow::OwnGameAlive() const {
  return gameProcess_ && ::WaitForSingleObject(gameProcess_.Get(), 0) == WAIT_TIMEOUT;
}

// Looking for a game started some other way walks every process of the system,
// which can take a good part of a second while disks are busy, so a thread of its
// own looks every two seconds and posts what it found. It is started once: under
// Wine a new thread costs tens of milliseconds of the thread that makes it.
void LauncherWindow::StartGameWatch() {
  // A manual-reset event that starts unset: once StopGameWatch sets it, it stays set, even if the
  // thread is busy looking at that moment.
  gameWatchStop_ = UniqueKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Without the event the thread could not be told to stop, so no watch is started.
  if (!gameWatchStop_) return;
  gameWatchThread_ = std::thread([window = window_, stop = gameWatchStop_.Get()]() noexcept {
    NameThisThread(L"game watch");
    // The wait is both the pause between looks and the stop check. A timeout means look again; any
    // other result ends the loop. The first look comes two seconds after the start.
    while (::WaitForSingleObject(stop, kGameWatchMs) == WAIT_TIMEOUT) {
      WPARAM result = kGameNotChecked;
      try {
        result = launch::IsGameRunning() ? kGameFound : kGameNotFound;
      } catch (...) {
        // Not checked this time; the next round tries again.
      }
      ::PostMessageW(window, kMsgGameWatchResult, result, 0);
    }
  });
}

// The thread holds the raw handle, so the event may be closed only after the join. If no watch was
// started, nothing here has any effect.
void LauncherWindow::StopGameWatch() {
  if (gameWatchStop_) ::SetEvent(gameWatchStop_.Get());
  if (gameWatchThread_.joinable()) gameWatchThread_.join();
  gameWatchStop_.Reset();
}

void LauncherWindow::OnGameWatchResult(WPARAM result) {
  // A look that failed says nothing about the game, so the last known state stays.
  if (result == kGameNotChecked) return;
  // The game this window started counts as running while its process lives.
  SetGameRunning(OwnGameAlive() || result == kGameFound);
}

void LauncherWindow::SetGameRunning(bool running) {
  // The watch reports every two seconds; stopping here avoids a repaint when nothing has changed.
  if (running == gameRunning_) return;
  gameRunning_ = running;
  if (!running) display_.statusText = StatusAfterGameEnded(display_.statusText, savedStatus_);
  RefreshButtons();
  Invalidate();
}

void LauncherWindow::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerScreenshot:
      ::KillTimer(window_, kTimerScreenshot);
      // Both flags are forced even if their tasks still run, because the waiting time is over.
      display_.updateDone = true;
      newsDone_ = true;
      MaybeScreenshot();
      break;
    case kTimerTooltip:
      OnTooltipTimer();
      Invalidate();
      break;
    case kTimerStatusRefresh:
      RefreshStatus();
      break;
    case kTimerPaintHold:
      OnPaintHoldTimer();
      break;
    case kTimerQueue:
      // The timer stops itself at the first tick after the queue has gone, so the code that hides
      // the queue need not do it.
      if (queueShown_) {
        Invalidate();
      } else {
        ::KillTimer(window_, kTimerQueue);
      }
      break;
    case kTimerAnimation:
      if (display_.progressIndeterminate) {
        InvalidateStatusArea();
      } else {
        ::KillTimer(window_, kTimerAnimation);
      }
      break;
    // Windows timers repeat, so an id without a handler is stopped at its first tick.
    default:
      ::KillTimer(window_, id);
      break;
  }
}

// Called whenever something a screenshot waits for may have finished. Outside the screenshot modes
// the state says so, and NextScreenshotStep decides from there.
void LauncherWindow::MaybeScreenshot() {
  ScreenshotState state;
  state.screenshotMode = !options_.screenshot.empty() || !options_.settingsScreenshot.empty();
  state.screenshotTaken = screenshotTaken_;
  state.updateDone = display_.updateDone;
  state.newsDone = newsDone_;
  state.settingsLoaded = settingsLoaded_;
  state.statusUrlSet = !settings_.statusUrl.empty();
  state.statusDone = statusDone_;
  switch (NextScreenshotStep(state)) {
    case ScreenshotStep::kNotYet:
      return;
    // OnTimer calls this method again when the short timer fires, so the question is repeated
    // every half second for as long as this step is the answer.
    case ScreenshotStep::kAwaitStatus:
      ::SetTimer(window_, kTimerScreenshot, kStatusWaitMs, nullptr);
      return;
    case ScreenshotStep::kTake:
      break;
  }
  // Set before the work starts, so a call that arrives meanwhile sees the screenshot as taken.
  screenshotTaken_ = true;
  if (!options_.eacPreview.empty()) ShowEacPreview();
  ShowAccountPreviews();
  TakeScreenshot();
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void LauncherWindow::TakeScreenshot() {
  if (!options_.screenshot.empty()) {
    // Stays false if anything below throws, so the printed line reports the failure.
    bool written = false;
    try {
      const std::wstring path = fs::FullPath(options_.screenshot);
      const std::wstring parent = fs::Parent(path);
      if (!parent.empty()) fs::CreateDirectories(parent);
      RECT client{};
      ::GetClientRect(window_, &client);
      // Paint works in DIPs while RenderToPng takes the size in pixels, so both sizes are needed.
      const float width = ClientWidthDips(), height = ClientHeightDips();
      written =
          renderer_.RenderToPng(static_cast<UINT>(client.right), static_cast<UINT>(client.bottom),
                                static_cast<float>(dpi_), path, [&](Renderer&) {
                                  Paint(width, height, {0, 0, width, height});
                                });
    } catch (...) {
      written = false;
    }
    std::fputs(text::Utf16ToUtf8(WindowScreenshotLine(written, options_.screenshot)).c_str(),
               stdout);
    // Output to a pipe or a file is buffered; flushing hands the line to a waiting reader at once.
    std::fflush(stdout);
  }
  // The dialog's file path comes from the user data folder, which is known only once the settings
  // are loaded.
  if (!options_.settingsScreenshot.empty() && settingsLoaded_) {
    try {
      const std::wstring path = fs::FullPath(options_.settingsScreenshot);
      const std::wstring parent = fs::Parent(path);
      if (!parent.empty()) fs::CreateDirectories(parent);
      SettingsDialog::Show(window_, instance_,
                           gamesettings::GameUserSettingsPath(settings_.userDataFolder),
                           icon64_.Get(), SettingsDialogShot{path, options_.settingsOpenCombo},
                           DownloadLimitOffer());
    } catch (...) {
      // The line below still names the file; the dialog reports its own failures.
    }
    std::fputs(text::Utf16ToUtf8(SettingsScreenshotLine(options_.settingsScreenshot)).c_str(),
               stdout);
    std::fflush(stdout);
  }
}

void LauncherWindow::ShowEacPreview() {
  ApplyEacPreview(display_, eac_, options_.eacPreview);
  // The preview sets the display without going through RunEasyAntiCheat, so the timer that call
  // would start is started here.
  if (display_.progressIndeterminate) StartAnimationTimer();
  RefreshButtons();
}

}  // namespace dl::ui
