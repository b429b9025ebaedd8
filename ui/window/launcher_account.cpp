// The account side of the controller: the account client and session, the account
// worker and its tasks (restore, sign-in through the login queue, two-step
// verification, sign-out, Play with a launch grant), the account events they post,
// the pane's commands, and the keys and text changes of the edit boxes.
#include <windows.h>

#include <exception>

#include "account/file_token_storage.h"
#include "account/requests.h"
#include "core/errors.h"
#include "core/wipe.h"
#include "engine/install_store.h"
#include "gamesettings/game_settings_files.h"
#include "launch/game_launch.h"
#include "launch/launch_plan.h"
#include "text/encoding.h"
#include "ui/rules/preview_plan.h"
#include "ui/window/launcher_window.h"
#include "url/url.h"

namespace dl::ui {
namespace {

constexpr UINT kQueueRepaintMs = 250;
constexpr DWORD kStdinGrantTimeoutMs = 5000;

// A secret that the window thread hands to one task: shared by the copies of the
// task, wiped when the last copy goes, whether or not the task ever ran.
template <typename Text>
std::shared_ptr<Text> ShareSecret(Text& source) {
  std::shared_ptr<Text> shared(new Text(source), [](Text* text) {
    Wipe(*text);
    delete text;
  });
  Wipe(source);
  return shared;
}

std::wstring WideMessage(const std::exception& error) {
  return text::Utf8ToUtf16(error.what()).text;
}

void Post(HWND window, std::unique_ptr<AccountEvent> event) {
  PostOwned(window, kMsgAccountEvent, std::move(event));
}

void ReadSession(const account::Session& session, AccountEvent& event) {
  event.sessionChanged = true;
  event.signedIn = session.IsSignedIn();
  event.loginName = session.LoginName();
  event.notice = session.Notice();
}

void SetMessage(AccountEvent& event, std::wstring message, bool isError) {
  event.setAccountMessage = true;
  event.accountMessage = std::move(message);
  event.accountMessageIsError = isError;
}

void SetStatus(AccountEvent& event, std::wstring status, std::wstring detail = {}) {
  event.setStatus = true;
  event.status = std::move(status);
  event.detail = std::move(detail);
}

account::QueueTuning LauncherQueueTuning() {
  account::QueueTuning tuning;
  tuning.maxWaitSeconds = 25;
  tuning.defaultDelaySeconds = 5.0;
  tuning.minDelaySeconds = 1.0;
  tuning.maxDelaySeconds = 120.0;
  tuning.jitter = 0.25;
  tuning.giveUpAfterSeconds = 900.0;
  return tuning;
}

struct SignInJob {
  std::shared_ptr<account::Session> session;
  std::wstring loginName;
  std::shared_ptr<std::wstring> password;
  bool staySignedIn = true;
  HWND window = nullptr;
  sources::CancelToken closing;
  sources::CancelToken cancel;
};

// Tasks run one after another: a restore queued at start may have signed the player
// in by the time a sign-in or verification queued behind it runs. Signing in again
// would replace that session without ending it, so such a task only reports the
// session as it is and ends the sign-in.
bool ReportedSignedIn(const account::Session& session, HWND window) {
  if (!session.IsSignedIn()) return false;
  auto event = std::make_unique<AccountEvent>();
  SetMessage(*event, session.Notice(), false);
  event->fromSignIn = true;
  ReadSession(session, *event);
  Post(window, std::move(event));
  return true;
}

void RunSignIn(const SignInJob& job) {
  if (ReportedSignedIn(*job.session, job.window)) {
    Wipe(*job.password);
    return;
  }
  auto event = std::make_unique<AccountEvent>();
  try {
    const HWND window = job.window;
    auto onView = [window](const account::QueueView& view) {
      auto update = std::make_unique<AccountEvent>();
      update->isQueueView = true;
      update->queueView = view;
      Post(window, std::move(update));
    };
    std::optional<account::AccountError> error =
        account::SignInThroughQueue(*job.session, job.loginName, *job.password, job.staySignedIn,
                                    job.cancel, onView, LauncherQueueTuning());
    if (error && error->code == account::kMfaRequired && !error->mfaTicket.empty()) {
      event->mfaRequired = true;
      event->mfaTicket = error->mfaTicket;
      event->mfaLoginName = job.loginName;
      event->mfaExpiresInSeconds = error->mfaTicketExpiresInSeconds;
      SetMessage(*event, L"", false);
    } else if (error) {
      SetMessage(*event, AccountErrorText(*error), true);
      if (error->code == L"AUTH_INVALID_CREDENTIALS") {
        event->clearFields = true;
        event->focusLogin = true;
      } else {
        event->focusPassword = true;
      }
    } else {
      SetMessage(*event, job.session->Notice(), false);
      SetStatus(*event, std::wstring(kSignedInPressPlay));
      event->closePane = true;
    }
  } catch (const Cancelled&) {
    if (!job.closing.IsCancelled()) {
      SetMessage(*event, std::wstring(kSignInCancelled), false);
      event->focusPassword = true;
    }
  } catch (const std::exception& error) {
    // A failure outside the account API (the token file, memory): the pane says so
    // and the player may try again, rather than staying busy for good.
    SetMessage(*event, WideMessage(error), true);
    event->focusPassword = true;
  }
  Wipe(*job.password);
  event->fromSignIn = true;
  ReadSession(*job.session, *event);
  Post(job.window, std::move(event));
}

struct VerifyJob {
  std::shared_ptr<account::Session> session;
  std::shared_ptr<std::string> ticket;
  std::wstring loginName;
  std::shared_ptr<std::wstring> code;
  bool recoveryMode = false;
  bool staySignedIn = true;
  HWND window = nullptr;
  sources::CancelToken closing;
};

void RunVerify(const VerifyJob& job) {
  if (ReportedSignedIn(*job.session, job.window)) {
    Wipe(*job.ticket);
    Wipe(*job.code);
    return;
  }
  auto event = std::make_unique<AccountEvent>();
  try {
    std::optional<account::AccountError> error = job.session->VerifyMfa(
        job.loginName, *job.ticket, *job.code, job.recoveryMode, job.staySignedIn, job.closing);
    if (error) {
      SetMessage(*event, AccountErrorText(*error), true);
      if (StaysInTwoStep(*error)) {
        event->clearCode = true;
        event->focusCode = true;
      } else {
        event->leaveTwoStep = true;
        event->focusPassword = true;
      }
    } else {
      SetMessage(*event, job.session->Notice(), false);
      SetStatus(*event, std::wstring(kSignedInPressPlay));
      event->closePane = true;
    }
  } catch (const Cancelled&) {
    if (!job.closing.IsCancelled()) {
      SetMessage(*event, std::wstring(kVerificationCancelled), false);
      event->focusPassword = true;
      event->leaveTwoStep = true;
    }
  } catch (const std::exception& error) {
    SetMessage(*event, WideMessage(error), true);
    event->clearCode = true;
    event->focusCode = true;
  }
  Wipe(*job.ticket);
  Wipe(*job.code);
  event->fromSignIn = true;
  ReadSession(*job.session, *event);
  Post(job.window, std::move(event));
}

struct PlayJob {
  std::shared_ptr<account::Session> session;
  std::shared_ptr<const account::PlatformClient> client;
  settings::LauncherSettings settings;
  HWND window = nullptr;
  sources::CancelToken closing;
};

void PostInterimStatus(HWND window, std::wstring_view status) {
  auto interim = std::make_unique<AccountEvent>();
  SetStatus(*interim, std::wstring(status));
  Post(window, std::move(interim));
}

// Restores a stored sign-in if there is one. Returns whether the player is signed
// in; if not, event asks for the sign-in form with why.
bool SignedInForPlay(const PlayJob& job, AccountEvent& event) {
  account::Session& session = *job.session;
  std::wstring restoreMessage;
  if (!session.IsSignedIn() && session.HasStoredSignIn()) {
    PostInterimStatus(job.window, kRestoringSignIn);
    if (auto error = session.Restore(job.closing)) restoreMessage = AccountErrorText(*error);
  }
  if (session.IsSignedIn()) return true;
  SetStatus(event, std::wstring(kSignInToPlayStatus));
  event.showSignIn = true;
  if (restoreMessage.empty()) {
    SetMessage(event, std::wstring(kSignInToPlayMessage), false);
  } else {
    SetMessage(event, restoreMessage, true);
  }
  return false;
}

// Writes the API address into the game's settings; returns the note shown when that
// failed (empty when it was written).
std::wstring WriteGameApiAddress(const std::wstring& userDataFolder, const std::wstring& origin) {
  try {
    gamesettings::SetGameApiAddress(gamesettings::GameIniPath(userDataFolder), origin);
    return {};
  } catch (const std::exception& error) {
    return ApiAddressNotWritten(WideMessage(error));
  }
}

void StartGameWithGrant(const PlayJob& job, const launch::LaunchPlan& plan,
                        const account::LaunchGrant& grant, AccountEvent& event) {
  const std::wstring origin = job.client->CurrentApiBase();
  std::wstring note = WriteGameApiAddress(job.settings.userDataFolder, origin);
  std::wstring grantText = text::Utf8ToUtf16(grant.grant.str()).text;
  WipeOnExit<wchar_t> wipeGrant(grantText);
  // The closing flag ends the wait for the game to take its grant (up to 120 s),
  // so that closing the window is not held up by it.
  launch::LaunchResult started =
      launch::StartGame(plan, grantText, origin, kStdinGrantTimeoutMs, job.closing);
  if (started.delivery != launch::kDelivered) note = std::wstring(kGrantNotReceived);
  event.gameProcess = std::move(started.process);
  event.gameLaunched = true;
  if (!note.empty()) SetStatus(event, note);
}

void LaunchSignedIn(const PlayJob& job, AccountEvent& event) {
  account::Session& session = *job.session;
  PostInterimStatus(job.window, kSigningInToGame);
  const std::wstring& gameFolder = job.settings.gameFolder;
  const auto installed = engine::LoadInstalledRelease(gameFolder);
  if (!installed) throw UpdateError("NOT_INSTALLED", "the game is not installed");
  // The plan is built and checked before a grant is asked for: a missing
  // executable or a bad argument would otherwise spend a grant on every press.
  const launch::LaunchPlan plan = launch::BuildLaunchPlan(
      *installed, gameFolder, job.settings.extraArguments, job.settings.userDataFolder, true);
  auto granted = session.RequestLaunchGrant(job.closing, IncludeMachineKey(installed->version));
  if (auto* error = std::get_if<account::AccountError>(&granted)) {
    SetStatus(event, error->message, error->code);
    if (!session.IsSignedIn()) {
      event.showSignIn = true;
      SetMessage(event, AccountErrorText(*error), true);
    }
    return;
  }
  StartGameWithGrant(job, plan, std::get<account::LaunchGrant>(granted), event);
}

void RunPlay(const PlayJob& job) {
  auto event = std::make_unique<AccountEvent>();
  event->fromPlay = true;
  try {
    if (SignedInForPlay(job, *event)) LaunchSignedIn(job, *event);
  } catch (const Cancelled&) {
    // The window is closing: nothing to say.
  } catch (const std::exception& error) {
    SetStatus(*event, GameStartFailedStatus(WideMessage(error)));
  }
  ReadSession(*job.session, *event);
  Post(job.window, std::move(event));
}

}  // namespace

void LauncherWindow::InitializeAccount() {
  if (settings_.apiBaseUrl.empty()) return;
  accountClient_ = std::make_shared<const account::PlatformClient>(
      httpSession_, url::HostFallbackList(settings_.apiBaseUrl, settings_.legacyHostFallback));
  auto storage = std::make_shared<account::FileTokenStorage>(
      account::TokenFilePath(installFolder_, settings_.userDataFolder));
  session_ = std::make_shared<account::Session>(accountClient_, std::move(storage));
  StopAccountWorker();
  accountWorker_ = std::make_unique<AccountWorker>();
  FindCommand(kCommandAccount)->visible = true;
  RefreshAccountPane();
  if (!session_->HasStoredSignIn()) return;
  accountWorker_->Queue([session = session_, window = window_, closing = closing_] {
    auto event = std::make_unique<AccountEvent>();
    try {
      if (auto error = session->Restore(closing)) {
        SetMessage(*event, AccountErrorText(*error), true);
      }
    } catch (const Cancelled&) {
      // The window is closing.
    }
    ReadSession(*session, *event);
    Post(window, std::move(event));
  });
}

void LauncherWindow::StopAccountWorker() {
  if (accountWorker_) accountWorker_->Stop();
  accountWorker_.reset();
}

void LauncherWindow::OpenAccountPane(const std::wstring& message, bool isError) {
  if (!session_) return;
  if (!message.empty()) {
    accountMessage_ = message;
    accountMessageIsError_ = isError;
  }
  paneOpen_ = true;
  RefreshAccountPane();
  Invalidate();
  ::UpdateWindow(window_);
  PlaceEditBoxes();
  if (signedIn_) {
    SetKeyboardFocus(kCommandSignOut);
  } else if (mfaMode_) {
    FocusBox(codeBox_);
  } else {
    FocusBox(::GetWindowTextLengthW(loginBox_) == 0 ? loginBox_ : passwordBox_);
  }
}

void LauncherWindow::CloseAccountPane() {
  paneOpen_ = false;
  EmptySecretBoxes();
  RefreshAccountPane();
  ::SetFocus(window_);
  const Command* play = FindCommand(kCommandPlay);
  focusedId_ = play && play->visible && play->enabled ? kCommandPlay : 0;
  Invalidate();
}

void LauncherWindow::RefreshAccountPane() {
  if (commands_.empty()) return;
  const AccountButtonLook look = AccountButton(signedIn_);
  Command* account = FindCommand(kCommandAccount);
  account->caption = look.caption;
  account->tooltip = look.tooltip;
  PaneState state;
  state.paneOpen = paneOpen_;
  state.signedIn = signedIn_;
  state.mfaMode = mfaMode_;
  state.busy = busy_;
  state.accountLinks = settingsLoaded_ && !settings_.accountUrl.empty();
  const PaneCommands rules = ComputePaneCommands(state);
  FindCommand(kCommandStaySignedIn)->visible = rules.staySignedInVisible;
  Command* signIn = FindCommand(kCommandSignIn);
  signIn->visible = rules.signInVisible;
  signIn->enabled = rules.signInEnabled;
  for (std::int32_t id : {kCommandVerifyCode, kCommandBackToPassword, kCommandRecoveryCode}) {
    FindCommand(id)->visible = rules.twoStepVisible;
  }
  FindCommand(kCommandVerifyCode)->enabled = rules.twoStepEnabled;
  FindCommand(kCommandBackToPassword)->enabled = rules.twoStepEnabled;
  FindCommand(kCommandCreateAccount)->visible = rules.linksVisible;
  FindCommand(kCommandForgotPassword)->visible = rules.linksVisible;
  FindCommand(kCommandSignOut)->visible = rules.signOutVisible;
  // The right column's buttons give way to the open pane.
  for (std::int32_t id :
       {kCommandSettings, kCommandVerify, kCommandRepairEac, kCommandPause, kCommandServerStatus}) {
    if (paneOpen_) FindCommand(id)->visible = false;
  }
  PlaceEditBoxes();
}

bool LauncherWindow::ActivateAccountCommand(std::int32_t id) {
  switch (id) {
    case kCommandAccount:
      if (paneOpen_) {
        CloseAccountPane();
      } else {
        OpenAccountPane(L"", false);
      }
      return true;
    case kCommandSignIn:
      SignIn();
      return true;
    case kCommandSignOut:
      SignOut();
      return true;
    case kCommandStaySignedIn:
      staySignedIn_ = !staySignedIn_;
      return true;
    case kCommandCancelSignIn:
      CancelSignIn();
      return true;
    case kCommandVerifyCode:
      VerifyMfa();
      return true;
    case kCommandBackToPassword:
      BackToPassword();
      return true;
    case kCommandRecoveryCode:
      ToggleRecoveryMode();
      return true;
    default:
      return false;
  }
}

void LauncherWindow::SignIn() {
  if (!session_ || busy_ || signedIn_) return;
  std::wstring loginName = ReadBox(loginBox_);
  std::wstring typed = ReadBox(passwordBox_);
  std::shared_ptr<std::wstring> password = ShareSecret(typed);
  EmptyBox(passwordBox_);
  busy_ = true;
  accountMessage_ = kSigningIn;
  accountMessageIsError_ = false;
  RefreshAccountPane();
  Invalidate();
  signInCancel_ = sources::CancelToken();
  SignInJob job{session_, std::move(loginName), std::move(password), staySignedIn_, window_,
                closing_, signInCancel_};
  accountWorker_->Queue([job = std::move(job)] { RunSignIn(job); });
}

void LauncherWindow::CancelSignIn() {
  queueCancelling_ = true;
  FindCommand(kCommandCancelSignIn)->enabled = false;
  signInCancel_.Cancel();
  Invalidate();
}

void LauncherWindow::ShowQueue(const account::QueueView& view) {
  queueView_ = view;
  queueViewTime_ = std::chrono::steady_clock::now();
  const bool wasShown = queueShown_;
  queueShown_ = true;
  Command* cancel = FindCommand(kCommandCancelSignIn);
  cancel->visible = true;
  if (!wasShown) {
    queueCancelling_ = false;
    cancel->enabled = true;
    ::SetTimer(window_, kTimerQueue, kQueueRepaintMs, nullptr);
    ::SetFocus(window_);
    SetKeyboardFocus(kCommandCancelSignIn);
  }
  RefreshAccountPane();
  Invalidate();
}

void LauncherWindow::HideQueue() {
  if (!queueShown_) return;
  queueShown_ = false;
  queueCancelling_ = false;
  FindCommand(kCommandCancelSignIn)->visible = false;
  ::KillTimer(window_, kTimerQueue);
  if (focusedId_ == kCommandCancelSignIn) focusedId_ = 0;
  RefreshAccountPane();
  Invalidate();
}

void LauncherWindow::EnterTwoStep(const std::string& ticket, const std::wstring& loginName,
                                  std::int32_t expiresInSeconds) {
  Wipe(mfaTicket_);
  mfaTicket_ = ticket;
  mfaLoginName_ = loginName;
  recoveryMode_ = false;
  mfaDeadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(MfaDeadlineSeconds(expiresInSeconds));
  mfaMode_ = true;
  SetCodeBoxText(L"");
  ::SendMessageW(codeBox_, EM_LIMITTEXT, static_cast<WPARAM>(CodeBoxLimit(false)), 0);
  FindCommand(kCommandRecoveryCode)->caption = kUseRecoveryCode;
  // A recovery code chosen during an earlier two-step form renamed the box.
  NameBox(3, kAuthenticationCodeName);
  RefreshAccountPane();
  Invalidate();
  if (paneOpen_) {
    ::UpdateWindow(window_);
    PlaceEditBoxes();
    FocusBox(codeBox_);
  }
}

void LauncherWindow::LeaveTwoStep(bool focus) {
  Wipe(mfaTicket_);
  mfaLoginName_.clear();
  mfaMode_ = false;
  recoveryMode_ = false;
  SetCodeBoxText(L"");
  RefreshAccountPane();
  Invalidate();
  if (paneOpen_) {
    ::UpdateWindow(window_);
    PlaceEditBoxes();
    if (focus) {
      FocusBox(::GetWindowTextLengthW(passwordBox_) == 0 ? passwordBox_ : loginBox_);
    }
  }
}

void LauncherWindow::BackToPassword() {
  if (busy_) return;
  LeaveTwoStep(true);
  accountMessage_.clear();
  Invalidate();
}

void LauncherWindow::ToggleRecoveryMode() {
  if (!mfaMode_ || busy_) return;
  recoveryMode_ = !recoveryMode_;
  SetCodeBoxText(L"");
  ::SendMessageW(codeBox_, EM_LIMITTEXT, static_cast<WPARAM>(CodeBoxLimit(recoveryMode_)), 0);
  FindCommand(kCommandRecoveryCode)->caption =
      recoveryMode_ ? kUseAuthenticatorCode : kUseRecoveryCode;
  NameBox(3, recoveryMode_ ? kRecoveryCodeName : kAuthenticationCodeName);
  accountMessage_.clear();
  FocusBox(codeBox_);
  Invalidate();
}

void LauncherWindow::OnCodeChanged() {
  if (suppressCodeChange_ || !mfaMode_) return;
  std::wstring typed = ReadBox(codeBox_);
  std::wstring kept = FilterCode(typed, recoveryMode_);
  if (kept != typed) {
    SetCodeBoxText(kept);
    const LPARAM end = static_cast<LPARAM>(kept.size());
    ::SendMessageW(codeBox_, EM_SETSEL, static_cast<WPARAM>(end), end);
  }
  const bool submit = SubmitsAtOnce(kept, recoveryMode_);
  Wipe(typed);
  Wipe(kept);
  if (submit && !busy_) VerifyMfa();
}

void LauncherWindow::VerifyMfa() {
  if (!session_ || busy_ || !mfaMode_) return;
  if (std::chrono::steady_clock::now() >= mfaDeadline_) {
    LeaveTwoStep(true);
    accountMessage_ = kVerificationExpired;
    accountMessageIsError_ = true;
    Invalidate();
    return;
  }
  std::wstring typed = ReadBox(codeBox_);
  std::wstring normalised = account::NormalizeMfaCode(typed, recoveryMode_);
  Wipe(typed);
  if (normalised.empty()) {
    accountMessage_ = recoveryMode_ ? kEnterRecoveryCode : kEnterAuthenticatorCode;
    accountMessageIsError_ = true;
    Invalidate();
    return;
  }
  SetCodeBoxText(L"");
  busy_ = true;
  accountMessage_ = kVerifying;
  accountMessageIsError_ = false;
  RefreshAccountPane();
  Invalidate();
  std::string ticket = mfaTicket_;
  VerifyJob job{session_,      ShareSecret(ticket), mfaLoginName_, ShareSecret(normalised),
                recoveryMode_, staySignedIn_,       window_,       closing_};
  accountWorker_->Queue([job = std::move(job)] { RunVerify(job); });
}

void LauncherWindow::SignOut() {
  if (!session_) return;
  FindCommand(kCommandSignOut)->enabled = false;
  accountWorker_->Queue([session = session_, window = window_, closing = closing_] {
    try {
      session->SignOut(closing);
    } catch (const Cancelled&) {
      // Signed out here already; the server is told another time.
    }
    auto event = std::make_unique<AccountEvent>();
    SetMessage(*event, std::wstring(kSignedOut), false);
    event->sessionChanged = true;
    event->signedIn = false;
    Post(window, std::move(event));
  });
}

void LauncherWindow::QueuePlayTask() {
  playBusy_ = true;
  RefreshButtons();
  PlayJob job{session_, accountClient_, settings_, window_, closing_};
  accountWorker_->Queue([job = std::move(job)] { RunPlay(job); });
}

void LauncherWindow::OnAccountEvent(std::unique_ptr<AccountEvent> event) {
  if (event->isQueueView) {
    ShowQueue(event->queueView);
    return;
  }
  ApplyTaskEnd(*event);
  ApplySessionChange(*event);
  ApplyTwoStepChange(*event);
  ApplyAccountStatus(*event);
  ApplyPaneChange(*event);
  RefreshButtons();
  if (event->gameLaunched) ::ShowWindow(window_, SW_MINIMIZE);
  Invalidate();
}

void LauncherWindow::ApplyTaskEnd(const AccountEvent& event) {
  if (event.fromSignIn) {
    busy_ = false;
    HideQueue();
  }
  if (!event.fromPlay) return;
  playBusy_ = false;
  if (!splash_) return;
  if (event.gameProcess) {
    splash_->FollowProcess(event.gameProcess.Get());
  } else {
    splash_->CloseSplash();
  }
}

void LauncherWindow::ApplySessionChange(const AccountEvent& event) {
  if (event.sessionChanged) {
    signedIn_ = event.signedIn;
    loginName_ = event.loginName;
    // Signed in (also by a restore while the player was typing): the form is gone.
    if (signedIn_) EmptySecretBoxes();
    if (signedIn_ && !event.notice.empty()) {
      accountMessage_ = event.notice;
      accountMessageIsError_ = false;
    }
    FindCommand(kCommandSignOut)->enabled = true;
  }
  if (event.setAccountMessage) {
    accountMessage_ = event.accountMessage;
    accountMessageIsError_ = event.accountMessageIsError;
  }
}

void LauncherWindow::ApplyTwoStepChange(const AccountEvent& event) {
  if (event.mfaRequired) {
    EnterTwoStep(event.mfaTicket, event.mfaLoginName, event.mfaExpiresInSeconds);
    if (!paneOpen_) OpenAccountPane(L"", false);
  }
  if (mfaMode_) {
    if (event.sessionChanged && event.signedIn) {
      LeaveTwoStep(event.leaveTwoStep && paneOpen_);
    } else if (event.leaveTwoStep) {
      LeaveTwoStep(paneOpen_);
    }
  }
  if (event.clearCode) SetCodeBoxText(L"");
  if (event.focusCode && paneOpen_ && mfaMode_) FocusBox(codeBox_);
}

void LauncherWindow::ApplyAccountStatus(AccountEvent& event) {
  if (event.setStatus) {
    display_.statusText = event.status;
    display_.detailText = event.detail;
  }
  if (event.gameProcess) {
    gameProcess_ = std::move(event.gameProcess);
    gameRunning_ = true;
    savedStatus_ = event.setStatus ? event.status : std::wstring();
    display_.statusText = savedStatus_.empty() ? std::wstring(kGameRunning) : savedStatus_;
  }
}

void LauncherWindow::ApplyPaneChange(const AccountEvent& event) {
  RefreshAccountPane();
  if (event.closePane) CloseAccountPane();
  if (event.showSignIn) OpenAccountPane(accountMessage_, accountMessageIsError_);
  if (event.clearFields) {
    EmptyBox(loginBox_);
    EmptyBox(passwordBox_);
  }
  if (event.sessionChanged && !event.signedIn) {
    EmptyBox(passwordBox_);
    if (display_.statusText == kSignedInPressPlay) display_.statusText = kReadyToPlay;
  }
  if (event.focusLogin && paneOpen_) FocusBox(loginBox_);
  if (event.focusPassword && paneOpen_ && !mfaMode_) FocusBox(passwordBox_);
}

bool LauncherWindow::OnEditBoxKey(int box, WPARAM key) {
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
    case VK_ESCAPE:
      CloseAccountPane();
      return true;
    case VK_TAB:
      if (shift) {
        if (box == 2) {
          FocusBox(loginBox_);
        } else {
          ::SetFocus(window_);
          focusedId_ = 0;
          Invalidate();
        }
      } else if (box == 1) {
        FocusBox(passwordBox_);
      } else {
        SetKeyboardFocus(box == 2 ? kCommandStaySignedIn : kCommandRecoveryCode);
      }
      return true;
    case VK_RETURN:
      if (box == 3) {
        VerifyMfa();
      } else if (box == 1 && ::GetWindowTextLengthW(passwordBox_) == 0) {
        FocusBox(passwordBox_);
      } else {
        SignIn();
      }
      return true;
    default:
      return false;
  }
}

void LauncherWindow::ShowAccountPreviews() {
  PreviewOptions options;
  options.openAccount = options_.openAccount;
  options.mfaPreview = options_.mfaPreview;
  options.queuePreviewPosition = options_.queuePreviewPosition;
  options.queuePreviewSeconds = options_.queuePreviewSeconds;
  const Command* account = FindCommand(kCommandAccount);
  const PreviewPlan plan = PlanPreviews(options, account && account->visible, session_ != nullptr);
  if (plan.openAccountPane && !paneOpen_) OpenAccountPane(L"", false);
  if (plan.twoStepForm) {
    std::string ticket = text::Utf16ToUtf8(PreviewTicket());
    EnterTwoStep(ticket, std::wstring(kPreviewLoginName), kPreviewTwoStepSeconds);
  }
  if (plan.loginQueue) {
    busy_ = true;
    accountMessage_ = kPreviewBusyMessage;
    accountMessageIsError_ = false;
    ShowQueue(PreviewQueueView(options_.queuePreviewPosition, options_.queuePreviewSeconds));
  }
}

}  // namespace dl::ui
