/*
 * Pins the launcher's decisions as functions of plain values: the command table, which buttons
 * work in which state, which links may open, the status and news texts, and when a screenshot is
 * due. State structs go in, and captions, flags or a next step come out, so no window or running
 * game is needed. The larger state tables start from one ready state and change a field or two per
 * row, which shows what each field does on its own. Texts are compared in full, so a change of
 * wording has to be made here too.
 */
#include "ui/rules/launcher_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dl::ui {
namespace {

// --- Commands ---------------------------------------------------------------------

TEST(CommandsTest, CreatedInTableOrderWithTheirCaptions) {
  // The order is part of the check and does not follow the ids: 11, 12, 18 and 19 come before 6,
  // for example. Captions are not unique, since 9 and 13 both read "Sign in", so a command has to
  // be found by its id.
  struct Expected {
    std::int32_t id;
    const wchar_t* caption;
  } expected[] = {
      {1, L"Minimise"},
      {2, L"Close"},
      {3, L"Website"},
      {4, L"Discord"},
      {5, L"Buy Me a Coffee"},
      {11, L"Back"},
      {12, L"Open on website"},
      {18, L"Server status"},
      {19, L"Cancel sign-in"},
      {6, L"Settings"},
      {7, L"Verify and repair"},
      {8, L"Pause"},
      {9, L"Sign in"},
      {23, L"Repair Easy Anti-Cheat"},
      {22, L"Use a recovery code"},
      {15, L"Stay signed in"},
      {13, L"Sign in"},
      {21, L"Back to password"},
      {20, L"Verify code"},
      {14, L"Sign out"},
      {16, L"Create account"},
      {17, L"Forgot password"},
      {10, L"Play"},
  };
  const auto commands = FixedCommands();
  // This must stop the test on a mismatch, because the loop below uses the same index for both
  // tables and would read past the end of the shorter one.
  ASSERT_EQ(commands.size(), std::size(expected));
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].id, expected[i].id);
    EXPECT_EQ(commands[i].caption, expected[i].caption);
  }
}

TEST(CommandsTest, FixedTooltips) {
  struct Case {
    // An empty tooltip is an expected result here: those commands start without one, and a text
    // appearing in the fixed table would fail the row.
    std::int32_t id;
    const wchar_t* tooltip;
  } cases[] = {
      {kCommandMinimise, L"Minimise"},
      {kCommandClose, L"Close"},
      {kCommandBack, L"Back to the news tiles (Esc)"},
      {kCommandVerify, L"Checks every game file and downloads only what is missing or damaged"},
      {kCommandPause, L"Stops the update; downloaded parts are kept"},
      {kCommandAccount, L"Sign in to your account to play"},
      {kCommandRepairEac,
       L"Installs or repairs the Easy Anti-Cheat service the game needs. Windows asks for "
       L"permission once."},
      {kCommandRecoveryCode,
       L"Switch between the code of your authenticator app and one of your recovery codes"},
      {kCommandStaySignedIn,
       L"Keeps you signed in on this computer. Only an encrypted renewal token is stored."},
      {kCommandBackToPassword, L"Go back and enter your login name and password again"},
      {kCommandSettings, L"Window mode, resolution, quality and more, before the game starts"},
      // Set later (links, article, status) or never.
      {kCommandWebsite, L""},
      {kCommandOpenOnWebsite, L""},
      {kCommandServerStatus, L""},
      {kCommandSignIn, L""},
      {kCommandPlay, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The table is held in a local variable because the iterator found below points into it and is
    // still read in the last check of the loop.
    const auto commands = FixedCommands();
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const CommandSpec& s) { return s.id == c.id; });
    // Ends the test if the id is missing, since the next line dereferences the iterator.
    ASSERT_NE(found, commands.end());
    EXPECT_EQ(found->tooltip, c.tooltip);
  }
}

