// The longest status, detail and account texts fit their places whole: laid out with
// the renderer's DirectWrite layouts (what the window draws), at 96 and 144 DPI, at
// the smallest and the usual window width. The texts come from the code's own text
// functions and tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_error.h"
#include "renderer_fixture.h"
#include "text/encoding.h"
#include "ui/render/text_fit.h"
#include "ui/rules/account_rules.h"
#include "ui/rules/launcher_rules.h"
#include "ui/rules/update_texts.h"

namespace dl::ui {
namespace {

class TextFitTest : public testing::RendererTest {};

// Every status line the update flow, the game start and Easy Anti-Cheat set (with
// the widest values where a text takes one).
std::vector<std::wstring> StatusTexts() {
  std::vector<std::wstring> texts = {
      std::wstring(kPausedStatus),
      std::wstring(kSwapNotStartedStatus),
      std::wstring(kUpdateFailedStatus),
      std::wstring(kEacCouldNotBeSetUp),
      UpdateStartStatus(true),
      UpdateStartStatus(false),
      WorkFoundStatus(L"10.200.3000", 999LL << 30),
      LauncherStagedStatus(L"10.200.3000"),
      UpdateResultTexts({TaskEnd::kFinished, true, false, {}, {}}, {}).status,
      NotConfiguredStatus(L"launcher.json: no trusted release key; updates cannot be verified."),
      EacPreview(L"install").status,
      EacPreview(L"declined").status,
      EacPreview(L"failed").status,
      EacStartTexts(EacAction::kRepair).status,
  };
  for (const char* code :
       {"SOURCE_UNAVAILABLE", "DOWNLOAD_STALLED", "DISK_SPACE_LOW", "INSTALL_LOCKED",
        "APPLY_FAILED_ROLLED_BACK", "RELEASE_SIGNATURE_INVALID", "RELEASE_KEY_UNTRUSTED",
        "RELEASE_ROLLBACK", "RELEASE_SEQUENCE_REUSED", "RELEASE_EXPIRED", "MANIFEST_HASH_MISMATCH",
        "CHUNK_HASH_MISMATCH", "FILE_HASH_MISMATCH", "SOMETHING_ELSE"}) {
    texts.push_back(UpdateErrorStatus(code));
  }
  return texts;
}

std::vector<std::wstring> DetailTexts() {
  constexpr std::int64_t kGiB = 1LL << 30;
  return {
      std::wstring(kEacNotInstalledDetail),
      std::wstring(kLauncherUpdateFailedNote),
      std::wstring(kSettingsSavedDetail),
      LauncherSkippedNote(false, "RELEASE_SEQUENCE_REUSED"),
      *ProgressDetail(kPhaseDownloading, 999 * kGiB - 1, 999 * kGiB, 999.0 * (1 << 20), 604800),
      *ProgressDetail(kPhaseVerifying, 998 * kGiB, 999 * kGiB, 999.0 * (1 << 20), 3599),
      *ProgressDetail(kPhaseBuilding, 998 * kGiB, 999 * kGiB, 999.0 * (1 << 20), 59),
      EacPreview(L"declined").detail,
      EacPreview(L"failed").detail,
      EacStartTexts(EacAction::kInstall).detail,
      UpdateResultTexts({TaskEnd::kUpdateError, false, false, "APPLY_FAILED_ROLLED_BACK", {}}, {})
          .detail,
  };
}

// The pane's messages: every account error as the pane shows it (with its code),
// and the account flow's own sentences.
std::vector<std::wstring> PaneMessages() {
  std::vector<std::wstring> texts = {
      std::wstring(kVerificationExpired), std::wstring(kEnterRecoveryCode),
      std::wstring(kGrantNotReceived),    std::wstring(kSignInToPlayMessage),
      std::wstring(kSignedOut),           std::wstring(kSignInCancelled),
  };
  for (const wchar_t* code :
       {L"AUTH_INVALID_CREDENTIALS", L"AUTH_MFA_REQUIRED", L"AUTH_MFA_TICKET_INVALID",
        L"ACCOUNT_MFA_INPUT_INVALID", L"AUTH_PASSWORD_RESET_REQUIRED", L"AUTH_ACCOUNT_NOT_ACTIVE",
        L"AUTH_LOGIN_CLOSED", L"AUTH_REFRESH_INVALID", L"ACCOUNT_API_UNREACHABLE",
        L"ACCOUNT_API_TIMEOUT", L"ACCOUNT_INPUT_INVALID", L"ACCOUNT_RESPONSE_INVALID", L"AUTH_BUSY",
        L"RATE_LIMITED", L"AUTH_MFA_INVALID", L"AUTH_ACCOUNT_BANNED"}) {
    account::AccountError error = account::MakeAccountError(code, 400);
    error.retryAfterSeconds = 3600;
    error.attemptsLeft = 2;
    error.bannedUntilUtc = 4102444800.0;  // 2100-01-01
    error.banReason = L"Use of unauthorised third-party software";
    error.message = account::AccountUserText(error);
    texts.push_back(AccountErrorText(error));
  }
  return texts;
}

std::string Narrow(const std::wstring& text) { return text::Utf16ToUtf8(text); }

// The smallest window and the usual one, each at 100 % and 150 %.
struct Window {
  float width, height, dpi;
};
constexpr Window kWindows[] = {{780, 560, 96}, {780, 560, 144}, {1000, 640, 96}, {1000, 640, 144}};

// The status region of a window of that size, as the window lays it out.
float LeftRight(float width) { return width - 22 - 290 - 20; }
float StatusTop(float height) { return height - 22 - 80; }

// A fitted text lies whole inside its box: no ellipsis, and the layout in its style
// is no wider and no taller than the box.
void ExpectWhole(Renderer& r, const std::wstring& text, const FittedText& fitted) {
  SCOPED_TRACE(Narrow(text));
  EXPECT_TRUE(fitted.fits);
  EXPECT_FALSE(fitted.style.ellipsis);
  const TextSize size =
      r.MeasureText(text, fitted.style.wrap ? fitted.box.Width() : 100000.0f, fitted.style);
  EXPECT_LE(size.width, fitted.box.Width());
  EXPECT_LE(size.height, fitted.box.Height());
  EXPECT_GE(fitted.style.size, 11.0f);
}

TEST_F(TextFitTest, EveryStatusLineFitsWhole) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(w.width)) + " DIPs at " +
                 std::to_string(static_cast<int>(w.dpi)));
    renderer_.SetDpi(w.dpi);
    for (const std::wstring& text : StatusTexts()) {
      const FittedText fitted =
          FitStatusLine(renderer_, text, LeftRight(w.width), StatusTop(w.height));
      ExpectWhole(renderer_, text, fitted);
      // Clear of the news panel above and the progress bar below.
      EXPECT_GE(fitted.box.top, StatusTop(w.height) - 8);
      EXPECT_LE(fitted.box.bottom, StatusTop(w.height) + 32);
    }
  }
}

