// eac::Perform with the stand-in setup, the real service manager of the Wine
// prefix and the built-in elevated run; the hooks only where Wine cannot produce a
// case (the refused prompt, a service manager that cannot answer, a trusted root).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/handle.h"
#include "eac/eac_fixture.h"
#include "fs/file_system.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::eac {
namespace {

using namespace testing;

std::string Utf8(const std::wstring& text) { return text::Utf16ToUtf8(text); }

// Builds the line the setup records for one run: verb, blank, product id, tab, folder, line end.
// Tests compare it with the whole record, so a second run would fail them as well.
std::string CallLine(const char* verb, const std::wstring& folder) {
  return std::string(verb) + " " + Utf8(kProductId) + "\t" + Utf8(folder) + "\r\n";
}

// The detail text repeats the code in front, as in "EAC_SETUP_TIMED_OUT: no result after 2
// seconds", so both fields are checked against one code.
void ExpectRefused(const Outcome& outcome, const char* code, const std::string& detail) {
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.code, code);
  EXPECT_EQ(Utf8(outcome.detailText), std::string(code) + ": " + detail);
}

// ---- Install and repair with the real service manager ----

TEST_F(EacTest, InstallRegistersTheMissingService) {
  PlaceGame();
  const Outcome outcome = Run(Action::install);
  EXPECT_TRUE(outcome.succeeded) << Utf8(outcome.detailText);
  EXPECT_EQ(outcome.statusText, L"Easy Anti-Cheat is installed.");
  EXPECT_EQ(outcome.detailText, L"");
  EXPECT_EQ(ServiceState(), 0);
  EXPECT_EQ(Calls(), CallLine("install", EacFolder()));
}

TEST_F(EacTest, InstallWithTheServicePresentRunsNothingAndRepairRunsAlways) {
  PlaceGame();
  ASSERT_TRUE(Run(Action::install).succeeded);
  // The first install's record is removed, so that an empty record after the second install proves
  // that nothing ran.
  fs::RemoveFile(EacFolder() + L"\\setup-calls.txt");

  const Outcome install = Run(Action::install);
  EXPECT_TRUE(install.succeeded);
  EXPECT_EQ(install.statusText, L"Easy Anti-Cheat is installed.");
  EXPECT_EQ(Calls(), "");

  // The service is still present here; unlike install, repair must run the setup all the same.
  const Outcome repair = Run(Action::repair);
  EXPECT_TRUE(repair.succeeded) << Utf8(repair.detailText);
  EXPECT_EQ(repair.statusText, L"Easy Anti-Cheat was repaired.");
  EXPECT_EQ(Calls(), CallLine("repair", EacFolder()));
  EXPECT_EQ(ServiceState(), 0);
}

TEST_F(EacTest, TheSetupBesideALaunchExecutableInASubfolderIsUsed) {
  PlaceGame(L"Bin/");
  const Outcome outcome = Run(Action::install);
  EXPECT_TRUE(outcome.succeeded) << Utf8(outcome.detailText);
  // The launch folder is given as "Bin/", yet the setup must be told a folder written with
  // backslashes only.
  EXPECT_EQ(Calls(), CallLine("install", Game() + L"\\Bin\\EasyAntiCheat"));
}

TEST_F(EacTest, ExitCodeZeroWithoutTheServiceIsReported) {
  PlaceGame();
  // The setup exits with 0 but registers nothing. The real service manager then reports the
  // service as absent, and that outweighs the exit code.
  Behave("skip-service");
  const Outcome outcome = Run(Action::install);
  ExpectRefused(outcome, "EAC_SERVICE_NOT_INSTALLED",
                "exit code 0, but the service EasyAntiCheat_EOS does not exist");
  EXPECT_EQ(outcome.statusText,
            L"The setup finished but the service is missing. Use Repair Easy Anti-Cheat.");
}

