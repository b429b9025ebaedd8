/*
 * Turns sign-in state, typed codes and error codes into the texts, flags, limits and rectangles
 * the account pane works with. No function keeps state between calls, so the caller passes in
 * everything a result depends on. Typed text goes through FilterCode first, and SubmitsAtOnce then
 * judges the filtered text. The pane's mode flags feed both ComputePaneCommands and
 * ShownEditBoxes, so the two must agree on what signed out and two-step mean.
 */
#include "ui/rules/account_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dl::ui {
namespace {

// Codes whose message says everything a player needs; the others add the code.
constexpr std::array<std::wstring_view, 7> kMessageOnlyCodes = {
    L"AUTH_INVALID_CREDENTIALS",  L"AUTH_MFA_INVALID",  L"AUTH_MFA_TICKET_INVALID",
    L"ACCOUNT_MFA_INPUT_INVALID", L"AUTH_MFA_REQUIRED", L"AUTH_PASSWORD_RESET_REQUIRED",
    L"AUTH_LOGIN_CLOSED"};

// StaysInTwoStep keeps the two-step form for these codes without looking at the attempts left.
// Apart from the wrong-code error, a code not listed here ends the form.
constexpr std::array<std::wstring_view, 4> kTransientCodes = {
    L"RATE_LIMITED", L"ACCOUNT_API_UNREACHABLE", L"ACCOUNT_API_TIMEOUT",
    L"ACCOUNT_RESPONSE_INVALID"};

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads a decimal number at pos; advances pos past it. Nothing when no digit is there.
bool ReadNumber(std::wstring_view text, std::size_t& pos, long long& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && IsAsciiDigit(text[pos])) {
    // The value stops growing once it reaches 1000000000, so a long run of digits cannot overflow:
    // the largest result is 9999999999. The remaining digits are still skipped, which leaves pos
    // on the character after the number.
    if (value < 1000000000LL) value = value * 10 + (text[pos] - L'0');
    ++pos;
  }
  return pos > start;
}

// Halves round away from zero: 2.5 gives 3.
int Round(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

std::wstring AccountErrorText(const account::AccountError& error) {
  if (std::find(kMessageOnlyCodes.begin(), kMessageOnlyCodes.end(), error.code) !=
      kMessageOnlyCodes.end()) {
    return error.message;
  }
  return error.message + L" (" + error.code + L")";
}

bool StaysInTwoStep(const account::AccountError& error) {
  // Only a count of exactly 0 sends the player back to the password.
  if (error.code == account::kMfaInvalid) return error.attemptsLeft != 0;
  return std::find(kTransientCodes.begin(), kTransientCodes.end(), error.code) !=
         kTransientCodes.end();
}

std::wstring ApiAddressNotWritten(std::wstring_view message) {
  return L"The game's server address could not be written: " + std::wstring(message);
}

std::wstring FilterCode(std::wstring_view typed, bool recoveryMode) {
  std::wstring kept;
  // The limit counts kept characters, not typed ones: "12 34-56" still yields "123456". A recovery
  // code such as K7M2Q-X9RTP fills its 11 with the dash included.
  const std::size_t limit = recoveryMode ? 11 : 6;
  for (wchar_t c : typed) {
    if (kept.size() >= limit) break;
    if (!recoveryMode) {
      if (IsAsciiDigit(c)) kept += c;
      continue;
    }
    // Upper-casing comes before the test below, which accepts only capitals; in the other order
    // lower-case letters would be dropped.
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c == L'-' || IsAsciiDigit(c) || (c >= L'A' && c <= L'Z')) kept += c;
  }
  return kept;
}

bool SubmitsAtOnce(std::wstring_view filtered, bool recoveryMode) {
  return !recoveryMode && filtered.size() == 6;
}

// Both limits exceed what FilterCode keeps (11 and 6), so a code pasted as "123 456" fits whole
// before its space is removed.
int CodeBoxLimit(bool recoveryMode) { return recoveryMode ? 16 : 8; }

int MfaDeadlineSeconds(std::int32_t expiresInSeconds) {
  // A ticket of 300 seconds gives 295, and so does a lifetime of zero or less. One of 12 seconds
  // gives 7, which the floor below raises to 10.
  const long long wanted =
      expiresInSeconds <= 0 ? 295 : static_cast<long long>(expiresInSeconds) - 5;
  return static_cast<int>(std::max<long long>(10, wanted));
}