TEST(CommandsTest, FocusVisibilityAndActivation) {
  for (const CommandSpec& command : FixedCommands()) {
    SCOPED_TRACE(command.id);
    const bool titleOrLink = command.id >= 1 && command.id <= 5;
    // The title bar buttons, the links (ids 1 to 5) and the server status (18) are skipped by the
    // keyboard. The other commands in the table take focus.
    EXPECT_EQ(TakesKeyboardFocus(command.id), !titleOrLink && command.id != 18);
    // Only Minimise and Close show from the start. The rest must be made visible later by the
    // state of the launcher.
    EXPECT_EQ(VisibleFromStart(command.id), command.id == 1 || command.id == 2);
  }
  // News tiles are not in the fixed table, so the loop above does not reach them. Their ids count
  // up from kCommandFirstNewsTile, and they take focus too.
  EXPECT_TRUE(TakesKeyboardFocus(kCommandFirstNewsTile + 3));

  // A fixed command activates only if it exists, is visible and is enabled, and the Play rows
  // switch off one condition at a time. Ids from kCommandFirstNewsTile up ignore all three flags.
  // The last row sits one below that border and is refused because it does not exist, which guards
  // against an off-by-one in the comparison.
  struct Case {
    std::int32_t id;
    bool exists, visible, enabled, activates;
  } cases[] = {
      {kCommandPlay, true, true, true, true},
      {kCommandPlay, true, true, false, false},
      {kCommandPlay, true, false, true, false},
      {kCommandPlay, false, true, true, false},
      // News tiles are not part of the button rules.
      {kCommandFirstNewsTile, true, false, false, true},
      {kCommandFirstNewsTile + 7, false, false, false, true},
      {kCommandFirstNewsTile - 1, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << " " << c.exists << c.visible << c.enabled);
    EXPECT_EQ(MayActivate(c.id, c.exists, c.visible, c.enabled), c.activates);
  }
}

TEST(CommandsTest, VariableTooltipsAndCaptions) {
  EXPECT_EQ(LinkTooltip(L"Discord", L"discord.gg"), L"Discord (discord.gg)");
  // No time means that the status could not be read. A time is shown with two digits per part, so
  // 7, 5, 9 becomes 07:05:09.
  EXPECT_EQ(ServerStatusTooltip(std::nullopt), L"The server status could not be read");
  EXPECT_EQ(ServerStatusTooltip(ClockTime{7, 5, 9}), L"Updated 07:05:09");
  EXPECT_EQ(ServerStatusTooltip(ClockTime{23, 59, 59}), L"Updated 23:59:59");
  EXPECT_EQ(AccountButton(false).caption, L"Sign in");
  EXPECT_EQ(AccountButton(false).tooltip, L"Sign in to your account to play");
  EXPECT_EQ(AccountButton(true).caption, L"Account");
  EXPECT_EQ(AccountButton(true).tooltip, L"Your account");
  // File time counts steps of 100 nanoseconds from the year 1601, so Unix second 0 is already a
  // large number. One second is 10,000,000 steps, and 1.5 seconds add 15,000,000, so the fraction
  // must survive the conversion.
  EXPECT_EQ(UnixSecondsToFileTimeTicks(0), 116444736000000000);
  EXPECT_EQ(UnixSecondsToFileTimeTicks(1.5), 116444736015000000);
}