TEST_F(TextFitTest, EveryDetailLineFitsWhole) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(w.width)) + " DIPs at " +
                 std::to_string(static_cast<int>(w.dpi)));
    renderer_.SetDpi(w.dpi);
    for (const std::wstring& text : DetailTexts()) {
      const FittedText fitted =
          FitDetailLine(renderer_, text, LeftRight(w.width), StatusTop(w.height));
      ExpectWhole(renderer_, text, fitted);
      // Below the progress bar, inside the window frame.
      EXPECT_GE(fitted.box.top, StatusTop(w.height) + 56);
      EXPECT_LE(fitted.box.bottom, w.height - 8);
    }
  }
}

// The message below the password form's links (its lowest element, 280 DIPs below
// the pane's top), in the smallest window and the usual one (the pane's width is the
// right column's, whatever the window's width).
TEST_F(TextFitTest, EveryPaneMessageFitsWhole) {
  constexpr float kPaneTop = 54, kLeft = 1000 - 22 - 290 + 16, kRight = 1000 - 22 - 16;
  for (const float height : {560.0f, 640.0f}) {
    const float paneBottom = height - 22 - 80 - 16 - 46;
    for (const float dpi : {96.0f, 144.0f}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(height)) + " DIPs high at " +
                   std::to_string(static_cast<int>(dpi)));
      renderer_.SetDpi(dpi);
      for (const std::wstring& text : PaneMessages()) {
        const FittedText fitted =
            FitPaneMessage(renderer_, text, kLeft, kRight, kPaneTop + 280, paneBottom);
        ExpectWhole(renderer_, text, fitted);
        EXPECT_LE(fitted.box.bottom, paneBottom - 4);
      }
    }
  }
}

// A text that cannot fit (one word wider than the box) still draws, trimmed.
TEST_F(TextFitTest, ATextThatCannotFitIsTrimmedWithAnEllipsis) {
  const FittedText fitted = FitStatusLine(renderer_, std::wstring(300, L'W'), 448, 458);
  EXPECT_FALSE(fitted.fits);
  EXPECT_TRUE(fitted.style.ellipsis);
}

}  // namespace
}  // namespace dl::ui