bool IncludeMachineKey(std::wstring_view version) {
  std::size_t pos = 0;
  long long major = 0, minor = 0, patch = 0;
  if (!ReadNumber(version, pos, major)) return false;
  if (pos >= version.size() || version[pos] != L'.') return false;
  ++pos;
  if (!ReadNumber(version, pos, minor)) return false;
  if (pos >= version.size() || version[pos] != L'.') return false;
  ++pos;
  if (!ReadNumber(version, pos, patch)) return false;
  // 0.1.20 fails, while 0.1.21, 0.2.0 and 1.0.0 pass. Text after the third number is ignored, so
  // "0.1.21-x" passes too, but "0.2" has already failed for lack of a third number.
  return major > 0 || (major == 0 && minor > 1) || (major == 0 && minor == 1 && patch > 20);
}

PaneCommands ComputePaneCommands(const PaneState& state) {
  PaneCommands commands;
  // The password and two-step commands both build on this flag and split on mfaMode, so they never
  // show together. The enabled flags ignore visibility; a caller has to check both.
  const bool signedOutPane = state.paneOpen && !state.signedIn;
  commands.staySignedInVisible = signedOutPane;
  commands.signInVisible = signedOutPane && !state.mfaMode;
  commands.signInEnabled = !state.busy;
  commands.twoStepVisible = signedOutPane && state.mfaMode;
  commands.twoStepEnabled = !state.busy;
  commands.linksVisible = signedOutPane && !state.mfaMode && state.accountLinks;
  commands.signOutVisible = state.paneOpen && state.signedIn;
  return commands;
}

bool IsPaneCommand(std::int32_t id) { return (id >= 13 && id <= 17) || (id >= 20 && id <= 22); }

PixelRect EditBoxRect(RectF frame, int dpi) {
  const float s = static_cast<float>(dpi) / 96.0f;
  PixelRect rect;
  rect.left = Round((frame.left + 10) * s);
  rect.right = Round((frame.right - 10) * s);
  const int h = Round(20 * s);
  // The box is centred on the frame, and its bottom is derived from the rounded height, so the
  // height does not vary with position. For a frame from 100 to 140 at 144 DPI, the height is 30,
  // the centre 180, and the box runs from 165 to 195.
  rect.top = Round((frame.top + frame.bottom) / 2 * s) - h / 2;
  rect.bottom = rect.top + h;
  return rect;
}

EditBoxesShown ShownEditBoxes(bool paneOpen, bool signedIn, bool queueShown, bool mfaMode,
                              RectF loginFrame, RectF passwordFrame, RectF codeFrame) {
  EditBoxesShown shown;
  const bool form = paneOpen && !signedIn && !queueShown;
  shown.login = form && !mfaMode && loginFrame.Width() > 0;
  shown.password = form && !mfaMode && passwordFrame.Width() > 0;
  shown.code = form && mfaMode && codeFrame.Width() > 0;
  return shown;
}

QueueOverlayLayout LayOutQueueOverlay(float width, float height) {
  QueueOverlayLayout l;
  const float cw = std::min(width - 60, 460.0f);
  // The centre of the area below the 40-DIP title band: a height of 640 gives 340, so the card
  // runs from 209 to 471.
  const float e = (height - 40) / 2 + 40;
  l.card = {width / 2 - cw / 2, e - 131, width / 2 + cw / 2, e + 131};
  const float left = l.card.left + 28, right = l.card.right - 28;
  // Each step of y is a row's height plus the gap after it, such as 32 + 12 for the heading, so a
  // changed row height needs its step changed too.
  float y = l.card.top + 22;
  l.heading = {left, y, right, y + 32};
  y += 44;
  l.position = {left, y, right, y + 24};
  y += 28;
  l.wait = {left, y, right, y + 22};
  y += 34;
  l.bar = {left, y, right, y + 24};
  y += 38;
  l.reason = {left, y, right, y + 40};
  l.cancel = {width / 2 - 90, l.card.bottom - 62, width / 2 + 90, l.card.bottom - 22};
  return l;
}

}  // namespace dl::ui
