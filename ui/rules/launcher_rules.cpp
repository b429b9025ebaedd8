/*
 * Decides what the launcher's buttons, tooltips and status lines show, and which commands may act.
 * The window passes in its current state and applies the returned values; the only data held here
 * are constant tables and texts. ComputeButtonRules ties the main buttons to the update, game,
 * Play and Easy Anti-Cheat flags, and FocusAfterRefresh takes the resulting Play state to place
 * the focus. The EacStartTexts lines serve both a real setup and its preview, which keeps the two
 * alike.
 */
#include "ui/rules/launcher_rules.h"

#include <array>

namespace dl::ui {

namespace {

constexpr std::wstring_view kSettingsTooltip =
    L"Window mode, resolution, quality and more, before the game starts";
constexpr std::wstring_view kSettingsWhileRunningTooltip =
    L"Close the game to change its settings here, or use its own settings window (F12)";

// The array takes its size from the entries, so a new command needs no count. The captions and
// tooltips here are starting values: AccountButton and ComputeButtonRules supply others as the
// state changes.
constexpr std::array kFixedCommands = {
    CommandSpec{kCommandMinimise, L"Minimise", L"Minimise"},
    CommandSpec{kCommandClose, L"Close", L"Close"},
    CommandSpec{kCommandWebsite, L"Website", L""},
    CommandSpec{kCommandDiscord, L"Discord", L""},
    CommandSpec{kCommandCoffee, L"Buy Me a Coffee", L""},
    CommandSpec{kCommandBack, L"Back", L"Back to the news tiles (Esc)"},
    CommandSpec{kCommandOpenOnWebsite, L"Open on website", L""},
    CommandSpec{kCommandServerStatus, L"Server status", L""},
    CommandSpec{kCommandCancelSignIn, L"Cancel sign-in", L""},
    CommandSpec{kCommandSettings, L"Settings", kSettingsTooltip},
    CommandSpec{kCommandVerify, L"Verify and repair",
                L"Checks every game file and downloads only what is missing or damaged"},
    CommandSpec{kCommandPause, L"Pause", L"Stops the update; downloaded parts are kept"},
    CommandSpec{kCommandAccount, L"Sign in", L"Sign in to your account to play"},
    CommandSpec{kCommandRepairEac, L"Repair Easy Anti-Cheat",
                L"Installs or repairs the Easy Anti-Cheat service the game needs. Windows asks "
                L"for permission once."},
    CommandSpec{kCommandRecoveryCode, L"Use a recovery code",
                L"Switch between the code of your authenticator app and one of your recovery "
                L"codes"},
    CommandSpec{kCommandStaySignedIn, L"Stay signed in",
                L"Keeps you signed in on this computer. Only an encrypted renewal token is "
                L"stored."},
    CommandSpec{kCommandSignIn, L"Sign in", L""},
    CommandSpec{kCommandBackToPassword, L"Back to password",
                L"Go back and enter your login name and password again"},
    CommandSpec{kCommandVerifyCode, L"Verify code", L""},
    CommandSpec{kCommandSignOut, L"Sign out", L""},
    CommandSpec{kCommandCreateAccount, L"Create account", L""},
    CommandSpec{kCommandForgotPassword, L"Forgot password", L""},
    CommandSpec{kCommandPlay, L"Play", L""},
};

// Returns the number with at least two digits, as "%02u" writes it.
std::wstring TwoDigits(unsigned value) {
  std::wstring text = std::to_wstring(value);
  // 7 becomes "07", while 59 stays as it is.
  if (text.size() < 2) text.insert(0, 1, L'0');
  return text;
}

}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const CommandSpec> FixedCommands() { return kFixedCommands; }

bool VisibleFromStart(std::int32_t id) { return id == kCommandMinimise || id == kCommandClose; }

bool TakesKeyboardFocus(std::int32_t id) {
  // The range test depends on the numeric order of the ids: a command numbered between Minimise
  // and Coffee loses keyboard focus as well.
  return !(id >= kCommandMinimise && id <= kCommandCoffee) && id != kCommandServerStatus;
}

// There is no upper bound, so the id of each fixed command must stay below the first tile's.
bool IsNewsTile(std::int32_t id) { return id >= kCommandFirstNewsTile; }

bool MayActivate(std::int32_t id, bool exists, bool visible, bool enabled) {
  // A tile id goes straight to the news model, which ignores an index it has no
  // article for.
  return IsNewsTile(id) || (exists && visible && enabled);
}

CommandId LinkCommand(settings::LinkKind kind) {
  switch (kind) {
    case settings::LinkKind::Discord:
      return kCommandDiscord;
    case settings::LinkKind::Coffee:
      return kCommandCoffee;
    case settings::LinkKind::Website:
      break;
  }
  // Reached for Website and also for a value outside the enumerators, so a command is returned in
  // each case.
  return kCommandWebsite;
}

std::wstring LinkHost(std::wstring_view address) {
  const auto parsed = url::ParseUrl(address);
  // An address that does not parse is returned whole, so a tooltip built from it still names
  // something.
  return parsed ? parsed->host : std::wstring(address);
}

std::optional<std::wstring> LinkToOpen(std::wstring_view address) {
  // The host is replaced before the check, so the HTTPS test applies to the very address that is
  // returned for opening.
  std::wstring target = url::PreferOfficialHost(address);
  if (!url::IsHttpsLink(target)) return std::nullopt;
  return target;
}

std::optional<std::wstring> LinkToOpen(std::wstring_view address, url::LegacyHostTable table) {
  // Same order as the overload above, with the caller's host table in place of the default.
  std::wstring target = url::PreferOfficialHost(address, table);
  if (!url::IsHttpsLink(target)) return std::nullopt;
  return target;
}

std::wstring LinkTooltip(std::wstring_view caption, std::wstring_view host) {
  std::wstring tooltip(caption);
  tooltip += L" (";
  tooltip += host;
  tooltip += L")";
  return tooltip;
}

std::wstring ServerStatusTooltip(std::optional<ClockTime> updatedLocal) {
  // No time means the status was not read. A time of 9:05:07 gives "Updated 09:05:07".
  if (!updatedLocal) return L"The server status could not be read";
  return L"Updated " + TwoDigits(updatedLocal->hour) + L":" + TwoDigits(updatedLocal->minute) +
         L":" + TwoDigits(updatedLocal->second);
}

std::int64_t UnixSecondsToFileTimeTicks(double seconds) {
  // File times count 100-nanosecond ticks from 1601, and the constant is the distance from there
  // to the Unix epoch of 1970. 1.5 seconds becomes 15000000 ticks plus that offset; a fraction of
  // a tick is cut off.
  return static_cast<std::int64_t>(seconds * 10'000'000.0) + 116444736000000000;
}

AccountButtonLook AccountButton(bool signedIn) {
  if (signedIn) return {L"Account", L"Your account"};
  return {L"Sign in", L"Sign in to your account to play"};
}

ButtonRules ComputeButtonRules(const ButtonState& s) {
  ButtonRules rules;
  // eacNeeded plays no part here, so Play stays available when the setup is still due. A failed
  // setup changes only the caption, not whether the button works.
  rules.playEnabled = !s.updating && s.installed && !s.gameRunning && !s.playBusy && !s.eacBusy;
  rules.playCaption = s.eacFailed ? L"Retry" : L"Play";
  // While the Play task starts the game, a repair could replace the executable being
  // started, and the settings dialog could change the files it is started with.
  rules.verifyEnabled =
      !s.updating && s.engineExists && !s.gameRunning && !s.playBusy && !s.eacBusy;
  rules.repairEacEnabled =
      !s.updating && s.installed && s.eacNeeded && !s.gameRunning && !s.playBusy && !s.eacBusy;
  // Neither updating nor eacBusy counts here, so the settings can be opened during a download or
  // an Easy Anti-Cheat setup.
  rules.settingsEnabled = s.settingsLoaded && !s.gameRunning && !s.playBusy;
  rules.settingsTooltip = s.gameRunning ? kSettingsWhileRunningTooltip : kSettingsTooltip;
  // Pause follows the same flag that disables Play, Verify and Repair, so it is on offer exactly
  // while those are blocked by an update.
  rules.pauseVisible = rules.pauseEnabled = s.updating;
  return rules;
}

std::optional<std::int32_t> FocusAfterRefresh(std::optional<std::int32_t> focused,
                                              bool focusedStillUsable, bool playEnabled) {
  if (focused && focusedStillUsable) return focused;
  // With no focus before the refresh, none is given, so a refresh does not pull the focus to Play.
  // Only a focus whose command became unusable moves there.
  if (!focused) return std::nullopt;
  if (playEnabled) return kCommandPlay;
  return std::nullopt;
}

std::wstring NotConfiguredStatus(std::wstring_view message) {
  return L"The launcher is not configured: " + std::wstring(message);
}

std::wstring StartDetail(std::wstring_view accountSettingError,
                         std::wstring_view linkSettingError) {
  // One line is returned at most. The account error comes first, so a link error shows only when
  // the account settings are valid.
  if (!accountSettingError.empty()) {
    return L"Sign-in is off: an account setting in launcher.json is invalid (" +
           std::wstring(accountSettingError) + L").";
  }
  if (!linkSettingError.empty()) {
    return L"A link setting in launcher.json is invalid and that button is hidden (" +
           std::wstring(linkSettingError) + L").";
  }
  return {};
}

std::wstring_view ShownDetail(std::wstring_view detail, std::wstring_view settingsNotice) {
  // The result is a view of one of the arguments, so the text behind it must outlive its use. The
  // notice appears only while there is no detail.
  return detail.empty() ? settingsNotice : detail;
}

std::wstring GameStartFailedStatus(std::wstring_view message) {
  return L"The game could not be started: " + std::wstring(message);
}

std::wstring StatusAfterGameEnded(std::wstring_view status, std::wstring_view savedStatus) {
  // A saved status wins. Without one, only the "game running" text is replaced, so a message set
  // in the meantime survives the end of the game.
  if (!savedStatus.empty()) return std::wstring(savedStatus);
  if (status == kGameRunning) return std::wstring(kReadyToPlay);
  return std::wstring(status);
}

std::wstring NewsFailureText(std::optional<std::string_view> errorCode) {
  // An unreachable server is ordinary; a document that fails its checks is worth
  // naming, because it means someone served news that was not signed for us.
  if (!errorCode || *errorCode == "SOURCE_UNAVAILABLE" || *errorCode == "DOWNLOAD_STALLED") {
    return std::wstring(kNoNewsAvailable);
  }
  return L"The news could not be verified and is not shown (" +
         std::wstring(errorCode->begin(), errorCode->end()) + L").";
}

StatusTexts EacStartTexts(EacAction action) {
  return {action == EacAction::kRepair
              ? L"Repairing Easy Anti-Cheat... Windows will ask for permission."
              : L"Installing Easy Anti-Cheat... Windows will ask for permission.",
          L"Choose Yes in the Windows window. This is needed once on this PC."};
}

EacPreviewLook EacPreview(std::wstring_view word) {
  EacPreviewLook look;
  if (word == L"install") {
    const StatusTexts texts = EacStartTexts(EacAction::kInstall);
    look.eacBusy = true;
    look.progressIndeterminate = true;
    look.status = texts.status;
    look.detail = texts.detail;
  } else if (word == L"declined") {
    look.eacFailed = look.progressZero = true;
    look.status = L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.";
    look.detail = L"EAC_ELEVATION_DECLINED: the Windows permission prompt was refused";
  } else if (word == L"failed") {
    look.eacFailed = look.progressZero = true;
    look.status = L"Easy Anti-Cheat setup failed. Press Retry, or report the code below.";
    look.detail = L"EAC_SETUP_FAILED: the setup ended with exit code 5";
  } else {
    // An empty or unknown word ends up here too and shows the idle look, with busy and failed left
    // at their defaults.
    look.status = kReadyToPlay;
    look.detail = kEacNotInstalledDetail;
  }
  return look;
}

ScreenshotStep NextScreenshotStep(const ScreenshotState& s) {
  // Both the update and the news must have finished, and screenshotTaken keeps a later call from
  // asking for a second picture.
  if (!s.screenshotMode || s.screenshotTaken || !s.updateDone || !s.newsDone) {
    return ScreenshotStep::kNotYet;
  }
  // The server status is awaited only when the settings are loaded and hold an address for it;
  // without that test, a launcher with no status address would wait for an answer that never
  // comes.
  if (s.settingsLoaded && s.statusUrlSet && !s.statusDone) return ScreenshotStep::kAwaitStatus;
  return ScreenshotStep::kTake;
}

std::wstring WindowScreenshotLine(bool written, std::wstring_view path) {
  return std::wstring(written ? L"screenshot written: " : L"screenshot FAILED: ") +
         std::wstring(path) + L"\n";
}

std::wstring SettingsScreenshotLine(std::wstring_view path) {
  // Unlike WindowScreenshotLine this has no failure wording, so it suits only a file that has been
  // written.
  return L"screenshot written: " + std::wstring(path) + L"\n";
}

}  // namespace dl::ui
