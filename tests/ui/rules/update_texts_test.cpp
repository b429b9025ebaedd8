/*
 * Checks the wording the launcher shows during and after an update, and the throttle that limits
 * how often progress is posted. Most of the functions depend on their arguments alone, so tables
 * of inputs and exact strings cover them: status lines, error codes, result texts, byte amounts,
 * times and percentages. ProgressDetail joins the formatted amounts, rate and remaining time into
 * one line. ProgressThrottle is the exception: it remembers its last post, so its steps run in
 * order on one object.
 */
#include "ui/rules/update_texts.h"

#include <gtest/gtest.h>

namespace dl::ui {
namespace {

// --- Status lines ---------------------------------------------------------------------

TEST(UpdateTextsTest, StatusLinesOfTheFlow) {
  EXPECT_EQ(UpdateStartStatus(false), L"Checking for updates...");
  EXPECT_EQ(UpdateStartStatus(true), L"Verifying game files...");
  // With nothing to download the line says "Installing" and names no size.
  EXPECT_EQ(WorkFoundStatus(L"1.1.0", 0), L"Installing 1.1.0");
  // One byte is already a download, even though the amount rounds down to 0 KiB.
  EXPECT_EQ(WorkFoundStatus(L"1.1.0", 1), L"Downloading 1.1.0 (0 KiB)");
  EXPECT_EQ(WorkFoundStatus(L"1.1.0", 33554432), L"Downloading 1.1.0 (32.0 MiB)");
  EXPECT_EQ(LauncherStagedStatus(L"2.0.0"), L"Updating the launcher to 2.0.0...");
}

// Codes are matched exactly, including case. A code without its own text gets the general failure
// line, as does an empty one, so a new code still produces a readable status.
TEST(UpdateTextsTest, EveryErrorCodeHasItsStatus) {
  const wchar_t* unreachable =
      L"Cannot reach the update server. You can still play the installed version.";
  const wchar_t* unverified =
      L"The update could not be verified and was not installed. Please report this code.";
  struct Case {
    const char* code;
    const wchar_t* status;
  } cases[] = {
      {"SOURCE_UNAVAILABLE", unreachable},
      {"DOWNLOAD_STALLED", unreachable},
      {"DISK_SPACE_LOW", L"Not enough free disk space for the update."},
      {"INSTALL_LOCKED", L"Another launcher is updating the game."},
      {"APPLY_FAILED_ROLLED_BACK",
       L"Game files are in use. Close the game and try again; nothing was changed."},
      {"RELEASE_SIGNATURE_INVALID", unverified},
      {"RELEASE_KEY_UNTRUSTED", unverified},
      {"RELEASE_ROLLBACK", unverified},
      {"RELEASE_SEQUENCE_REUSED", unverified},
      {"RELEASE_EXPIRED", unverified},
      {"MANIFEST_HASH_MISMATCH", unverified},
      {"CHUNK_HASH_MISMATCH", unverified},
      {"FILE_HASH_MISMATCH", unverified},
      {"MANIFEST_INVALID", L"The update failed. Please try again."},
      {"RELEASE_PRODUCT_MISMATCH", L"The update failed. Please try again."},
      {"NOT_INSTALLED", L"The update failed. Please try again."},
      {"install_locked", L"The update failed. Please try again."},  // codes are exact
      {"", L"The update failed. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(UpdateErrorStatus(c.code), c.status);
  }
}

TEST(UpdateTextsTest, ResultOfEveryOutcome) {
  const auto outcome = [](TaskEnd end, bool full, bool work, std::string code = {},
                          std::wstring message = {}) {
    return TaskOutcome{end, full, work, std::move(code), std::move(message)};
  };
  const wchar_t* note = L"Launcher update skipped (SOURCE_UNAVAILABLE).";
  struct Case {
    const char* name;
    TaskOutcome outcome;
    // Fills the detail line only if the outcome has nothing of its own to put there. It is a plain
    // pointer, so the text behind it has to end in a zero character.
    const wchar_t* note;
    std::int32_t kind;
    bool paused;
    const wchar_t* status;
    // A finished update shows the note. A failed one shows its error code or, for other errors,
    // the message; the note appears only if that message is empty. The "locked" row therefore
    // loses its note and shows INSTALL_LOCKED.
    const wchar_t* detail;
  } cases[] = {
      {"update done", outcome(TaskEnd::kFinished, false, true), L"", 1, false, L"Ready to play",
       L""},
      {"up to date", outcome(TaskEnd::kFinished, false, false), L"", 1, false, L"Ready to play",
       L""},
      {"verify found nothing", outcome(TaskEnd::kFinished, true, false), L"", 1, false,
       L"All game files are intact. Ready to play", L""},
      {"verify repaired", outcome(TaskEnd::kFinished, true, true), L"", 1, false, L"Ready to play",
       L""},
      {"finished, launcher note", outcome(TaskEnd::kFinished, false, false), note, 1, false,
       L"Ready to play", note},
      {"paused", outcome(TaskEnd::kCancelled, false, true), L"", 2, true,
       L"Update paused. Downloaded parts are kept; press Verify and repair to continue.", L""},
      {"locked", outcome(TaskEnd::kUpdateError, false, false, "INSTALL_LOCKED"), note, 2, false,
       L"Another launcher is updating the game.", L"INSTALL_LOCKED"},
      {"refused release", outcome(TaskEnd::kUpdateError, false, false, "RELEASE_ROLLBACK"), L"", 2,
       false, L"The update could not be verified and was not installed. Please report this code.",
       L"RELEASE_ROLLBACK"},
      {"unexpected error", outcome(TaskEnd::kOtherError, false, false, {}, L"bad_alloc"), note, 2,
       false, L"The update failed. Please try again.", L"bad_alloc"},
      {"unexpected error without message", outcome(TaskEnd::kOtherError, false, false), note, 2,
       false, L"The update failed. Please try again.", note},
      {"launcher failure note", outcome(TaskEnd::kFinished, false, false),
       kLauncherUpdateFailedNote.data(), 1, false, L"Ready to play",
       L"The launcher update could not be applied; you are on the previous version."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultTexts texts = UpdateResultTexts(c.outcome, c.note);
    EXPECT_EQ(texts.kind, c.kind);
    // A pause shares kind 2 with the errors, so this flag is what tells them apart.
    EXPECT_EQ(texts.paused, c.paused);
    EXPECT_EQ(texts.status, c.status);
    EXPECT_EQ(texts.detail, c.detail);
  }
}

TEST(UpdateTextsTest, LauncherSelfUpdateNotes) {
  // The first argument says that the launcher's check went well, which leaves nothing to note.
  // Otherwise the code is added in brackets if there is one.
  EXPECT_EQ(LauncherSkippedNote(true, std::nullopt), L"");
  EXPECT_EQ(LauncherSkippedNote(false, "RELEASE_EXPIRED"),
            L"Launcher update skipped (RELEASE_EXPIRED).");
  EXPECT_EQ(LauncherSkippedNote(false, std::nullopt), L"Launcher update skipped.");
}

// Only the last path component counts, compared without regard to case, and both slash and
// backslash separate components. A directory of that name or a longer file name such as one ending
// in ".bak" does not match.
TEST(UpdateTextsTest, EasyAntiCheatBootstrapByFileName) {
  struct Case {
    const wchar_t* executable;
    bool eac;
  } cases[] = {
      {L"start_protected_game.exe", true},
      {L"Binaries/Win64/START_Protected_Game.EXE", true},
      {L"bin\\start_protected_game.exe", true},
      {L"DuskmereLegends.exe", false},
      {L"start_protected_game.exe/DuskmereLegends.exe", false},
      {L"start_protected_game.exe.bak", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    // The path is a wide string, so it is turned into printable narrow text for the trace.
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.executable)));
    EXPECT_EQ(UsesEasyAntiCheat(c.executable), c.eac);
  }
}

// --- Progress texts --------------------------------------------------------------------

TEST(ProgressTextsTest, ByteAmounts) {
  // The unit is chosen from the exact byte count before rounding. One byte below 1 MiB is
  // therefore still "1024 KiB" and one below 1 GiB "1024.0 MiB". KiB has no decimals, MiB one and
  // GiB two; nothing larger than GiB is used.
  struct Case {
    std::int64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0 KiB"},
      {511, L"0 KiB"},
      {512, L"1 KiB"},  // halves round away from zero
      {1048575, L"1024 KiB"},
      {1048576, L"1.0 MiB"},
      {1572864, L"1.5 MiB"},
      {1073741823, L"1024.0 MiB"},
      {1073741824, L"1.00 GiB"},
      {5368709120, L"5.00 GiB"},
      {1099511627776, L"1024.00 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatByteAmount(c.bytes), c.text);
  }
}

TEST(ProgressTextsTest, RemainingTime) {
  // Below 60 the seconds are rounded up, with at least 1, so 59.5 reads "60 s left". From 60 on
  // the fraction is cut off: 61.9 gives 1 min 01 s. From an hour on the seconds disappear, and
  // hours are not turned into days: 604800 / 3600 = 168.
  struct Case {
    double seconds;
    const wchar_t* text;
  } cases[] = {
      {0, L"1 s left"},
      {0.2, L"1 s left"},
      {1.0, L"1 s left"},
      {1.01, L"2 s left"},
      {59.5, L"60 s left"},
      {60, L"1 min 00 s left"},
      {61.9, L"1 min 01 s left"},
      {3599.9, L"59 min 59 s left"},
      {3600, L"1 h 00 min left"},
      {3660, L"1 h 01 min left"},
      {604800, L"168 h 00 min left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(RemainingTimeText(c.seconds), c.text);
  }
}

TEST(ProgressTextsTest, Percent) {
  // A total of zero gives 0 % instead of a division by zero.
  EXPECT_EQ(Percent(0, 0), 0);
  EXPECT_EQ(Percent(5, 0), 0);
  EXPECT_EQ(Percent(1, 3), 33);
  EXPECT_EQ(Percent(2, 3), 66);  // floor, not rounded
  EXPECT_EQ(Percent(3, 3), 100);
  // Large amounts do not overflow the product.
  EXPECT_EQ(Percent(INT64_MAX / 2, INT64_MAX), 49);
  // Multiplying this value by 100 would exceed 64 bits. The row above expects 49 because INT64_MAX
  // is odd and its halved value is rounded down, just short of 50 %.
  EXPECT_EQ(Percent(INT64_MAX, INT64_MAX), 100);
}

TEST(ProgressTextsTest, DetailLinePerPhase) {
  const std::int64_t MiB = 1048576;
  struct Case {
    std::int32_t phase;
    std::int64_t done, total;
    std::optional<double> rate, remaining;
    // No value means the phase has no line of its own, and the display then keeps the previous
    // one. That holds for the finished phase 5 and for the unknown phase 9.
    std::optional<std::wstring> detail;
  } cases[] = {
      {0, 0, 0, std::nullopt, std::nullopt, L"Checking the release..."},
      {1, 256 * MiB, 1024 * MiB, std::nullopt, std::nullopt,
       L"Verified 256.0 MiB of 1.00 GiB (25 %)"},
      {2, 3 * MiB, 32 * MiB, 1.5 * MiB, std::nullopt,
       L"Downloaded 3.0 MiB of 32.0 MiB (9 %) \u00B7 1.5 MiB/s"},
      {2, 3 * MiB, 32 * MiB, 1.5 * MiB, 19.4,
       L"Downloaded 3.0 MiB of 32.0 MiB (9 %) \u00B7 1.5 MiB/s \u00B7 20 s left"},
      {3, 700 * 1024, 1024 * 1024, 100 * 1024.0, 3.2,
       L"Built 700 KiB of 1.0 MiB (68 %) \u00B7 100 KiB/s \u00B7 4 s left"},
      // Done: no time left, not "1 s left".
      {2, 32 * MiB, 32 * MiB, 4.0 * MiB, 0.0,
       L"Downloaded 32.0 MiB of 32.0 MiB (100 %) \u00B7 4.0 MiB/s"},
      {4, 0, 12, std::nullopt, std::nullopt, L"Applying update..."},
      {5, 1, 1, std::nullopt, std::nullopt, std::nullopt},
      {9, 1, 1, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << c.phase << " done " << c.done);
    // Rate and remaining time are each appended only if present, and the time is rounded up: 19.4
    // becomes "20 s left". A remaining time of 0 is left out altogether.
    EXPECT_EQ(ProgressDetail(c.phase, c.done, c.total, c.rate, c.remaining), c.detail);
  }
}

// --- Throttling -------------------------------------------------------------------------

TEST(ProgressThrottleTest, OnePostPer100MsPerPhase) {
  // Converts the table's milliseconds to the nanoseconds that ShouldPost takes.
  const std::int64_t ms = 1'000'000;
  ProgressThrottle throttle(0);
  struct Step {
    std::int32_t phase;
    std::int64_t done, total, atMs;
    bool posted;
  } steps[] = {
      {0, 0, 0, 0, true},       // the first report of a phase always passes
      {1, 10, 100, 1, true},    // a phase change passes
      {1, 20, 100, 50, false},  // same phase within 100 ms
      {1, 30, 100, 101, true},  // 100 ms after the last post
      {1, 40, 100, 150, false}, {1, 100, 100, 151, true},  // complete reports always pass
      {2, 1, 100, 152, true},   {1, 2, 100, 153, true},  // back to an earlier phase: a change again
  };
  // The wait runs from the last report that was posted. The one refused at 50 ms does not restart
  // it, so the report at 101 ms passes, 100 ms after the post at 1 ms.
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "at " << s.atMs << " ms");
    EXPECT_EQ(throttle.ShouldPost(s.phase, s.done, s.total, s.atMs * ms), s.posted);
  }
  ProgressThrottle edge(0);
  // This post at time 0 starts the wait. One nanosecond less than 100 ms is refused, exactly 100
  // ms is enough.
  EXPECT_TRUE(edge.ShouldPost(1, 0, 10, 0));
  EXPECT_FALSE(edge.ShouldPost(1, 1, 10, 99'999'999));
  EXPECT_TRUE(edge.ShouldPost(1, 2, 10, 100'000'000));
}

TEST(ProgressThrottleTest, FinishedPhaseFirstNeedsNoWait) {
  // The last post starts one second in the past, so even a first report of the
  // finished phase goes out.
  ProgressThrottle throttle(5'000'000'000);
  // 0 of 1 is an incomplete report, so it does not pass by the rule for complete ones.
  EXPECT_TRUE(throttle.ShouldPost(5, 0, 1, 5'000'000'000));
}

}  // namespace
}  // namespace dl::ui
