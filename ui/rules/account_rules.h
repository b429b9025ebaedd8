// The account pane's pure rules: the texts of the sign-in flow, which commands of
// the pane show, what the code box keeps of what was typed, the two-step deadline,
// whether a grant asks for the machine key, where an edit box sits in pixels, and
// the pane's and the queue overlay's layout. No Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/account_error.h"
#include "ui/rules/geometry.h"

namespace dl::ui {

// --- Texts ----------------------------------------------------------------------

inline constexpr std::wstring_view kSigningIn = L"Signing in...";
inline constexpr std::wstring_view kVerifying = L"Verifying...";
inline constexpr std::wstring_view kSignedInPressPlay = L"Signed in. Press Play.";
inline constexpr std::wstring_view kSignInCancelled = L"Sign-in cancelled.";
inline constexpr std::wstring_view kVerificationCancelled = L"Verification cancelled.";
inline constexpr std::wstring_view kSignedOut = L"You are signed out.";
inline constexpr std::wstring_view kVerificationExpired =
    L"The verification has expired. Enter your password again.";
inline constexpr std::wstring_view kEnterRecoveryCode = L"Enter a recovery code like K7M2Q-X9RTP.";
inline constexpr std::wstring_view kEnterAuthenticatorCode =
    L"Enter the 6-digit code from your authenticator app.";
inline constexpr std::wstring_view kRestoringSignIn = L"Restoring your sign-in...";
inline constexpr std::wstring_view kSigningInToGame = L"Signing in to the game...";
inline constexpr std::wstring_view kSignInToPlayStatus = L"Sign in to play";
inline constexpr std::wstring_view kSignInToPlayMessage = L"Sign in to play.";
inline constexpr std::wstring_view kGrantNotReceived =
    L"The game did not receive your sign-in. Press Play to try again.";
inline constexpr std::wstring_view kUseRecoveryCode = L"Use a recovery code";
inline constexpr std::wstring_view kUseAuthenticatorCode = L"Use an authenticator code";
inline constexpr std::wstring_view kRecoveryCodeName = L"Recovery code";
inline constexpr std::wstring_view kAuthenticationCodeName = L"Authentication code";
inline constexpr std::wstring_view kCancelling = L"Cancelling...";

// Returns the text the pane shows for an account error: the message alone for the
// codes a player understands without it, else the message and the code in
// parentheses.
std::wstring AccountErrorText(const account::AccountError& error);

// Returns whether a failed verification keeps the player in two-step verification:
// a wrong code with attempts left, or a transient failure.
bool StaysInTwoStep(const account::AccountError& error);

// Returns "The game's server address could not be written: " + message.
std::wstring ApiAddressNotWritten(std::wstring_view message);

// --- Code box -------------------------------------------------------------------

// Returns what the code box keeps of the typed text: ASCII digits, at most 6, for an
// authenticator code; "-", digits and letters upper-cased, at most 11, for a
// recovery code.
std::wstring FilterCode(std::wstring_view typed, bool recoveryMode);

// Returns whether the filtered code is a whole authenticator code to submit at once.
bool SubmitsAtOnce(std::wstring_view filtered, bool recoveryMode);

// Returns the most characters the code box takes in the two-step form.
int CodeBoxLimit(bool recoveryMode);

// Returns the seconds from now after which a ticket counts as expired.
int MfaDeadlineSeconds(std::int32_t expiresInSeconds);

// Returns whether a grant for an installed game of this version includes the
// machine key: 0.1.21 or later, read from three leading dot-separated numbers.
bool IncludeMachineKey(std::wstring_view version);

// --- Commands of the pane -------------------------------------------------------

struct PaneState {
  bool paneOpen = false;
  bool signedIn = false;
  bool mfaMode = false;
  bool busy = false;
  bool accountLinks = false;  // settings loaded and accountUrl set
};

struct PaneCommands {
  bool staySignedInVisible = false;
  bool signInVisible = false;
  bool signInEnabled = false;
  bool twoStepVisible = false;  // 20, 21, 22
  bool twoStepEnabled = false;  // 20, 21
  bool linksVisible = false;    // 16, 17
  bool signOutVisible = false;
};
PaneCommands ComputePaneCommands(const PaneState& state);

// Returns whether the command belongs to the pane (13 to 17, 20 to 22): the only
// ones a click inside the open pane can hit.
bool IsPaneCommand(std::int32_t id);

// --- Edit boxes -----------------------------------------------------------------

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Returns the pixel rectangle of an edit box inside its frame (DIPs) at the DPI.
PixelRect EditBoxRect(RectF frame, int dpi);

// Which edit boxes show: login name and password in the password form, the code box
// in the two-step form, none while signed in, with the queue or the pane closed.
struct EditBoxesShown {
  bool login = false;
  bool password = false;
  bool code = false;
};
EditBoxesShown ShownEditBoxes(bool paneOpen, bool signedIn, bool queueShown, bool mfaMode,
                              RectF loginFrame, RectF passwordFrame, RectF codeFrame);

// --- Queue overlay layout -------------------------------------------------------

struct QueueOverlayLayout {
  RectF card;
  RectF heading;
  RectF position;
  RectF wait;
  RectF bar;
  RectF reason;
  RectF cancel;
};
QueueOverlayLayout LayOutQueueOverlay(float width, float height);

}  // namespace dl::ui
