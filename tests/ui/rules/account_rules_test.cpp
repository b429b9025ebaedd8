/*
 * Checks the account pane's rules as plain functions: error texts, code box filtering, the ticket
 * deadline, the version test, which controls show, and layout rectangles. Most tests run a table
 * of inputs through one rule and stream the input on failure, so a broken row can be found without
 * a debugger. No window, clock or network takes part. Sizes, times and states go in as arguments
 * and results come back as values, so the rows do not depend on each other.
 */
#include "ui/rules/account_rules.h"

#include <gtest/gtest.h>

namespace dl::ui {
namespace {

// The default of -1 means that no count of remaining attempts came with the error. It must stay
// distinct from 0, which in the two-step rule means that the last attempt is used up.
account::AccountError Error(std::wstring code, std::wstring message, int attemptsLeft = -1) {
  account::AccountError error;
  error.code = std::move(code);
  error.message = std::move(message);
  error.attemptsLeft = attemptsLeft;
  return error;
}

TEST(AccountRulesTest, ErrorTextsNameTheCodeOnlyWhereThePlayerNeedsIt) {
  // Codes whose message already tells the player what to do give the bare message, and the rest
  // get the code in brackets. The lower-case row proves that codes are compared with case:
  // auth_invalid_credentials is not recognised and is therefore appended.
  struct Case {
    const wchar_t* code;
    const wchar_t* text;
  } cases[] = {
      {L"AUTH_INVALID_CREDENTIALS", L"Msg"},
      {L"AUTH_MFA_INVALID", L"Msg"},
      {L"AUTH_MFA_TICKET_INVALID", L"Msg"},
      {L"ACCOUNT_MFA_INPUT_INVALID", L"Msg"},
      {L"AUTH_MFA_REQUIRED", L"Msg"},
      {L"AUTH_PASSWORD_RESET_REQUIRED", L"Msg"},
      {L"AUTH_LOGIN_CLOSED", L"Msg"},
      {L"ACCOUNT_API_TIMEOUT", L"Msg (ACCOUNT_API_TIMEOUT)"},
      {L"AUTH_ACCOUNT_BANNED", L"Msg (AUTH_ACCOUNT_BANNED)"},
      {L"RATE_LIMITED", L"Msg (RATE_LIMITED)"},
      {L"auth_invalid_credentials", L"Msg (auth_invalid_credentials)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountErrorText(Error(c.code, L"Msg")), c.text) << ::testing::PrintToString(c.code);
  }
}

TEST(AccountRulesTest, WhichVerificationErrorsKeepTheTwoStepForm) {
  // AUTH_MFA_INVALID is the code tried with several counts: 2 and -1 keep the form, 0 closes it. A
  // check such as attemptsLeft <= 0 would wrongly throw the player out when no count was sent. The
  // rate limit and the API failures keep the form as well, while a dead ticket or a ban ends it.
  struct Case {
    const wchar_t* code;
    int attemptsLeft;
    bool stays;
  } cases[] = {
      {L"AUTH_MFA_INVALID", 2, true},          {L"AUTH_MFA_INVALID", -1, true},
      {L"AUTH_MFA_INVALID", 0, false},         {L"RATE_LIMITED", -1, true},
      {L"ACCOUNT_API_UNREACHABLE", -1, true},  {L"ACCOUNT_API_TIMEOUT", -1, true},
      {L"ACCOUNT_RESPONSE_INVALID", -1, true}, {L"AUTH_MFA_TICKET_INVALID", -1, false},
      {L"AUTH_ACCOUNT_BANNED", -1, false},     {L"ACCOUNT_MFA_INPUT_INVALID", -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StaysInTwoStep(Error(c.code, L"m", c.attemptsLeft)), c.stays)
        << ::testing::PrintToString(c.code) << " " << c.attemptsLeft;
  }
}

TEST(AccountRulesTest, TheCodeBoxKeepsWhatItsModeAccepts) {
  // Digit mode drops everything but ASCII digits and then cuts to six, so "1234567" becomes
  // "123456" and full-width digits vanish. Recovery mode upper-cases, keeps ASCII letters, digits
  // and the hyphen, and cuts to eleven characters: "k7m2q-x9rtp-extra" ends as "K7M2Q-X9RTP".
  // Accented letters and the underscore are dropped, which leaves "T1" in the last row.
  struct Case {
    const wchar_t* typed;
    bool recovery;
    const wchar_t* kept;
    bool submits;
  } cases[] = {
      {L"12345", false, L"12345", false},
      {L"12345a6", false, L"123456", true},
      {L"123456", false, L"123456", true},
      {L"1234567", false, L"123456", true},
      {L" 12 34 56 ", false, L"123456", true},
      {L"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", false, L"", false},  // full-width digits
      {L"abc-", false, L"", false},
      {L"k7m2q x9rtp", true, L"K7M2QX9RTP", false},
      {L"k7m2q-x9rtp", true, L"K7M2Q-X9RTP", false},
      {L"k7m2q-x9rtp-extra", true, L"K7M2Q-X9RTP", false},
      {L"123456", true, L"123456", false},
      {L"\u00E9t\u00E9_1", true, L"T1", false},
  };
  for (const Case& c : cases) {
    // The filtered text, not the typed text, goes to SubmitsAtOnce. That is why "12345a6" submits:
    // the letter is gone and six digits remain. The same six digits in recovery mode must wait for
    // the player.
    const std::wstring kept = FilterCode(c.typed, c.recovery);
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(std::wstring(c.typed));
    EXPECT_EQ(SubmitsAtOnce(kept, c.recovery), c.submits)
        << ::testing::PrintToString(std::wstring(c.typed));
  }
  // The limits of the box are wider than the 6 and 11 characters that the filter keeps, which
  // leaves room for a stray separator in the typed text.
  EXPECT_EQ(CodeBoxLimit(false), 8);
  EXPECT_EQ(CodeBoxLimit(true), 16);
}

TEST(AccountRulesTest, TheTicketDeadline) {
  // Five seconds are taken off the lifetime, with a floor of 10: 16 gives 11, 15 gives 10, and 3
  // would give -2 but is raised to 10. Zero and negative lifetimes count as 300 and give 295.
  struct Case {
    int expiresIn, seconds;
  } cases[] = {{3, 10}, {-1, 295}, {0, 295}, {15, 10}, {16, 11}, {300, 295}, {600, 595}};
  for (const Case& c : cases) EXPECT_EQ(MfaDeadlineSeconds(c.expiresIn), c.seconds) << c.expiresIn;
}

TEST(AccountRulesTest, WhichVersionsSendTheMachineKey) {
  // The key is sent from 0.1.21 on. Parts compare as numbers, not as text, so 0.1.9 is older than
  // 0.1.21 and "00.01.021" equals it. A suffix after the third number is ignored, but a missing or
  // non-numeric part, or a leading "v", means no key. The huge first part must not overflow into a
  // small or negative number.
  struct Case {
    const wchar_t* version;
    bool key;
  } cases[] = {
      {L"0.1.20", false},
      {L"0.1.21", true},
      {L"1.0.0", true},
      {L"0.2.0", true},
      {L"0.1.21-beta", true},
      {L"0.1.9", false},
      {L"0.1", false},
      {L"", false},
      {L"v0.1.21", false},
      {L"0.1.x", false},
      {L"00.01.021", true},
      {L"0.0.99", false},
      {L"99999999999999.0.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IncludeMachineKey(c.version), c.key)
        << ::testing::PrintToString(std::wstring(c.version));
  }
}

TEST(AccountRulesTest, PaneCommandsByState) {
  // Both structs are filled by position, so moving or inserting a bool in either shifts the
  // meaning of the rows while they still compile. Visible and enabled are separate answers: a
  // closed pane hides its buttons yet reports them enabled, and the busy row disables both submit
  // buttons without hiding the form.
  struct Case {
    const char* name;
    PaneState state;
    PaneCommands expected;
  } cases[] = {
      {"closed",
       {false, false, false, false, true},
       {false, false, true, false, true, false, false}},
      {"password form",
       {true, false, false, false, true},
       {true, true, true, false, true, true, false}},
      {"password form, no links",
       {true, false, false, false, false},
       {true, true, true, false, true, false, false}},
      {"busy", {true, false, false, true, true}, {true, true, false, false, false, true, false}},
      {"two-step", {true, false, true, false, true}, {true, false, true, true, true, false, false}},
      {"signed in",
       {true, true, false, false, true},
       {false, false, true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    const PaneCommands got = ComputePaneCommands(c.state);
    EXPECT_EQ(got.staySignedInVisible, c.expected.staySignedInVisible) << c.name;
    EXPECT_EQ(got.signInVisible, c.expected.signInVisible) << c.name;
    EXPECT_EQ(got.signInEnabled, c.expected.signInEnabled) << c.name;
    EXPECT_EQ(got.twoStepVisible, c.expected.twoStepVisible) << c.name;
    EXPECT_EQ(got.twoStepEnabled, c.expected.twoStepEnabled) << c.name;
    EXPECT_EQ(got.linksVisible, c.expected.linksVisible) << c.name;
    EXPECT_EQ(got.signOutVisible, c.expected.signOutVisible) << c.name;
  }
}

TEST(AccountRulesTest, EditBoxesSitInTheirFramesAtEveryScale) {
  // At 96 dpi the box is inset by 10 at the sides and centred vertically with a height of 20: the
  // frame's middle is 137, giving 127 to 147. Other scales multiply these edges and round halves
  // up, as at 120 dpi, where 710 * 1.25 = 887.5 becomes 888.
  const RectF frame{700, 119, 958, 155};  // 36 DIPs high
  struct Case {
    int dpi;
    PixelRect rect;
  } cases[] = {
      {96, {710, 127, 948, 147}},
      {120, {888, 159, 1185, 184}},
      {144, {1065, 191, 1422, 221}},
      {192, {1420, 254, 1896, 294}},
  };
  for (const Case& c : cases) {
    const PixelRect got = EditBoxRect(frame, c.dpi);
    EXPECT_EQ(got, c.rect) << c.dpi;
  }
  // The height must scale exactly, 20 * 1.5 = 30 and 20 * 1.25 = 25, although the top edge was
  // rounded. Rounding the edges in different directions would make the box a pixel too high or too
  // low.
  EXPECT_EQ(EditBoxRect(frame, 144).bottom - EditBoxRect(frame, 144).top, 30);
  EXPECT_EQ(EditBoxRect(frame, 120).bottom - EditBoxRect(frame, 120).top, 25);
}

TEST(AccountRulesTest, WhichEditBoxesShow) {
  // An empty frame stands for a layout that has not been computed yet. It hides the boxes even
  // when the pane state would show them.
  const RectF f{0, 0, 100, 36}, none{};
  struct Case {
    const char* name;
    bool open, signedIn, queue, mfa;
    RectF frame;
    bool login, password, code;
  } cases[] = {
      {"password form", true, false, false, false, f, true, true, false},
      {"two-step", true, false, false, true, f, false, false, true},
      {"queue", true, false, true, false, f, false, false, false},
      {"signed in", true, true, false, false, f, false, false, false},
      {"closed", false, false, false, false, f, false, false, false},
      {"no frame yet", true, false, false, false, none, false, false, false},
  };
  for (const Case& c : cases) {
    const EditBoxesShown got =
        ShownEditBoxes(c.open, c.signedIn, c.queue, c.mfa, c.frame, c.frame, c.frame);
    EXPECT_EQ(got.login, c.login) << c.name;
    EXPECT_EQ(got.password, c.password) << c.name;
    EXPECT_EQ(got.code, c.code) << c.name;
  }
}

TEST(AccountRulesTest, QueueOverlayLayout) {
  // The card is 460 wide and centred across: (1000 - 460) / 2 = 270. Its vertical middle is (209 +
  // 471) / 2 = 340, which is 20 below the middle of the 640 high window. The heading and the bar
  // are inset by 28 on both sides.
  const QueueOverlayLayout wide = LayOutQueueOverlay(1000, 640);
  EXPECT_EQ(wide.card, (RectF{270, 209, 730, 471}));
  EXPECT_EQ(wide.heading, (RectF{298, 231, 702, 263}));
  EXPECT_EQ(wide.position.top, 275);
  EXPECT_EQ(wide.wait.top, 303);
  EXPECT_EQ(wide.bar, (RectF{298, 337, 702, 361}));
  EXPECT_EQ(wide.reason.top, 375);
  EXPECT_EQ(wide.cancel, (RectF{410, 409, 590, 449}));
  const QueueOverlayLayout narrow = LayOutQueueOverlay(400, 560);
  // A window too narrow for the full 460 shrinks the card to the window width less 60: 400 - 60 =
  // 340.
  EXPECT_EQ(narrow.card.Width(), 340);
}

TEST(AccountRulesTest, PaneCommandsAreTheOnlyOnesHitInsideThePane) {
  for (int id = 1; id < 30; ++id) {
    // The pane's ids have a gap: 18 (server status) and 19 (cancel sign-in) lie between its two
    // ranges but do not belong to it. A single range check from 13 to 22 would fail here.
    const bool pane = (id >= 13 && id <= 17) || (id >= 20 && id <= 22);
    EXPECT_EQ(IsPaneCommand(id), pane) << id;
  }
}

}  // namespace
}  // namespace dl::ui
