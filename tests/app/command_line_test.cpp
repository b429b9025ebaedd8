/*
 * Checks how an argument vector becomes a StartupRequest: window options land in its options
 * member, update requests in fields beside it. The tests go from defaults through number formats
 * and name matching to what happens when an option's value is missing or looks like another
 * option. Most of them pass their arguments through Parse, which puts a program name in front. The
 * last test calls LeadingInteger directly, on texts that show where reading a number stops.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace dl::app {
namespace {

// Takes the list by value, so the inserted program name lands in a copy and a caller can still
// compare its own list with the result afterwards. Element 0 is the program name, which the parser
// must not read as an option.
StartupRequest Parse(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"QuillfenLauncher.exe");
  return ParseCommandLine(args);
}

TEST(ParseCommandLineTest, DefaultsWithoutArguments) {
  const StartupRequest r = ParseCommandLine({L"QuillfenLauncher.exe"});
  const settings::WindowOptions& o = r.options;
  EXPECT_TRUE(o.folder.empty());
  // -1 means not given. Zero could not serve for that, as a value without digits gives 0:
  // "--open-news two" must yield 0, not -1.
  EXPECT_EQ(o.openNews, -1);
  EXPECT_EQ(o.settingsOpenCombo, -1);
  EXPECT_EQ(o.width, 1000);
  EXPECT_EQ(o.height, 640);
  EXPECT_EQ(o.afterUpdatePid, 0u);
  EXPECT_EQ(o.queuePreviewPosition, -1);
  EXPECT_EQ(o.queuePreviewSeconds, 0);
  EXPECT_FALSE(o.offscreen || o.openAccount || o.mfaPreview);
  // launcherUpdateFailed is an optional text; in this condition it counts as true once it holds a
  // value.
  EXPECT_FALSE(r.applyUpdate || r.updateLauncherOnly || r.launcherUpdateFailed);
  EXPECT_TRUE(r.arguments.empty());
}

// Here even the program name is absent, so skipping element 0 must not run past the end of an
// empty vector.
TEST(ParseCommandLineTest, EmptyArgvGivesDefaults) {
  const StartupRequest r = ParseCommandLine({});
  EXPECT_EQ(r.options.width, 1000);
  EXPECT_TRUE(r.arguments.empty());
}

// Each row lists every numeric field, so an option that also disturbed a field of another one
// would show. In "1280X720" the capital X does not match the separator: the width becomes 1280 and
// the height stays 640. A number too large for an int ends at 2147483647 instead of wrapping
// round.
TEST(ParseCommandLineTest, SizesAndNumbers) {
  struct Case {
    std::vector<std::wstring> args;
    int width, height, openNews, combo, queuePosition, queueSeconds;
    unsigned pid;
  } cases[] = {
      // "%dx%d": a field read before a failure keeps its new value.
      {{L"--window-size", L"1280x720"}, 1280, 720, -1, -1, -1, 0, 0},
      {{L"--window-size", L"1280"}, 1280, 640, -1, -1, -1, 0, 0},
      {{L"--window-size", L"600x400"}, 600, 400, -1, -1, -1, 0, 0},  // the window raises it
      {{L"--window-size", L"x720"}, 1000, 640, -1, -1, -1, 0, 0},
      {{L"--window-size", L"1280X720"}, 1280, 640, -1, -1, -1, 0, 0},
      {{L"--window-size", L" 800x 600"}, 800, 600, -1, -1, -1, 0, 0},
      {{L"--window-size", L"1280xabc"}, 1280, 640, -1, -1, -1, 0, 0},
      {{L"--queue-preview", L"42:300"}, 1000, 640, -1, -1, 42, 300, 0},
      {{L"--queue-preview", L"42"}, 1000, 640, -1, -1, 42, 0, 0},
      {{L"--queue-preview", L"-5:-1"}, 1000, 640, -1, -1, -5, -1, 0},
      // Leading-digits rule: text that does not start with a number gives 0.
      {{L"--open-news", L"3"}, 1000, 640, 3, -1, -1, 0, 0},
      {{L"--open-news", L"two"}, 1000, 640, 0, -1, -1, 0, 0},
      {{L"--open-news", L"7abc"}, 1000, 640, 7, -1, -1, 0, 0},
      {{L"--open-news", L"  -2"}, 1000, 640, -2, -1, -1, 0, 0},
      {{L"--open-news", L"99999999999"}, 1000, 640, 2147483647, -1, -1, 0, 0},
      {{L"--settings-open-combo", L"1"}, 1000, 640, -1, 1, -1, 0, 0},
      {{L"--after-update", L"4242"}, 1000, 640, -1, -1, -1, 0, 4242},
      {{L"--after-update", L"pid"}, 1000, 640, -1, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Names the failing row by its arguments, since all rows share the same expectations.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const settings::WindowOptions o = Parse(c.args).options;
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_EQ(o.openNews, c.openNews);
    EXPECT_EQ(o.settingsOpenCombo, c.combo);
    EXPECT_EQ(o.queuePreviewPosition, c.queuePosition);
    EXPECT_EQ(o.queuePreviewSeconds, c.queueSeconds);
    EXPECT_EQ(o.afterUpdatePid, c.pid);
  }
}

// Case, a trailing space, a single dash, an attached "=value" and a shortened name each make an
// argument unknown. Unknown arguments are passed over one at a time without taking the next as a
// value, so "unknown --folder C:\x" still sets the folder.
TEST(ParseCommandLineTest, MatchingIsExact) {
  struct Case {
    std::vector<std::wstring> args;
    bool offscreen;
    std::wstring folder;
  } cases[] = {
      {{L"--offscreen"}, true, L""},
      {{L"--OFFSCREEN"}, false, L""},
      {{L"--offscreen=1"}, false, L""},
      {{L"--offscreen "}, false, L""},
      {{L"-offscreen"}, false, L""},
      {{L"--folder=C:\\x"}, false, L""},
      {{L"--fold", L"C:\\x"}, false, L""},
      {{L"--Folder", L"C:\\x"}, false, L""},
      {{L"unknown", L"--folder", L"C:\\x"}, false, L"C:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const settings::WindowOptions o = Parse(c.args).options;
    EXPECT_EQ(o.offscreen, c.offscreen);
    EXPECT_EQ(o.folder, c.folder);
  }
}

// With nothing after it, "--folder" leaves the folder empty, and the switch before it still
// counts.
TEST(ParseCommandLineTest, OptionAsLastArgumentIsIgnored) {
  const settings::WindowOptions o = Parse({L"--offscreen", L"--folder"}).options;
  EXPECT_TRUE(o.folder.empty());
  EXPECT_TRUE(o.offscreen);
}

TEST(ParseCommandLineTest, ValueIsTakenAsItStands) {
  // The value of an option may look like another option; it is stepped over.
  const StartupRequest r = Parse({L"--folder", L"--screenshot", L"shot.png"});
  EXPECT_EQ(r.options.folder, L"--screenshot");
  // "shot.png" is then examined as an argument of its own, matches no option and is ignored.
  EXPECT_TRUE(r.options.screenshot.empty());
}

TEST(ParseCommandLineTest, SwitchesCountEvenAsValues) {
  // The first pass sees every argument, so a switch used as a value still counts.
  const StartupRequest r = Parse({L"--folder", L"--offscreen"});
  EXPECT_EQ(r.options.folder, L"--offscreen");
  EXPECT_TRUE(r.options.offscreen);
}

// Gives many options at once, with numbers that differ from the defaults and from each other, so a
// dropped or swapped value would be noticed.
TEST(ParseCommandLineTest, EveryOption) {
  const StartupRequest r = Parse({L"--folder",
                                  L"D:\\Games\\Duskmere",
                                  L"--screenshot",
                                  L"a.png",
                                  L"--open-news",
                                  L"2",
                                  L"--open-account",
                                  L"--mfa-preview",
                                  L"--settings-screenshot",
                                  L"s.png",
                                  L"--settings-open-combo",
                                  L"4",
                                  L"--window-size",
                                  L"1280x720",
                                  L"--after-update",
                                  L"77",
                                  L"--offscreen",
                                  L"--queue-preview",
                                  L"12:90",
                                  L"--eac-preview",
                                  L"declined",
                                  L"--launcher-update-failed",
                                  L"LAUNCHER_SWAP_FAILED",
                                  L"--update-launcher-only"});
  const settings::WindowOptions& o = r.options;
  EXPECT_EQ(o.folder, L"D:\\Games\\Duskmere");
  EXPECT_EQ(o.screenshot, L"a.png");
  EXPECT_EQ(o.openNews, 2);
  EXPECT_TRUE(o.openAccount);
  EXPECT_TRUE(o.mfaPreview);
  EXPECT_EQ(o.settingsScreenshot, L"s.png");
  EXPECT_EQ(o.settingsOpenCombo, 4);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.afterUpdatePid, 77u);
  EXPECT_TRUE(o.offscreen);
  EXPECT_EQ(o.queuePreviewPosition, 12);
  EXPECT_EQ(o.queuePreviewSeconds, 90);
  EXPECT_EQ(o.eacPreview, L"declined");
  // Must be an ASSERT: it ends the test here when the optional is empty, before the next line
  // dereferences it.
  ASSERT_TRUE(r.launcherUpdateFailed);
  EXPECT_EQ(*r.launcherUpdateFailed, L"LAUNCHER_SWAP_FAILED");
  EXPECT_TRUE(r.updateLauncherOnly);
  // "--after-update" and "--update-launcher-only" resemble "--apply-update" but must not turn it
  // on.
  EXPECT_FALSE(r.applyUpdate);
}

// The switch stands in the middle to show that arguments on both sides of it are kept, itself
// included. The program name is not: the expected list is the one from before Parse added it.
TEST(ParseCommandLineTest, ApplyUpdateKeepsEveryArgumentInOrder) {
  const std::vector<std::wstring> args = {L"--offscreen",    L"--target", L"C:\\L.exe",
                                          L"--apply-update", L"--folder", L"x"};
  const StartupRequest r = Parse(args);
  EXPECT_TRUE(r.applyUpdate);
  EXPECT_EQ(r.arguments, args);
}

// White space and one sign may come first, then decimal digits are read up to the first other
// character. So "1e3" gives 1, "0x10" gives 0 because reading stops at the x, and "- 1" gives 0
// because a space follows the sign.
TEST(LeadingIntegerTest, Cases) {
  struct Case {
    std::wstring text;
    std::int64_t value;
  } cases[] = {
      {L"", 0},    {L"12", 12}, {L"+12", 12}, {L"-12", -12}, {L" \t7", 7},
      {L"1e3", 1}, {L"- 1", 0}, {L"abc", 0},  {L"0x10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(LeadingInteger(c.text), c.value);
  }
}

}  // namespace
}  // namespace dl::app
