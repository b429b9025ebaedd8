// The pure rules of the self-update: the launcher release rule, the code-signing
// rule, backup names, the headless result lines and the swap log line.
#include "selfupdate/rules.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

namespace dl::selfupdate {
namespace {

// Builds the smallest manifest the launcher rule can be asked about. Entries differ in their path
// alone; the other values are fixed fillers, so a test cannot use this helper to show that they
// matter.
release::Manifest ManifestOf(std::vector<const wchar_t*> paths, const wchar_t* executable) {
  release::Manifest manifest;
  for (const wchar_t* path : paths) manifest.files.push_back({path, 1, L"", {}});
  manifest.launch.executable = executable;
  return manifest;
}

// A release is accepted when it holds exactly one file and both that file's path and the launch
// executable equal the file name of the running launcher. The manifest path is compared whole, not
// by its last component: "bin/QuillfenLauncher.exe" is refused although it ends in the right name.
// Only the launcher's own path is cut down to its file name first.
TEST(SelfUpdateRulesTest, LauncherReleaseRule) {
  const wchar_t* launcher = L"C:\\Games\\QuillfenLauncher.exe";
  struct Case {
    release::Manifest manifest;
    const wchar_t* launcherPath;
    bool accepted;
  } cases[] = {
      {ManifestOf({L"QuillfenLauncher.exe"}, L"QuillfenLauncher.exe"), launcher, true},
      // Letter case is ignored in both comparisons.
      {ManifestOf({L"quillfenlauncher.EXE"}, L"QUILLFENLAUNCHER.exe"), launcher, true},
      // An extra file, no file, another executable, the launcher in a sub-folder.
      {ManifestOf({L"QuillfenLauncher.exe", L"readme.txt"}, L"QuillfenLauncher.exe"), launcher,
       false},
      {ManifestOf({}, L"QuillfenLauncher.exe"), launcher, false},
      {ManifestOf({L"DuskmereLegends.exe"}, L"DuskmereLegends.exe"), launcher, false},
      {ManifestOf({L"QuillfenLauncher.exe"}, L"Other.exe"), launcher, false},
      {ManifestOf({L"bin/QuillfenLauncher.exe"}, L"bin/QuillfenLauncher.exe"), launcher, false},
      // The file name after a forward slash, and a path without a folder.
      {ManifestOf({L"QuillfenLauncher.exe"}, L"QuillfenLauncher.exe"), L"D:/x/QuillfenLauncher.exe",
       true},
      {ManifestOf({L"QuillfenLauncher.exe"}, L"QuillfenLauncher.exe"), L"QuillfenLauncher.exe",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.manifest.launch.executable)));
    EXPECT_EQ(IsLauncherRelease(c.manifest, c.launcherPath), c.accepted);
  }
  // A separator at index 0 has no folder in front of it, and the text comes back whole, backslash
  // included.
  EXPECT_EQ(LauncherFileName(L"\\QuillfenLauncher.exe"), L"\\QuillfenLauncher.exe");
}

// A launcher that carries a signature, valid or not, takes only a validly signed one
// of its own organization; only one without any signature takes anything.
TEST(SelfUpdateRulesTest, CodeSigningRule) {
  using S = SignatureState;
  const char* notSigned =
      "the running launcher is code-signed and the new one is not validly signed";
  const char* otherOrganization =
      "the running launcher is code-signed and the new one is signed by another organization";
  struct Case {
    SignatureInfo running, staged;
    const char* refusal;
  } cases[] = {
      {{S::Unsigned, L""}, {S::Unsigned, L""}, ""},
      {{S::Unsigned, L""}, {S::Invalid, L"Other"}, ""},
      {{S::Unsigned, L""}, {S::Valid, L"Other"}, ""},
      {{S::Valid, L"Quillfen"}, {S::Valid, L"Quillfen"}, ""},
      {{S::Valid, L"Quillfen"}, {S::Unsigned, L""}, notSigned},
      {{S::Valid, L"Quillfen"}, {S::Invalid, L"Quillfen"}, notSigned},
      {{S::Valid, L"Quillfen"}, {S::Valid, L"Other"}, otherOrganization},
      {{S::Valid, L"Quillfen"}, {S::Valid, L"quillfen"}, otherOrganization},
      {{S::Valid, L"Quillfen"}, {S::Valid, L""}, otherOrganization},
      // Expired, tampered or without a chain: still a signed launcher.
      {{S::Invalid, L"Quillfen"}, {S::Unsigned, L""}, notSigned},
      {{S::Invalid, L"Quillfen"}, {S::Invalid, L"Quillfen"}, notSigned},
      {{S::Invalid, L"Quillfen"}, {S::Valid, L"Quillfen"}, ""},
      {{S::Invalid, L"Quillfen"}, {S::Valid, L"Other"}, otherOrganization},
      // A signature whose organization cannot be read matches none.
      {{S::Invalid, L""}, {S::Valid, L""}, otherOrganization},
      {{S::Valid, L""}, {S::Valid, L"Quillfen"}, otherOrganization},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.running.state)) + " " +
                 text::Utf16ToUtf8(c.running.organization) + " <- " +
                 std::to_string(static_cast<int>(c.staged.state)) + " " +
                 text::Utf16ToUtf8(c.staged.organization));
    EXPECT_EQ(SigningRuleRefusal(c.running, c.staged), c.refusal);
  }
}