TEST_F(EacTest, ExitCodeZeroCountsWhenTheServiceManagerCannotBeQueried) {
  PlaceGame();
  Behave("skip-service");
  Hooks hooks;
  // State 2 leaves the question open, so the exit code alone decides. With the same behaviour and
  // the real state 1, the test above expects a failure.
  hooks.serviceState = [] { return 2; };
  const Outcome outcome = Run(Action::install, hooks);
  EXPECT_TRUE(outcome.succeeded) << Utf8(outcome.detailText);
  EXPECT_EQ(Calls(), CallLine("install", EacFolder()));
}

TEST_F(EacTest, AnAccessViolationExitCodeIsShownUnsigned) {
  PlaceGame();
  // 3221225477 is 0xC0000005; held in a signed 32-bit number it would be shown as -1073741819.
  Behave("exit=3221225477");
  const Outcome outcome = Run(Action::repair);
  ExpectRefused(outcome, "EAC_SETUP_FAILED", "the setup ended with exit code 3221225477");
  EXPECT_EQ(outcome.exitCode, 0xC0000005u);
  EXPECT_EQ(outcome.statusText,
            L"Easy Anti-Cheat setup failed. Press Retry, or report the code below.");
}

TEST_F(EacTest, ASetupThatHangsTimesOut) {
  PlaceGame();
  Behave("hang");
  const ULONGLONG start = ::GetTickCount64();
  const Outcome outcome = Run(Action::install, {}, 2000);
  // The limit given is 2 seconds; the bound of 15 leaves room for a slow machine but still catches
  // a wait that ignores the limit. TearDown ends a setup that is still hanging.
  EXPECT_LT(::GetTickCount64() - start, 15'000u);
  ExpectRefused(outcome, "EAC_SETUP_TIMED_OUT", "no result after 2 seconds");
  EXPECT_EQ(outcome.statusText,
            L"The Easy Anti-Cheat setup timed out. Press Retry, or report the code below.");
}

// ---- The run hook: what it is given, and what Wine cannot produce ----

TEST_F(EacTest, TheRunGetsTheVerbProductIdFolderAndAFileOthersCannotChange) {
  PlaceGame();
  bool ran = false;
  Hooks hooks;
  // The expectations sit inside the hook because the checked file is held open during the run;
  // after Run returns, the sharing rules could no longer be observed.
  hooks.runSetup = [&](CheckedSetup& checked, const std::wstring& arguments,
                       const std::wstring& workingDirectory, std::uint32_t timeoutMs, HWND) {
    ran = true;
    EXPECT_EQ(arguments, std::wstring(L"repair ") + kProductId);
    EXPECT_EQ(workingDirectory, EacFolder());
    // Run was given no limit, so this is the default kSetupTimeoutMs: three minutes.
    EXPECT_EQ(timeoutMs, 180000u);
    EXPECT_TRUE(checked.matchesManifest);
    EXPECT_EQ(checked.releasePath, L"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe");
    EXPECT_TRUE(checked.file);
    // Others may read the checked file but neither write, rename nor delete it.
    const UniqueFileHandle reader(::CreateFileW(SetupPath().c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader);
    // This open itself allows sharing for reading and writing, so the refusal comes from the share
    // mode of the handle already held on the setup.
    const UniqueFileHandle writer(::CreateFileW(SetupPath().c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    // Read before the rename below, which sets an error of its own.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::MoveFileW(SetupPath().c_str(), (SetupPath() + L".old").c_str()));
    return RunResult{.started = true, .exitCode = 0};
  };
  // The hook above registers no service, so the state has to be given as present; otherwise exit
  // code 0 would be reported as a missing service.
  hooks.serviceState = [] { return 0; };
  EXPECT_TRUE(Run(Action::repair, hooks).succeeded);
  // Without this check the test would pass even if the hook, and every expectation in it, were
  // never reached.
  EXPECT_TRUE(ran);
}

TEST_F(EacTest, ARefusedPromptAndAFailedStartAreReported) {
  PlaceGame();
  // 1223 is ERROR_CANCELLED, which Windows gives when the user refuses the prompt. Only that error
  // sets permissionDeclined; any other, such as 5, is reported with its number.
  const struct {
    std::uint32_t error;
    const char* code;
    const char* detail;
    bool declined;
  } cases[] = {
      {1223, "EAC_ELEVATION_DECLINED", "the Windows permission prompt was refused", true},
      {5, "EAC_ELEVATION_FAILED", "ShellExecuteEx failed with Windows error 5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Hooks hooks;
    hooks.runSetup = [&](CheckedSetup&, const std::wstring&, const std::wstring&, std::uint32_t,
                         HWND) { return RunResult{.started = false, .startError = c.error}; };
    const Outcome outcome = Run(Action::install, hooks);
    ExpectRefused(outcome, c.code, c.detail);
    EXPECT_EQ(outcome.permissionDeclined, c.declined);
  }
}

// ---- Settings.json ----

TEST_F(EacTest, EverySettingsFaultIsRefusedBeforeTheSetupRuns) {
  PlaceGame();
  const std::string noId = "Settings.json has no valid productid (32 hex digits)";
  // The faults stand one step from valid input: 31 digits instead of 32, one g among hex digits,
  // an unquoted number, and 65537 bytes where 64 KiB is 65536. The oversized file holds only
  // blanks, so getting error 223 instead of the JSON message shows that its size is judged before
  // its content.
  const struct {
    const char* name;
    std::string content;  // "-" removes the file; "/" makes it a folder
    const char* code;
    std::string detail;
  } cases[] = {
      {"missing", "-", "EAC_SETUP_MISSING", "Easy Anti-Cheat's Settings.json is missing"},
      {"31 digits", R"({"productid":"0123456789abcdef0123456789abcde"})", "EAC_SETTINGS_INVALID",
       noId},
      {"32 characters with a g", R"({"productid":"0123456789abcdef0123456789abcdeg"})",
       "EAC_SETTINGS_INVALID", noId},
      {"a number", R"({"productid":12345678901234567890123456789012})", "EAC_SETTINGS_INVALID",
       noId},
      {"not JSON", "productid=0123456789abcdef0123456789abcdef", "EAC_SETTINGS_INVALID",
       "Settings.json is not valid JSON"},
      {"larger than 64 KiB", std::string(65537, ' '), "EAC_SETTINGS_INVALID",
       "Settings.json cannot be read (Windows error 223)"},
      {"a folder", "/", "EAC_SETTINGS_INVALID", "Settings.json cannot be read (Windows error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both kinds of removal are tried, as a case can put either a file or a folder at this path.
    fs::RemoveFile(SettingsPath());
    ::RemoveDirectoryW(SettingsPath().c_str());
    if (c.content == "/") {
      fs::CreateDirectories(SettingsPath());
    } else if (c.content != "-") {
      dl::testing::WriteTestFile(SettingsPath(), c.content);
    }
    const Outcome outcome = Run(Action::repair, NothingMayRun());
    ExpectRefused(outcome, c.code, c.detail);
    EXPECT_EQ(outcome.statusText,
              L"Easy Anti-Cheat setup failed. Use Verify and repair, then press Retry.");
  }
  EXPECT_EQ(Calls(), "");
}

// ---- The safety check ----

TEST_F(EacTest, AMissingSetupIsReported) {
  PlaceGame();
  // Only the file goes; the manifest still lists it and its pointer is still stored, so the
  // missing file alone causes the refusal.
  fs::RemoveFile(SetupPath());
  ExpectRefused(Run(Action::install, NothingMayRun()), "EAC_SETUP_MISSING",
                "EasyAntiCheat_EOS_Setup.exe is not in the game folder");
}

TEST_F(EacTest, SetupsOfImpossibleSizeAreRefused) {
  PlaceGame();
  // The sizes are an empty file and 40 * 1048576 = 41943040 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{40} << 20}) {
    SCOPED_TRACE(size);
    dl::testing::WriteTestFile(SetupPath(), std::string(size, 'M'));
    // The manifest now lists the very bytes on disk, so the refusal cannot come from a difference
    // in size or hash.
    ListSetupInManifest(SetupPath());
    ExpectRefused(Run(Action::install, NothingMayRun()), "EAC_SETUP_PATH_INVALID",
                  "the setup file has an impossible size");
  }
}

TEST_F(EacTest, ASetupOpenForWritingElsewhereIsRefused) {
  PlaceGame();
  // The handle stays open until the test ends. It shares reading and writing, so error 32 arises
  // because the check does not tolerate a writer, who could change the file after it was hashed.
  const UniqueFileHandle writer(::CreateFileW(SetupPath().c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer);
  ExpectRefused(Run(Action::install, NothingMayRun()), "EAC_SETUP_PATH_INVALID",
                "the setup file cannot be opened exclusively (Windows error 32)");
}

TEST_F(EacTest, AnUnsignedSetupThatDiffersFromTheManifestIsUntrusted) {
  PlaceGame();
  std::string bytes = fs::ReadFile(SetupPath());
  // Flipping one bit in the middle keeps the size, so only the hash can tell the file from the one
  // listed.
  bytes[bytes.size() / 2] ^= 0x01;
  dl::testing::WriteTestFile(SetupPath(), bytes);
  // Runs without NothingMayRun, so the empty record and the absent service below are real evidence
  // that the setup did not start.
  const Outcome outcome = Run(Action::install);
  ExpectRefused(outcome, "EAC_SETUP_UNTRUSTED",
                "the setup file matches neither the signed release manifest nor Easy "
                "Anti-Cheat's signature");
  EXPECT_EQ(outcome.statusText,
            L"The Easy Anti-Cheat setup file failed the safety check. Use Verify and repair.");
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(ServiceState(), 1);
}

TEST_F(EacTest, ASignatureFromEasyAntiCheatsPublisherStandsInForTheManifest) {
  // The manifest names the unsigned stand-in; the file in place is a signed copy.
  // Wine cannot build a chain to the throw-away root, so the verdict is given by the
  // hook; the organization is read from the real signature.
  const struct {
    const wchar_t* file;
    bool trusted;
  } cases[] = {{L"signed-epic.exe", true}, {L"signed-other.exe", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.file));
    PlaceGame(L"", SignedSetup(c.file), SignedSetup(L"unsigned.exe"));
    Hooks hooks;
    // The signature counts as valid for both files, which leaves the organization named in it as
    // the only thing that tells them apart.
    hooks.verify.verifySignature = [](HANDLE, const std::wstring&) { return 0; };
    const Outcome outcome = Run(Action::install, hooks);
    if (c.trusted) {
      EXPECT_TRUE(outcome.succeeded) << Utf8(outcome.detailText);
      EXPECT_EQ(ServiceState(), 0);
    } else {
      EXPECT_EQ(outcome.code, "EAC_SETUP_UNTRUSTED");
    }
    // With the service left in place, the next install would succeed without looking at its setup.
    ASSERT_EQ(RemoveEacService(), 0ul);
  }
}

TEST_F(EacTest, ABrokenSignatureIsUntrusted) {
  // The manifest names other bytes than the file in place, so the file must stand on its own
  // signature. No hook is set: the default check has to refuse it.
  PlaceGame(L"", SignedSetup(L"signed-tampered.exe"), SignedSetup(L"unsigned.exe"));
  const Outcome outcome = Run(Action::install);
  EXPECT_EQ(outcome.code, "EAC_SETUP_UNTRUSTED");
  EXPECT_EQ(Calls(), "");
}

// ---- Links ----
// Wine 8 refuses to make junctions (FSCTL_SET_REPARSE_POINT gives error 50) and its
// CreateSymbolicLinkW makes links that lead nowhere, so make_signed_setups.sh builds
// these game folders with host symbolic links, which Wine follows as it would a
// junction and resolves in GetFinalPathNameByHandleW.

TEST_F(EacTest, ASetupReachedThroughALinkIsRefusedBeforeAnythingRuns) {
  const struct {
    const wchar_t* game;
    const char* detail;
  } cases[] = {
      {L"game-out", "the setup file lies outside the game folder"},
      {L"game-in", "the setup file's real path differs from its release path"},
      {L"game-file", "the setup file lies outside the game folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.game));
    // These folders lie outside the temporary folder, so the release is filled in by hand instead
    // of by PlaceGame, and RunIn is given the path.
    const std::wstring game = SignedSetup(L"links\\") + c.game;
    const std::wstring setup = game + L"\\EasyAntiCheat\\EasyAntiCheat_EOS_Setup.exe";
    ASSERT_TRUE(fs::IsFile(setup)) << "the link does not lead to the setup";
    launchFolder_ = L"";
    release_ = {};
    release_.manifest.launch.executable = L"start_protected_game.exe";
    // No pointer is stored for this manifest, yet the expected code is EAC_SETUP_PATH_INVALID and
    // not EAC_SETUP_UNTRUSTED: the real path is judged before the question of trust.
    ListSetupInManifest(setup);
    ExpectRefused(RunIn(game, Action::install, NothingMayRun()), "EAC_SETUP_PATH_INVALID",
                  c.detail);
  }
}

// A link above the game folder that is re-pointed after the setup was opened: the
// signature is verified, and the setup run, through the open handle and the path it
// resolves to, so only the checked file can run. Wine follows the host symbolic
// links as it would junctions and renames them like folders.
class RepointedLinkTest : public EacTest {
 protected:
  std::wstring Link(const wchar_t* name) const { return base_ + L"\\" + name; }
  // Hides the fixture's Calls, which looks in the temporary game. This one reads the record in a
  // real folder by name, past the link, so it can tell which of the two setups ran.
  std::wstring Calls(const wchar_t* real) const {
    try {
      return text::Utf8ToUtf16(
                 fs::ReadFile(base_ + L"\\" + real + L"\\Game\\EasyAntiCheat\\setup-calls.txt"))
          .text;
    } catch (const fs::IoError&) {
      return L"";
    }
  }
  // Prepares links/repoint-N: the game reached through Games, the manifest naming
  // the bytes of manifestSource, no calls recorded yet.
  void Prepare(int number, const std::wstring& manifestSource) {
    // Set first, since Link and everything below build their paths on it.
    base_ = SignedSetup(L"links\\repoint-") + std::to_wstring(number);
    ASSERT_TRUE(fs::IsFile(Link(L"Games\\Game\\EasyAntiCheat\\EasyAntiCheat_EOS_Setup.exe")))
        << "the link does not lead to the setup";
    for (const wchar_t* real : {L"real-a", L"real-b"}) {
      ::DeleteFileW((base_ + L"\\" + real + L"\\Game\\EasyAntiCheat\\setup-calls.txt").c_str());
    }
    launchFolder_ = L"";
    release_ = {};
    release_.manifest.launch.executable = L"start_protected_game.exe";
    ListSetupInManifest(manifestSource);
    // These folders outlive the test, so what an earlier run left in .release is cleared before
    // the new pointer is saved.
    fs::RemoveTree(Link(L"Games\\Game\\.release"));
    StoreSignedPointer(Link(L"Games\\Game"));
  }
  // Points the link Games at the other game folder (and back). Wine's MoveFileW of a
  // link renames the folder it leads to, so the host's own ln re-points it.
  void PointGamesAt(const char* real) {
    // Turns the path into one the host's ln understands: "Z:\a\b" loses its first two characters
    // and becomes "/a/b", and the link is then "/a/b/Games".
    const std::string folder = text::Utf16ToUtf8(base_.substr(2));  // "Z:" + host path
    std::string host;
    for (char c : folder) host += c == '\\' ? '/' : c;
    // Option -n treats Games as the link itself; without it, ln would follow the link and create a
    // new one inside the folder it leads to. The target is relative, so it resolves beside the
    // link.
    const dl::testing::ProcessResult ln =
        dl::testing::RunProcess(L"Z:\\bin\\ln -sfn " + text::Utf8ToUtf16(std::string(real)).text +
                                L" " + text::Utf8ToUtf16(host + "/Games").text);
    ASSERT_EQ(ln.exitCode, 0u) << ln.output;
  }
  void Repoint() {
    PointGamesAt("real-b");
    // Set even if ln failed, as a failed assertion only leaves PointGamesAt; Restore then still
    // tries to put the link back.
    repointed_ = true;
  }
  void Restore() {
    // Makes a second call harmless: a test may restore the link itself before TearDown does.
    if (!repointed_) return;
    PointGamesAt("real-a");
    repointed_ = false;
  }
  void TearDown() override {
    // The link has to lead to real-a again before the next test or run, which expects to start
    // from there.
    Restore();
    EacTest::TearDown();
  }
  // Verifies the signature with the default check after re-pointing the link.
  Hooks RepointWhileChecking() {
    Hooks hooks;
    // The order is the test: the setup is already open when this is called, the link moves, and
    // only then is the signature read. The check that a setup is still found there rules out a
    // pass owed to a dead link.
    hooks.verify.verifySignature = [this](HANDLE file, const std::wstring& path) {
      Repoint();
      EXPECT_TRUE(fs::IsFile(Link(L"Games\\Game\\EasyAntiCheat\\EasyAntiCheat_EOS_Setup.exe")));
      return VerifySignature(file, path);
    };
    return hooks;
  }

  std::wstring base_;
  bool repointed_ = false;
};

TEST_F(RepointedLinkTest, OnlyTheCheckedSetupRunsAfterItsLinkWasRepointed) {
  Prepare(1, SignedSetup(L"unsigned.exe"));
  const Outcome outcome = RunIn(Link(L"Games\\Game"), Action::install, RepointWhileChecking());
  EXPECT_TRUE(outcome.succeeded) << Utf8(outcome.detailText);
  // Success alone would not show which file ran, so both records are read: real-a must have one
  // and real-b none.
  EXPECT_NE(Calls(L"real-a").find(L"install"), std::wstring::npos)
      << "the checked file did not run";
  EXPECT_EQ(Calls(L"real-b"), L"") << "another file ran elevated";
}

TEST_F(RepointedLinkTest, TheSignatureOfTheCheckedFileCountsNotTheOneNowAtItsPath) {
  // The checked file's own signature is broken (2) or from another publisher (3);
  // the file the link leads to afterwards carries Easy Anti-Cheat's publisher's.
  for (const int number : {2, 3}) {
    SCOPED_TRACE(number);
    Prepare(number, SignedSetup(L"unsigned.exe"));
    const Outcome outcome = RunIn(Link(L"Games\\Game"), Action::install, RepointWhileChecking());
    EXPECT_EQ(outcome.code, "EAC_SETUP_UNTRUSTED") << Utf8(outcome.detailText);
    // The two records joined are empty only if neither setup ran.
    EXPECT_EQ(Calls(L"real-a") + Calls(L"real-b"), L"");
    // Has to happen inside the loop: the next Prepare changes base_, after which TearDown could no
    // longer reach this number's link.
    Restore();
  }
}

// ---- The manifest's anchor ----

TEST_F(EacTest, TheManifestVouchesForTheSetupOnlyThroughItsSignedPointer) {
  PlaceGame();
  // The path depends on the manifest's hash, which no case changes, so one path serves them all.
  const std::wstring pointer =
      engine::InstallStore(Game()).StoredPointerPath(release_.manifestSha256);
  // Has a folder of its own, and its key is not the one that RunIn passes as trusted.
  const dl::testing::ReleaseBuilder stranger(temp_ / L"stranger");
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"no pointer stored", [&] {}},
      {"signed by an untrusted key", [&] { StoreSignedPointer(Game(), &stranger); }},
      {"naming another version",
       [&] {
         // The version differs only while the pointer is signed. Afterwards the release is 1.0.1
         // again, so a properly signed pointer names the right manifest hash but the wrong
         // version.
         release_.version = L"0.9";
         StoreSignedPointer(Game());
         release_.version = L"1.0.1";
       }},
      {"not a pointer", [&] { dl::testing::WriteTestFile(pointer, "{}"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(pointer.c_str());
    // The old pointer is already deleted, so each case is judged by what it stores itself. The
    // setup's bytes match the manifest throughout, which leaves the pointer as the reason for the
    // refusal.
    c.arrange();
    ExpectRefused(Run(Action::install, NothingMayRun()), "EAC_SETUP_UNTRUSTED",
                  "the setup file matches neither the signed release manifest nor Easy "
                  "Anti-Cheat's signature");
  }
  EXPECT_EQ(Calls(), "");
}

}  // namespace
}  // namespace dl::eac
