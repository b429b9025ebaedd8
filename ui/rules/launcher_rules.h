// The controller's pure rules: the commands of the launcher window with their
// captions and tooltips, which buttons are enabled and visible in a state, where
// keyboard focus goes, the status, detail and news texts of the controller, the
// Easy Anti-Cheat texts and previews, and when the screenshot modes render. No
// Windows calls: the window applies what these return.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/launcher_settings.h"
#include "url/url.h"

namespace dl::ui {

// Numeric command ids, shared by buttons, keyboard focus and accessibility elements.
enum CommandId : std::int32_t {
  kCommandMinimise = 1,
  kCommandClose = 2,
  kCommandWebsite = 3,
  kCommandDiscord = 4,
  kCommandCoffee = 5,
  kCommandSettings = 6,
  kCommandVerify = 7,
  kCommandPause = 8,
  kCommandAccount = 9,
  kCommandPlay = 10,
  kCommandBack = 11,
  kCommandOpenOnWebsite = 12,
  kCommandSignIn = 13,
  kCommandSignOut = 14,
  kCommandStaySignedIn = 15,
  kCommandCreateAccount = 16,
  kCommandForgotPassword = 17,
  kCommandServerStatus = 18,
  kCommandCancelSignIn = 19,
  kCommandVerifyCode = 20,
  kCommandBackToPassword = 21,
  kCommandRecoveryCode = 22,
  kCommandRepairEac = 23,
  // News tile n has the id kCommandFirstNewsTile + n.
  kCommandFirstNewsTile = 100,
};

// A fixed command as it is created: its caption and its first tooltip (empty when
// it has none yet; the link, status, article and Settings tooltips are set later).
struct CommandSpec {
  CommandId id;
  std::wstring_view caption;
  std::wstring_view tooltip;
};

// Returns the fixed commands in creation order, which is also the keyboard focus
// order. News tiles follow them.
std::span<const CommandSpec> FixedCommands();

// Returns whether the command is visible before any rule ran: only Minimise and
// Close.
bool VisibleFromStart(std::int32_t id);

// Returns whether the command may take keyboard focus (the title-bar buttons, the
// links and the server status never do).
bool TakesKeyboardFocus(std::int32_t id);

// Returns whether the id names a news tile.
bool IsNewsTile(std::int32_t id);

// Returns whether Activate runs the command: it must exist, be visible and be
// enabled. News tile ids skip the test: opening an article the news list does not
// have is ignored there.
bool MayActivate(std::int32_t id, bool exists, bool visible, bool enabled);

// Returns the tooltip of a link button: caption + " (" + host + ")".
std::wstring LinkTooltip(std::wstring_view caption, std::wstring_view host);

// Returns the link button of a settings link kind (Website, Discord, Coffee).
CommandId LinkCommand(settings::LinkKind kind);

// Returns the host a link tooltip names: the address's host as the URL reader gives
// it, or the whole address when it does not parse.
std::wstring LinkHost(std::wstring_view address);

// Returns the address to open in the browser for a link: moved from a legacy host to
// its official one, and only when the result is an https link; nothing otherwise.
std::optional<std::wstring> LinkToOpen(std::wstring_view address);
// Returns the same with the given legacy host table.
std::optional<std::wstring> LinkToOpen(std::wstring_view address, url::LegacyHostTable table);

// A time of day on the local clock.
struct ClockTime {
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
};

// Returns the tooltip of the server status: "Updated hh:mm:ss" with the local time
// of the status, or "The server status could not be read" without a status.
std::wstring ServerStatusTooltip(std::optional<ClockTime> updatedLocal);

// Returns the 100 ns ticks since 1601-01-01 (a FILETIME) of seconds since 1970,
// truncated toward zero.
std::int64_t UnixSecondsToFileTimeTicks(double seconds);

// Caption and tooltip of the account button (command 9).
struct AccountButtonLook {
  std::wstring_view caption;
  std::wstring_view tooltip;
};
AccountButtonLook AccountButton(bool signedIn);

// The controller state that the button rules read.
struct ButtonState {
  bool settingsLoaded = false;
  bool engineExists = false;
  bool updating = false;
  bool installed = false;
  bool gameRunning = false;
  bool playBusy = false;
  bool eacNeeded = false;
  bool eacBusy = false;
  bool eacFailed = false;
};

// What the button rules decide. Only these flags, captions and tooltips change with
// the state; every other command keeps what the layout gives it.
struct ButtonRules {
  bool playEnabled = false;
  std::wstring_view playCaption;
  bool verifyEnabled = false;
  bool repairEacEnabled = false;
  bool settingsEnabled = false;
  std::wstring_view settingsTooltip;
  bool pauseVisible = false;
  bool pauseEnabled = false;
};

// Returns the button rules for a state.
ButtonRules ComputeButtonRules(const ButtonState& state);

// Returns where keyboard focus goes after the rules were applied: it stays when
// the focused command is still visible and enabled, else it moves to Play when
// Play is enabled, else to nothing.
std::optional<std::int32_t> FocusAfterRefresh(std::optional<std::int32_t> focused,
                                              bool focusedStillUsable, bool playEnabled);

// --- Status, detail and news texts of the controller ----------------------------

inline constexpr std::wstring_view kStartingStatus = L"Starting...";
inline constexpr std::wstring_view kNotInstalledVersion = L"Not installed";
inline constexpr std::wstring_view kReadyToPlay = L"Ready to play";
inline constexpr std::wstring_view kGameRunning = L"Game running";
inline constexpr std::wstring_view kNoNewsAvailable = L"No news available.";
inline constexpr std::wstring_view kLoadingNews = L"Loading news...";
inline constexpr std::wstring_view kSettingsSavedDetail =
    L"Game settings saved. They apply at the next start.";

// Returns the status line when launcher.json could not be loaded; the message is
// the error's text.
std::wstring NotConfiguredStatus(std::wstring_view message);

// Returns the notice of a setting that turned a feature off: the account setting's
// code wins over the link setting's; empty when neither.
std::wstring StartDetail(std::wstring_view accountSettingError, std::wstring_view linkSettingError);

// Returns the detail line to show: the detail when there is one, else the notice of
// StartDetail. The feature stays off for the whole run, so its reason is shown
// whenever the line is free (before, between and after the update's progress lines),
// not only until the first progress report replaces it.
std::wstring_view ShownDetail(std::wstring_view detail, std::wstring_view settingsNotice);

// Returns the status line of a game start without an account that failed.
std::wstring GameStartFailedStatus(std::wstring_view message);

// Returns the status line once the game has ended: the status saved by the Play
// task when there is one, "Ready to play" in place of "Game running", else the
// status as it is.
std::wstring StatusAfterGameEnded(std::wstring_view status, std::wstring_view savedStatus);

// Returns the text the news area shows when the news task failed: errorCode is the
// UpdateError code, or nothing for any other error.
std::wstring NewsFailureText(std::optional<std::string_view> errorCode);

// --- Easy Anti-Cheat ------------------------------------------------------------

// The setup's two actions.
enum class EacAction : std::int32_t { kInstall = 0, kRepair = 1 };

struct StatusTexts {
  std::wstring status;
  std::wstring detail;
};

// Returns the status and detail lines while the setup runs.
StatusTexts EacStartTexts(EacAction action);

// Returns the status line when the setup could not run at all (no installed
// release, or an error before the setup's own outcome).
inline constexpr std::wstring_view kEacCouldNotBeSetUp =
    L"Easy Anti-Cheat could not be set up. Press Verify and repair, then try again.";

// The detail line after an update when the game needs Easy Anti-Cheat and its
// service is missing.
inline constexpr std::wstring_view kEacNotInstalledDetail =
    L"Easy Anti-Cheat is not installed on this PC yet. Press Play: Windows will ask for "
    L"permission once.";

// What an Easy Anti-Cheat preview ("--eac-preview" word) shows: the state it sets
// and the two lines. Every preview also makes eacNeeded and installed true and
// updating false.
struct EacPreviewLook {
  bool eacBusy = false;
  bool eacFailed = false;
  bool progressIndeterminate = false;
  bool progressZero = false;
  std::wstring status;
  std::wstring detail;
};
EacPreviewLook EacPreview(std::wstring_view word);

// --- Screenshot modes -----------------------------------------------------------

// The state that decides whether a screenshot is taken now.
struct ScreenshotState {
  bool screenshotMode = false;  // "--screenshot" or "--settings-screenshot" given
  bool screenshotTaken = false;
  bool updateDone = false;
  bool newsDone = false;
  bool settingsLoaded = false;
  bool statusUrlSet = false;
  bool statusDone = false;
};

enum class ScreenshotStep {
  kNotYet,       // not a screenshot mode, already taken, or update or news pending
  kAwaitStatus,  // a configured server status is still missing: try again in 500 ms
  kTake,         // render now
};
ScreenshotStep NextScreenshotStep(const ScreenshotState& state);

// Returns the line printed after the window screenshot: "screenshot written: " or
// "screenshot FAILED: ", the path and a line end.
std::wstring WindowScreenshotLine(bool written, std::wstring_view path);

// Returns the line printed after the settings dialog screenshot.
std::wstring SettingsScreenshotLine(std::wstring_view path);

}  // namespace dl::ui