TEST(SelfUpdateRulesTest, LauncherOfACopy) {
  struct Case {
    const wchar_t* program;
    const wchar_t* launcher;
  } cases[] = {
      {L"C:\\Games\\QuillfenLauncher.exe", L"C:\\Games\\QuillfenLauncher.exe"},
      {L"C:\\Games\\QuillfenLauncher.exe.old-123456", L"C:\\Games\\QuillfenLauncher.exe"},
      {L"C:\\Games\\QuillfenLauncher.exe.OLD-1", L"C:\\Games\\QuillfenLauncher.exe"},
      {L"C:\\Games\\QuillfenLauncher.exe.new", L"C:\\Games\\QuillfenLauncher.exe"},
      {L"C:\\Games\\QuillfenLauncher.exe.NEW", L"C:\\Games\\QuillfenLauncher.exe"},
      // Not a copy: no ticks after ".old-", nothing before it, a folder named so.
      {L"C:\\Games\\QuillfenLauncher.exe.old-", L"C:\\Games\\QuillfenLauncher.exe.old-"},
      {L"C:\\Games\\.old-5", L"C:\\Games\\.old-5"},
      {L"C:\\x.old-1\\QuillfenLauncher.exe", L"C:\\x.old-1\\QuillfenLauncher.exe"},
      {L"C:\\Games\\.new", L"C:\\Games\\.new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.program));
    EXPECT_EQ(LauncherPathOf(c.program), c.launcher);
  }
}

// A backup name is the launcher's own name, then ".old-", then at least one more character, with
// letter case ignored. The bare "QuillfenLauncher.exe.old-" therefore does not count, nor does the
// ".new" name or another program's backup.
TEST(SelfUpdateRulesTest, OldLauncherNames) {
  const wchar_t* name = L"QuillfenLauncher.exe";
  EXPECT_TRUE(IsOldLauncherFileName(L"QuillfenLauncher.exe.old-123", name));
  EXPECT_TRUE(IsOldLauncherFileName(L"QUILLFENLAUNCHER.EXE.OLD-1", name));
  EXPECT_FALSE(IsOldLauncherFileName(L"QuillfenLauncher.exe.old-", name));
  EXPECT_FALSE(IsOldLauncherFileName(L"QuillfenLauncher.exe.new", name));
  EXPECT_FALSE(IsOldLauncherFileName(L"Other.exe.old-1", name));
}

TEST(SelfUpdateRulesTest, HeadlessLines) {
  EXPECT_EQ(HeadlessOffLine(),
            "{\"selfUpdate\":\"off\",\"reason\":\"launcherSelfUpdate is false\"}\n");
  EXPECT_EQ(HeadlessNotOfferedLine(), "{\"selfUpdate\":\"not offered\"}\n");
  EXPECT_EQ(HeadlessUpToDateLine(8), "{\"selfUpdate\":\"up to date\",\"sequence\":8}\n");
  EXPECT_EQ(HeadlessUpdatedLine("1.9 \"beta\"", 9),
            "{\"selfUpdate\":\"updated\",\"version\":\"1.9 \\\"beta\\\"\",\"sequence\":9,"
            "\"restarted\":true}\n");
  // A failure known by its code is reported under "code", one known by its text under "error", so
  // a reader must handle both members.
  EXPECT_EQ(HeadlessFailedCodeLine("LAUNCHER_UPDATER_START_FAILED"),
            "{\"selfUpdate\":\"failed\",\"code\":\"LAUNCHER_UPDATER_START_FAILED\"}\n");
  // An error text with a backslash, a quote and controls still makes one JSON line.
  EXPECT_EQ(HeadlessFailedErrorLine("'C:\\x' \"bad\"\n\x01\xC3\xA9"),
            "{\"selfUpdate\":\"failed\",\"error\":\"'C:\\\\x' \\\"bad\\\"\\n\\u0001\xC3\xA9\"}\n");
}

TEST(SelfUpdateRulesTest, SwapLogLine) {
  // The fields run year, month, day, hour, minute, second. Single digits are padded to two,
  // turning 9, 5, 1 into "09:05:01", which keeps the stamps equally wide. Unlike the headless
  // lines, a log line ends in "\r\n".
  EXPECT_EQ(FormatSwapLogLine({2026, 3, 7, 9, 5, 1}, "swap done"),
            "2026-03-07 09:05:01 swap done\r\n");
}

}  // namespace
}  // namespace dl::selfupdate