TEST(CommandsTest, Links) {
  EXPECT_EQ(LinkCommand(settings::LinkKind::Website), kCommandWebsite);
  EXPECT_EQ(LinkCommand(settings::LinkKind::Discord), kCommandDiscord);
  EXPECT_EQ(LinkCommand(settings::LinkKind::Coffee), kCommandCoffee);
  // The host comes back in lower case without scheme or path. Text that does not parse as a link
  // is returned unchanged, so a tooltip built from it still has something to show.
  EXPECT_EQ(LinkHost(L"https://Discord.GG/duskmere"), L"discord.gg");
  EXPECT_EQ(LinkHost(L"not a link"), L"not a link");
  EXPECT_EQ(LinkTooltip(L"Website", LinkHost(L"https://www.duskmerelegends.com/")),
            L"Website (www.duskmerelegends.com)");

  // The first host of a pair is the current one and the second is an old one. An address on the
  // old host is moved to the current host with its path kept, so /news stays /news.
  const product::HostPair rows[] = {{L"www.duskmerelegends.com", L"www.old-duskmere.com"}};
  struct Case {
    const wchar_t* address;
    // An empty optional means that the address is not opened at all. Plain http and a user name
    // before the host are refused even though the host itself is in the table, and so are file
    // addresses and local paths.
    std::optional<std::wstring> opened;
  } cases[] = {
      {L"https://www.duskmerelegends.com/news", L"https://www.duskmerelegends.com/news"},
      {L"https://www.old-duskmere.com/news", L"https://www.duskmerelegends.com/news"},
      {L"http://www.duskmerelegends.com/", std::nullopt},
      {L"https://user@www.duskmerelegends.com/", std::nullopt},
      {L"file:///C:/Windows/System32/calc.exe", std::nullopt},
      {L"C:\\Windows\\notepad.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.address)));
    EXPECT_EQ(LinkToOpen(c.address, rows), c.opened);
  }
}

// --- Button rules -------------------------------------------------------------------

TEST(ButtonRulesTest, StatesAgainstCaptionsEnabledAndVisibleFlags) {
  // The state of a running launcher, from which each row changes a little.
  ButtonState ready;
  // Fields not named here keep their defaults. The "ready" row depends on those defaults being
  // idle: no update, no running game and no Easy Anti-Cheat work.
  ready.settingsLoaded = ready.engineExists = ready.installed = true;
  // Each call changes its own copy of the ready state, so no row can affect another. The change
  // may also replace the whole state, as the "not configured" row does with s = {}.
  const auto with = [&](auto change) {
    ButtonState s = ready;
    change(s);
    return s;
  };
  // Play is blocked by a missing game, an update, a running or starting game, and an Easy
  // Anti-Cheat setup, but not by a missing engine. Verify does need the engine, yet works without
  // an installed game. Repair needs eacNeeded as well as an idle launcher. Settings stay open
  // during an update or a setup and close while the game starts or runs.
  struct Case {
    const char* name;
    ButtonState state;
    bool play;
    const wchar_t* playCaption;
    bool verify, repairEac, settings, pause;  // pause: visible and enabled
    bool settingsWhileRunningTooltip;
  } cases[] = {
      {"starting, nothing loaded", ButtonState{}, false, L"Play", false, false, false, false,
       false},
      {"not configured", with([](ButtonState& s) { s = {}; }), false, L"Play", false, false, false,
       false, false},
      {"not installed", with([](ButtonState& s) { s.installed = false; }), false, L"Play", true,
       false, true, false, false},
      {"ready", ready, true, L"Play", true, false, true, false, false},
      {"ready, needs Easy Anti-Cheat", with([](ButtonState& s) { s.eacNeeded = true; }), true,
       L"Play", true, true, true, false, false},
      {"updating", with([](ButtonState& s) { s.updating = true; }), false, L"Play", false, false,
       true, true, false},
      {"installing from nothing", with([](ButtonState& s) {
         // Pause follows the update alone, so it must also show during a first installation, when
         // nothing is installed yet.
         s.installed = false;
         s.updating = true;
       }),
       false, L"Play", false, false, true, true, false},
      {"game running", with([](ButtonState& s) {
         s.gameRunning = true;
         // Without this the repair button would be off anyway, and the row would not prove that a
         // running game blocks it.
         s.eacNeeded = true;
       }),
       false, L"Play", false, false, false, false, true},
      {"starting the game", with([](ButtonState& s) { s.playBusy = true; }), false, L"Play", false,
       false, false, false, false},
      {"starting a game that needs Easy Anti-Cheat", with([](ButtonState& s) {
         s.playBusy = true;
         // Set for the same purpose as in the running game row: here it must be playBusy that
         // turns the repair button off.
         s.eacNeeded = true;
       }),
       false, L"Play", false, false, false, false, false},
      {"Easy Anti-Cheat setup runs", with([](ButtonState& s) {
         s.eacNeeded = true;
         s.eacBusy = true;
       }),
       false, L"Play", false, false, true, false, false},
      {"Easy Anti-Cheat setup failed", with([](ButtonState& s) {
         s.eacNeeded = true;
         // A failed setup changes the caption to "Retry" and leaves Play, Verify and Repair
         // usable, unlike the running setup in the row before.
         s.eacFailed = true;
       }),
       true, L"Retry", true, true, true, false, false},
      {"no engine (settings loaded, trust failed)",
       with([](ButtonState& s) { s.engineExists = false; }), true, L"Play", false, false, true,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonRules rules = ComputeButtonRules(c.state);
    EXPECT_EQ(rules.playEnabled, c.play);
    EXPECT_EQ(rules.playCaption, c.playCaption);
    EXPECT_EQ(rules.verifyEnabled, c.verify);
    EXPECT_EQ(rules.repairEacEnabled, c.repairEac);
    EXPECT_EQ(rules.settingsEnabled, c.settings);
    EXPECT_EQ(rules.pauseVisible, c.pause);
    EXPECT_EQ(rules.pauseEnabled, c.pause);
    // The tooltip that explains the locked settings belongs to a running game. While the game is
    // still starting, Settings is disabled too but keeps its normal tooltip.
    EXPECT_EQ(rules.settingsTooltip,
              c.settingsWhileRunningTooltip
                  ? L"Close the game to change its settings here, or use its own settings "
                    L"window (F12)"
                  : L"Window mode, resolution, quality and more, before the game starts");
  }
}

TEST(ButtonRulesTest, FocusMovesToPlayOrNowhere) {
  // A control that is still usable keeps the focus, even if Play is disabled. Otherwise the focus
  // goes to Play if that is enabled, and to nothing if it is not. If nothing had the focus before,
  // a refresh must not take it, as the last row shows with Play enabled.
  struct Case {
    std::optional<std::int32_t> focused;
    bool stillUsable, playEnabled;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {kCommandVerify, true, false, kCommandVerify},
      {kCommandPause, false, true, kCommandPlay},
      {kCommandPause, false, false, std::nullopt},
      {std::nullopt, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // The -1 just labels the row without a focused control in the failure output.
    SCOPED_TRACE(c.focused.value_or(-1));
    EXPECT_EQ(FocusAfterRefresh(c.focused, c.stillUsable, c.playEnabled), c.expected);
  }
}

// --- Controller texts ----------------------------------------------------------------

TEST(ControllerTextsTest, StartAndGameTexts) {
  EXPECT_EQ(NotConfiguredStatus(L"launcher.json is missing next to the launcher."),
            L"The launcher is not configured: launcher.json is missing next to the launcher.");
  EXPECT_EQ(StartDetail(L"", L""), L"");
  // With both settings invalid the account setting wins, and the link setting is not mentioned.
  // The link notice appears when it is the sole problem.
  EXPECT_EQ(StartDetail(L"SETTINGS_API_BASE", L"SETTINGS_LINK"),
            L"Sign-in is off: an account setting in launcher.json is invalid "
            L"(SETTINGS_API_BASE).");
  EXPECT_EQ(StartDetail(L"", L"SETTINGS_LINK"),
            L"A link setting in launcher.json is invalid and that button is hidden "
            L"(SETTINGS_LINK).");
  // The notice fills the detail line whenever nothing else is in it.
  EXPECT_EQ(ShownDetail(L"", L"Sign-in is off"), L"Sign-in is off");
  EXPECT_EQ(ShownDetail(L"Downloaded 3 MB", L"Sign-in is off"), L"Downloaded 3 MB");
  EXPECT_EQ(ShownDetail(L"", L""), L"");
  EXPECT_EQ(GameStartFailedStatus(L"the game is not installed"),
            L"The game could not be started: the game is not installed");
}

TEST(ControllerTextsTest, StatusWhenTheGameEnds) {
  // The line is replaced only if it still reads "Game running". Then the saved status comes back,
  // or "Ready to play" if nothing was saved. Any other text was set while the game ran and must
  // not be overwritten, such as the warning about the update server.
  struct Case {
    const wchar_t* status;
    const wchar_t* saved;
    const wchar_t* expected;
  } cases[] = {
      {L"Game running", L"", L"Ready to play"},
      {L"Game running", L"Signed in. Press Play.", L"Signed in. Press Play."},
      // Someone else set the line meanwhile: it stays.
      {L"Cannot reach the update server. You can still play the installed version.", L"",
       L"Cannot reach the update server. You can still play the installed version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.status)));
    EXPECT_EQ(StatusAfterGameEnded(c.status, c.saved), c.expected);
  }
}

TEST(ControllerTextsTest, NewsFailures) {
  // An error without a code and failures to fetch the news give the same short text. Codes that
  // mean the news arrived but did not pass its checks are named in the text, so these two groups
  // must not be mixed up.
  struct Case {
    std::optional<std::string_view> code;
    const wchar_t* text;
  } cases[] = {
      {std::nullopt, L"No news available."},
      {"SOURCE_UNAVAILABLE", L"No news available."},
      {"DOWNLOAD_STALLED", L"No news available."},
      {"NEWS_INVALID", L"The news could not be verified and is not shown (NEWS_INVALID)."},
      {"RELEASE_PRODUCT_MISMATCH",
       L"The news could not be verified and is not shown (RELEASE_PRODUCT_MISMATCH)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code.value_or("(other error)")));
    EXPECT_EQ(NewsFailureText(c.code), c.text);
  }
}

// --- Easy Anti-Cheat --------------------------------------------------------------

TEST(EasyAntiCheatTextsTest, SetupTexts) {
  // The action changes just the verb of the status. The detail line about the Windows prompt is
  // the one that an installation shows as well.
  EXPECT_EQ(EacStartTexts(EacAction::kInstall).status,
            L"Installing Easy Anti-Cheat... Windows will ask for permission.");
  EXPECT_EQ(EacStartTexts(EacAction::kRepair).status,
            L"Repairing Easy Anti-Cheat... Windows will ask for permission.");
  EXPECT_EQ(EacStartTexts(EacAction::kRepair).detail,
            L"Choose Yes in the Windows window. This is needed once on this PC.");
}

TEST(EasyAntiCheatTextsTest, Previews) {
  // Words are matched with case, and an unknown word is no error: "Install" falls through to the
  // same notice as "missing". The zero column tells whether the preview empties the progress bar,
  // which the two failure words do.
  struct Case {
    const wchar_t* word;
    bool busy, failed, indeterminate, zero;
    const wchar_t* status;
    const wchar_t* detail;
  } cases[] = {
      {L"install", true, false, true, false,
       L"Installing Easy Anti-Cheat... Windows will ask for permission.",
       L"Choose Yes in the Windows window. This is needed once on this PC."},
      {L"declined", false, true, false, true,
       L"Easy Anti-Cheat needs your permission. Press Retry and choose Yes.",
       L"EAC_ELEVATION_DECLINED: the Windows permission prompt was refused"},
      {L"failed", false, true, false, true,
       L"Easy Anti-Cheat setup failed. Press Retry, or report the code below.",
       L"EAC_SETUP_FAILED: the setup ended with exit code 5"},
      {L"missing", false, false, false, false, L"Ready to play",
       L"Easy Anti-Cheat is not installed on this PC yet. Press Play: Windows will ask for "
       L"permission once."},
      {L"Install", false, false, false, false, L"Ready to play",
       L"Easy Anti-Cheat is not installed on this PC yet. Press Play: Windows will ask for "
       L"permission once."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.word)));
    const EacPreviewLook look = EacPreview(c.word);
    EXPECT_EQ(look.eacBusy, c.busy);
    EXPECT_EQ(look.eacFailed, c.failed);
    EXPECT_EQ(look.progressIndeterminate, c.indeterminate);
    EXPECT_EQ(look.progressZero, c.zero);
    EXPECT_EQ(look.status, c.status);
    EXPECT_EQ(look.detail, c.detail);
  }
}

// --- Screenshot modes ----------------------------------------------------------------

TEST(ScreenshotTest, WhenTheScreenshotIsTaken) {
  ScreenshotState ready;
  // Every wait is finished in this state and screenshotTaken keeps its default, so each row below
  // shows what one open condition changes.
  ready.screenshotMode = ready.updateDone = ready.newsDone = true;
  ready.settingsLoaded = ready.statusUrlSet = ready.statusDone = true;
  const auto with = [&](auto change) {
    ScreenshotState s = ready;
    change(s);
    return s;
  };
  // The update and the news must be done before the status counts. A pending status then gives
  // kAwaitStatus instead of kNotYet, which lets the caller tell this last wait from the others.
  // The status is waited for only if the settings loaded and hold a status address. In the last
  // two rows statusDone is false, but there is nothing to wait for, so the screenshot is taken.
  struct Case {
    const char* name;
    ScreenshotState state;
    ScreenshotStep step;
  } cases[] = {
      {"everything done", ready, ScreenshotStep::kTake},
      {"not a screenshot mode", with([](ScreenshotState& s) { s.screenshotMode = false; }),
       ScreenshotStep::kNotYet},
      {"taken already", with([](ScreenshotState& s) { s.screenshotTaken = true; }),
       ScreenshotStep::kNotYet},
      {"update pending", with([](ScreenshotState& s) { s.updateDone = false; }),
       ScreenshotStep::kNotYet},
      {"news pending", with([](ScreenshotState& s) { s.newsDone = false; }),
       ScreenshotStep::kNotYet},
      {"status pending", with([](ScreenshotState& s) { s.statusDone = false; }),
       ScreenshotStep::kAwaitStatus},
      {"no status address", with([](ScreenshotState& s) {
         s.statusUrlSet = false;
         s.statusDone = false;
       }),
       ScreenshotStep::kTake},
      {"settings failed", with([](ScreenshotState& s) {
         s.settingsLoaded = false;
         s.statusDone = false;
       }),
       ScreenshotStep::kTake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextScreenshotStep(c.state), c.step);
  }
}

TEST(ScreenshotTest, OutputLines) {
  // Each line ends with its own line break, so the caller must not add another. The path is
  // printed on failure too, which tells which screenshot is missing.
  EXPECT_EQ(WindowScreenshotLine(true, L"C:\\shots\\a.png"),
            L"screenshot written: C:\\shots\\a.png\n");
  EXPECT_EQ(WindowScreenshotLine(false, L"a.png"), L"screenshot FAILED: a.png\n");
  // The line for the settings window takes no success flag, so it may be used only after the file
  // has been written.
  EXPECT_EQ(SettingsScreenshotLine(L"s.png"), L"screenshot written: s.png\n");
}

}  // namespace
}  // namespace dl::ui
