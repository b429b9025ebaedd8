// BuildLaunchPlan against a real game folder: which channel the grant takes, the
// argument order, the user data folder and the refusals.
#include "launch/launch_plan.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "launch/game_folder.h"
#include "launch/launch_rules.h"
#include "support/temp_folder.h"

namespace dl::launch {
namespace {

using namespace test_game;

class LaunchPlanTest : public dl::testing::TempFolderTest {
 protected:
  std::wstring Game() const { return temp_ / L"Game"; }

  // Writes a two-byte placeholder. That is enough because these tests only build plans and start
  // nothing, so the file merely has to exist.
  void Place(const std::wstring& relative) {
    dl::testing::WriteTestFile(Game() + L"\\" + relative, "MZ");
  }

  // Returns the UpdateError text BuildLaunchPlan raises, or "accepted".
  std::string Refusal(const engine::InstalledRelease& release,
                      const std::vector<std::wstring>& extra, const std::wstring& userData) {
    try {
      // Asks for a plan with a grant. An exception other than UpdateError is not caught here and
      // fails the test.
      BuildLaunchPlan(release, Game(), extra, userData, true);
      return "accepted";
    } catch (const UpdateError& error) {
      return error.what();
    }
  }
};

// ---- Which channel carries the grant ----

TEST_F(LaunchPlanTest, TheBootstrapInAnyCaseGetsAPipeAndEverythingElseStandardInput) {
  // The folder and the case of the name do not matter, but the whole file name does:
  // start_protected_game2.exe shares the beginning and still gets standard input.
  const struct {
    const wchar_t* executable;
    bool pipe;
  } cases[] = {
      {L"start_protected_game.exe", true},       {L"Bin/START_PROTECTED_GAME.EXE", true},
      {L"Bin/Start_Protected_Game.Exe", true},   {L"DuskmereLegends.exe", false},
      {L"Bin/start_protected_game2.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.executable)));
    Place(c.executable);
    const LaunchPlan plan =
        BuildLaunchPlan(ReleaseLaunching(c.executable, {L"-windowed"}), Game(), {}, L"", true);
    // The channels exclude each other: a pipe plan leaves the flag unset, and a standard input
    // plan has an empty pipe name.
    EXPECT_EQ(plan.grantOverStdin, !c.pipe);
    if (c.pipe) {
      EXPECT_TRUE(IsGrantPipeName(plan.pipeName));
      EXPECT_EQ(plan.arguments, L"-windowed -LauncherGrant=pipe:" + plan.pipeName);
    } else {
      EXPECT_EQ(plan.pipeName, L"");
      EXPECT_EQ(plan.arguments, L"-windowed -LauncherGrant=stdin");
    }
  }
}

TEST_F(LaunchPlanTest, EveryPlanHasAFreshPipeName) {
  Place(L"start_protected_game.exe");
  const auto release = ReleaseLaunching(L"start_protected_game.exe");
  // Both plans come from identical inputs, so a name derived from the release or the folder would
  // repeat. As a grant pipe has one instance, a repeated name would make overlapping launches
  // collide.
  const LaunchPlan a = BuildLaunchPlan(release, Game(), {}, L"", true);
  const LaunchPlan b = BuildLaunchPlan(release, Game(), {}, L"", true);
  EXPECT_NE(a.pipeName, b.pipeName);
}

TEST_F(LaunchPlanTest, WithoutAGrantNoChannelIsPlanned) {
  Place(L"start_protected_game.exe");
  // The bootstrap would normally get a pipe, so the empty name here is owed to the final false
  // alone.
  const LaunchPlan plan = BuildLaunchPlan(ReleaseLaunching(L"start_protected_game.exe", {L"-a"}),
                                          Game(), {}, L"", false);
  EXPECT_EQ(plan.pipeName, L"");
  EXPECT_FALSE(plan.grantOverStdin);
  EXPECT_EQ(plan.arguments, L"-a");
}

// ---- Arguments ----

TEST_F(LaunchPlanTest, ArgumentsComeInOrderWithTheGrantLast) {
  Place(L"Bin/Game.exe");
  // The game folder and the user data folder are both given with a trailing backslash to show that
  // it is dropped from each.
  const LaunchPlan plan =
      BuildLaunchPlan(ReleaseLaunching(L"Bin/Game.exe", {L"-m1", L"-m2"}), Game() + L"\\",
                      {L"-e1", L"-e 2"}, temp_ / L"User\\", true);
  // Manifest arguments come first, then the user data folder, the extra arguments and the grant.
  // "-e 2" is joined without quotes, so the game will see it as two arguments.
  EXPECT_EQ(plan.arguments,
            L"-m1 -m2 -UserDir=\"" + temp_ / L"User" + L"\" -e1 -e 2 -LauncherGrant=stdin");
  EXPECT_EQ(plan.executablePath, Game() + L"\\Bin\\Game.exe");
  // The working directory is the executable's own folder, not the root of the game folder, and the
  // manifest's forward slash has become a backslash.
  EXPECT_EQ(plan.workingDirectory, Game() + L"\\Bin");
  EXPECT_EQ(plan.gameFolder, Game());
}

TEST_F(LaunchPlanTest, UserDirKeepsADriveRootAndDropsOtherTrailingSeparators) {
  Place(L"Game.exe");
  const auto release = ReleaseLaunching(L"Game.exe");
  const struct {
    std::wstring given;
    std::wstring argument;
  } cases[] = {
      {temp_ / L"Saved\\", L"-UserDir=\"" + temp_ / L"Saved" + L"\""},
      {temp_ / L"Saved/", L"-UserDir=\"" + temp_ / L"Saved" + L"\""},
      {L"C:\\", L"-UserDir=\"C:\\\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    EXPECT_EQ(BuildLaunchPlan(release, Game(), {}, c.given, false).arguments, c.argument);
  }
}

TEST_F(LaunchPlanTest, RefusesAQuoteControlCharactersAndAMissingExecutable) {
  Place(L"Game.exe");
  const auto release = ReleaseLaunching(L"Game.exe");
  const std::string control =
      "MANIFEST_PATH_INVALID: a launch argument contains a control character";
  // The control characters come from below U+0020, from U+007F and from the range U+0080 to
  // U+009F, and both extra and manifest arguments are checked. A quote in the user data folder
  // would end the quoted -UserDir value early. No file is placed for "../Game.exe", so its error
  // also shows that the path is judged before the file is looked for.
  const struct {
    const char* name;
    engine::InstalledRelease release;
    std::vector<std::wstring> extra;
    std::wstring userData;
    std::string error;
  } cases[] = {
      {"quote in the user data folder",
       release,
       {},
       temp_ / L"a\"b",
       "MANIFEST_PATH_INVALID: the user data folder contains a quote"},
      {"tab", release, {L"-a\tb"}, L"", control},
      {"U+007F", release, {L"-a\x7F"}, L"", control},
      {"U+0085", release, {L"-a\x85"}, L"", control},
      {"line feed in a manifest argument",
       ReleaseLaunching(L"Game.exe", {L"-x\n"}),
       {},
       L"",
       control},
      {"missing executable",
       ReleaseLaunching(L"Bin/Missing.exe"),
       {},
       L"",
       "LAUNCH_EXECUTABLE_MISSING: 'Bin/Missing.exe' is missing; run Verify files"},
      {"executable leaving the folder",
       ReleaseLaunching(L"../Game.exe"),
       {},
       L"",
       "MANIFEST_PATH_INVALID: '../Game.exe' is not a safe relative release path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.release, c.extra, c.userData), c.error);
  }
  // U+00A0 and other printable characters pass as they are, unquoted.
  EXPECT_EQ(BuildLaunchPlan(release, Game(), {L"-a\xA0\xE9"}, L"", false).arguments, L"-a\xA0\xE9");
}

}  // namespace
}  // namespace dl::launch
