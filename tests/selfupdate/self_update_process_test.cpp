// The self-update with real processes: the product launcher (sequence 8) updating to
// a newer test build (sequence 9) published with quillfen-publish.exe, the swap run
// and the restarted launcher's clean-up, the swap run under faults, and swaps killed
// at a step.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "core/handle.h"
#include "fs/file_system.h"
#include "selfupdate/launcher_update_fixture.h"
#include "selfupdate/swap.h"
#include "support/process.h"
#include "support/running_launcher.h"
#include "support/temp_folder.h"
#include "text/case.h"
#include "text/encoding.h"

namespace dl::selfupdate {
namespace {

using testing::BuildPath;
using testing::ProcessResult;
using testing::RunProcess;
using testing::WriteTestFile;

class SelfUpdateProcessTest : public LauncherUpdateTest {
 protected:
  ProcessResult Launcher(const std::wstring& arguments) {
    ProcessResult result = RunProcess(testing::QuoteArgument(launcher_) + L" " + arguments, 60'000);
    // Text-mode standard output ends lines with CR LF.
    std::erase(result.output, '\r');
    return result;
  }

  // Starts a copy of the product launcher as the swap run of the request.
  ProcessResult RunSwapCopy(const SwapRequest& request) {
    fs::CreateDirectories(swapFolder_);
    EXPECT_TRUE(::CopyFileW(BuildPath(DL_LAUNCHER_EXE).c_str(), updater_.c_str(), FALSE));
    return RunProcess(testing::QuoteArgument(updater_) + L" " + BuildSwapCommandLine(request),
                      120'000);
  }

  SwapRequest StagedRequest() {
    const std::wstring staged = install_ + L"\\.launcher-update\\QuillfenLauncher.exe";
    fs::CreateDirectories(fs::Parent(staged));
    EXPECT_TRUE(::CopyFileW(next_.c_str(), staged.c_str(), FALSE));
    return {launcher_, staged, text::Utf8ToUtf16OrThrow(nextSha_), 0, L"--update-launcher-only"};
  }

  // Opens the swap log as a reader that shares writing but not deleting (a player's
  // editor, say): the swap still writes it, and the clean-up that removes it has to
  // wait until the test has read it.
  UniqueFileHandle HoldLog() {
    fs::CreateDirectories(swapFolder_);
    WriteTestFile(log_, "");
    UniqueFileHandle reader(::CreateFileW(log_.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reader);
    return reader;
  }

  const std::wstring updater_ = swapFolder_ + L"\\updater-1.exe";
};

// ---- Headless mode ----

TEST_F(SelfUpdateProcessTest, SwitchedOffReadsNoRelease) {
  MakeKey();
  WriteSettings(temp_ / L"no-such-source", ", \"launcherSelfUpdate\": false");
  const ProcessResult result = Launcher(L"--update-launcher-only");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "{\"selfUpdate\":\"off\",\"reason\":\"launcherSelfUpdate is false\"}\n");
  EXPECT_FALSE(fs::GetInfo(install_ + L"\\.launcher-update").exists);
}

TEST_F(SelfUpdateProcessTest, UnreachableSourceIsNotOffered) {
  MakeKey();
  for (const std::wstring& source :
       {temp_ / L"no-such-source", std::wstring(L"http://127.0.0.1:9/releases/")}) {
    SCOPED_TRACE(text::Utf16ToUtf8(source));
    WriteSettings(source);
    const ProcessResult result = Launcher(L"--update-launcher-only");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "{\"selfUpdate\":\"not offered\"}\n");
  }
}

TEST_F(SelfUpdateProcessTest, NotNewerOrIdenticalIsUpToDate) {
  MakeKey();
  WriteSettings(source_);
  Publish(temp_ / L"next", 8);  // other bytes, but not newer
  ProcessResult result = Launcher(L"--update-launcher-only");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "{\"selfUpdate\":\"up to date\",\"sequence\":8}\n");
  // Newer, but the very file that runs: staged, then found identical.
  fs::CreateDirectories(temp_ / L"same");
  ASSERT_TRUE(
      ::CopyFileW(launcher_.c_str(), (temp_ / L"same\\QuillfenLauncher.exe").c_str(), FALSE));
  Publish(temp_ / L"same", 9);
  result = Launcher(L"--update-launcher-only");
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "{\"selfUpdate\":\"up to date\",\"sequence\":9}\n");
  EXPECT_TRUE(fs::IsFile(install_ + L"\\.launcher-update\\QuillfenLauncher.exe"));
  EXPECT_FALSE(fs::GetInfo(swapFolder_).exists);
}

TEST_F(SelfUpdateProcessTest, FailureIsOneJsonLine) {
  WriteTestFile(install_ + L"\\launcher.json", "{\"releaseSource\": \"C:\\\\x\"");
  const ProcessResult result = Launcher(L"--update-launcher-only");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output.rfind(
                "{\"selfUpdate\":\"failed\",\"error\":\"launcher.json is not valid JSON: ", 0),
            0u)
      << result.output;
}

TEST_F(SelfUpdateProcessTest, UpdatesSwapsRestartsAndCleansUp) {
  MakeKey();
  WriteSettings(source_);
  Publish(temp_ / L"next", 9);
  // Something reads the swap log while it is written (as a player's editor might):
  // the clean-up then has to wait for it, and the test sees every line.
  UniqueFileHandle reader = HoldLog();

  // The run ends without waiting for the swap and the restarted launcher: were its
  // output pipe handed on to them, it would end only after the clean-up below has
  // given up on the held log, and the swap folder would stay.
  const ProcessResult result = Launcher(L"--update-launcher-only");
  EXPECT_EQ(result.exitCode, 10u);
  EXPECT_EQ(result.output,
            "{\"selfUpdate\":\"updated\",\"version\":\"1.9\",\"sequence\":9,\"restarted\":true}\n");

  ASSERT_TRUE(WaitFor([&] { return Log().find("started the new launcher") != std::string::npos; }))
      << Log();
  const std::string log = Log();
  EXPECT_NE(
      log.find(" updater started for " + text::Utf16ToUtf8(launcher_) + " (waiting for process "),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(" swap done after 1 try(ies); removed 1 old file(s)\r\n"), std::string::npos)
      << log;
  reader.Reset();

  // The restarted launcher ("--after-update") removes the swap folder with the log.
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(swapFolder_).exists; })) << Listing();
  EXPECT_EQ(Sha256OfFile(launcher_), nextSha_);
  EXPECT_EQ(fs::ReadFile(launcher_), fs::ReadFile(next_));
  ExpectNoLeftovers();

  // The updated launcher runs and finds nothing newer.
  const ProcessResult again = Launcher(L"--update-launcher-only");
  EXPECT_EQ(again.exitCode, 0u);
  EXPECT_EQ(again.output, "{\"selfUpdate\":\"up to date\",\"sequence\":9}\n");
}

// quillfen-publish.exe refuses a launcher release with a stray symbols file before it
// writes anything, and says which launcher build sequence stays free.
TEST_F(SelfUpdateProcessTest, PublishingToolRefusesALauncherReleaseWithAStrayFile) {
  MakeKey();
  WriteTestFile(temp_ / L"next\\QuillfenLauncher.pdb", "symbols");
  const ProcessResult refused =
      Tool({L"release", L"--key", temp_ / L"key.private.pem", L"--product", L"launcher",
            L"--channel", L"dev", L"--version", L"1.9", L"--sequence", L"9", L"--expires-in", L"30",
            L"--launch", L"QuillfenLauncher.exe", L"--from", temp_ / L"next", L"--to", source_});
  EXPECT_EQ(refused.exitCode, 1u) << refused.output;
  EXPECT_NE(refused.output.find("has 2 files (QuillfenLauncher.exe, QuillfenLauncher.pdb)"),
            std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("launcher build sequence 9 is still free"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::GetInfo(source_).exists);
  fs::RemoveFile(temp_ / L"next\\QuillfenLauncher.pdb");
  Publish(temp_ / L"next", 9);  // the same sequence, now with the launcher alone
  EXPECT_TRUE(fs::IsDirectory(source_));
}

// A launcher started for an install folder elsewhere ("--folder") stages its update
// there; the swap takes it from the ".launcher-update" folder beside the launcher.
TEST_F(SelfUpdateProcessTest, InstallFolderElsewhereUpdatesTheLauncherToo) {
  MakeKey();
  const std::wstring other = temp_ / L"Other Install";
  fs::CreateDirectories(other);
  WriteSettings(source_);
  ASSERT_TRUE(
      ::MoveFileW((install_ + L"\\launcher.json").c_str(), (other + L"\\launcher.json").c_str()));
  Publish(temp_ / L"next", 9);
  UniqueFileHandle reader = HoldLog();
  const ProcessResult result =
      Launcher(L"--update-launcher-only --folder " + testing::QuoteArgument(other));
  EXPECT_EQ(result.exitCode, 10u) << result.output;
  EXPECT_TRUE(fs::IsFile(other + L"\\.launcher-update\\QuillfenLauncher.exe"));
  ASSERT_TRUE(WaitFor([&] { return Log().find("started the new launcher") != std::string::npos; }))
      << Log();
  EXPECT_NE(Log().find(" swap done after 1 try(ies)"), std::string::npos) << Log();
  reader.Reset();
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(swapFolder_).exists; })) << Listing();
  EXPECT_EQ(Sha256OfFile(launcher_), nextSha_);
  ExpectNoLeftovers();
}

// ---- The swap run under faults ----

TEST_F(SelfUpdateProcessTest, LockedTargetRestartsThePreviousLauncher) {
  const SwapRequest request = StagedRequest();
  UniqueFileHandle held(::CreateFileW(launcher_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  const ProcessResult result = RunSwapCopy(request);
  held.Reset();
  EXPECT_EQ(result.exitCode, 1u);
  const std::string log = Log();
  EXPECT_NE(log.find(" update not applied: LAUNCHER_SWAP_FAILED (the launcher could not be "
                     "replaced; the old one was restored: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" started the previous launcher\r\n"), std::string::npos) << log;
  // The previous launcher, told the update failed, removes the programs and keeps the log.
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(updater_).exists; }));
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(Sha256OfFile(launcher_), oldSha_);
  ExpectNoLeftovers();
}

TEST_F(SelfUpdateProcessTest, StagedFileThatDiffersIsNotInstalled) {
  SwapRequest request = StagedRequest();
  request.sha256 = text::Utf8ToUtf16OrThrow(oldSha_);
  request.sha256[0] = request.sha256[0] == L'0' ? L'1' : L'0';
  const ProcessResult result = RunSwapCopy(request);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(Log().find(" update not applied: FILE_HASH_MISMATCH (the staged launcher does not "
                       "match its signed manifest)\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find(" started the previous launcher\r\n"), std::string::npos);
  EXPECT_EQ(Sha256OfFile(launcher_), oldSha_);
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(updater_).exists; }));
}

TEST_F(SelfUpdateProcessTest, HostileRequestsChangeNothing) {
  SwapRequest request = StagedRequest();
  const std::wstring outside = install_ + L"\\staging\\QuillfenLauncher.exe";
  fs::CreateDirectories(fs::Parent(outside));
  ASSERT_TRUE(::CopyFileW(next_.c_str(), outside.c_str(), FALSE));
  request.stagedPath = outside;
  ProcessResult result = RunSwapCopy(request);
  EXPECT_EQ(result.exitCode, 2u);
  EXPECT_NE(Log().find(" LAUNCHER_UPDATE_REQUEST_INVALID: the staged launcher is not inside a "
                       ".launcher-update folder\r\n"),
            std::string::npos)
      << Log();

  // A staging folder of another place, a network share, a launcher of another folder:
  // none is this swap's.
  const std::wstring elsewhere = temp_ / L"elsewhere";
  fs::CreateDirectories(elsewhere + L"\\.launcher-update");
  ASSERT_TRUE(::CopyFileW(
      next_.c_str(), (elsewhere + L"\\.launcher-update\\QuillfenLauncher.exe").c_str(), FALSE));
  ASSERT_TRUE(
      ::CopyFileW(launcher_.c_str(), (elsewhere + L"\\QuillfenLauncher.exe").c_str(), FALSE));
  struct Case {
    std::wstring target;
    std::wstring staged;
    const char* refusal;
  } cases[] = {
      {launcher_, elsewhere + L"\\.launcher-update\\QuillfenLauncher.exe",
       "the staged launcher is not in the .launcher-update folder beside the target"},
      {launcher_, L"\\\\127.0.0.1\\share\\.launcher-update\\QuillfenLauncher.exe",
       "the staged launcher is not in the .launcher-update folder beside the target"},
      {elsewhere + L"\\QuillfenLauncher.exe",
       elsewhere + L"\\.launcher-update\\QuillfenLauncher.exe",
       "the target is not the launcher of the folder this swap runs for"},
      {elsewhere + L"\\QuillfenLauncher.exe", L"",
       "the target is not the launcher of the folder this swap runs for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    request.target = c.target;
    request.stagedPath = c.staged;
    request.relaunchArguments = L"--update-launcher-only";
    fs::RemoveFile(log_);
    result = RunSwapCopy(request);
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_NE(Log().find(std::string(" LAUNCHER_UPDATE_REQUEST_INVALID: ") + c.refusal + "\r\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("started"), std::string::npos);
  }
  EXPECT_EQ(Sha256OfFile(elsewhere + L"\\QuillfenLauncher.exe"), oldSha_);

  fs::CreateDirectories(swapFolder_);
  ASSERT_TRUE(::CopyFileW(BuildPath(DL_LAUNCHER_EXE).c_str(), updater_.c_str(), FALSE));
  result = RunProcess(testing::QuoteArgument(updater_) +
                      L" --apply-update --swap-target QuillfenLauncher.exe --swap-wait-pid 1x");
  EXPECT_EQ(result.exitCode, 2u);
  EXPECT_NE(Log().find(" LAUNCHER_UPDATE_REQUEST_INVALID: the wait pid is not a number\r\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Log().find("started"), std::string::npos);
  EXPECT_EQ(Sha256OfFile(launcher_), oldSha_);
  ExpectNoLeftovers();
}

TEST_F(SelfUpdateProcessTest, SwapRunRepairsAFolderWithoutLauncher) {
  // What a swap killed between its two renames leaves: no launcher, the ".new" copy
  // and backups, the newest of them the launcher that ran.
  ASSERT_TRUE(::MoveFileW(launcher_.c_str(), (launcher_ + L".old-200").c_str()));
  WriteTestFile(launcher_ + L".old-100", "an older backup");
  FILETIME older{0, 0x01D00000};
  UniqueFileHandle file(::CreateFileW((launcher_ + L".old-100").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &older));
  file.Reset();
  ASSERT_TRUE(::CopyFileW(next_.c_str(), (launcher_ + L".new").c_str(), FALSE));

  UniqueFileHandle reader = HoldLog();
  const ProcessResult result = RunSwapCopy({launcher_, L"", L"", 0, L"--update-launcher-only"});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_NE(Log().find(" target already current after 0 try(ies); removed 0 old file(s)\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find(" launcher folder repaired (3 step(s))\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Sha256OfFile(launcher_), oldSha_);
  reader.Reset();
  ASSERT_TRUE(WaitFor([&] { return !fs::GetInfo(swapFolder_).exists; })) << Listing();
  ExpectNoLeftovers();
}

// ---- Swaps killed at a step ----

// Starts the swap driver for the request, waits until it reports the step and kills
// it there.
void KillSwapAt(const SwapRequest& request, const wchar_t* step) {
  const std::wstring eventName = L"Local\\dl-swap-driver-" + std::to_wstring(::GetTickCount64());
  const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  std::wstring line = testing::QuoteArgument(BuildPath(DL_SWAP_DRIVER_EXE));
  for (const std::wstring& argument :
       {request.target, request.stagedPath, request.sha256, std::wstring(step), eventName}) {
    line += L" " + testing::QuoteArgument(argument);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
  const UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  ASSERT_EQ(::WaitForSingleObject(ready.Get(), 60'000), WAIT_OBJECT_0);
  ASSERT_TRUE(::TerminateProcess(process.Get(), 9));
  ::WaitForSingleObject(process.Get(), INFINITE);
}

// The launcher file holds one of the two launchers, byte for byte.
std::string WholeLauncherAt(const std::wstring& path, const std::string& oldSha,
                            const std::string& nextSha) {
  if (!fs::IsFile(path)) return "no file at the launcher's path";
  const std::string sha = Sha256OfFile(path);
  if (sha == oldSha) return "old";
  if (sha == nextSha) return "new";
  return "a partial or foreign file (" + std::to_string(fs::GetInfo(path).size) + " bytes)";
}

// Killed at every step of an attempt, with a plain and a read-only launcher file: the
// launcher's path holds the old launcher until the one rename that puts the new one
// in place, and the next start of it removes what the swap left.
TEST_F(SelfUpdateProcessTest, SwapKilledAtEveryStepLeavesACompleteLauncher) {
  MakeKey();
  struct Case {
    const wchar_t* step;
    bool readOnly;
    const char* held;  // what the launcher's path holds afterwards
  } cases[] = {{L"copied", false, "old"},      {L"backed-up", false, "old"},
               {L"moved-aside", false, "new"}, {L"copied", true, "old"},
               {L"backed-up", true, "old"},    {L"moved-aside", true, "new"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.step) + (c.readOnly ? " read-only" : ""));
    ::SetFileAttributesW(launcher_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::CopyFileW(BuildPath(DL_LAUNCHER_EXE).c_str(), launcher_.c_str(), FALSE));
    if (c.readOnly) ASSERT_TRUE(::SetFileAttributesW(launcher_.c_str(), FILE_ATTRIBUTE_READONLY));
    WriteSettings(source_, ", \"launcherSelfUpdate\": false");
    const SwapRequest request = StagedRequest();
    KillSwapAt(request, c.step);
    EXPECT_EQ(WholeLauncherAt(launcher_, oldSha_, nextSha_), c.held) << Listing();

    // The player's shortcut starts it; it runs and tidies the folder.
    const ProcessResult next = Launcher(L"--update-launcher-only");
    EXPECT_EQ(next.exitCode, 0u);
    EXPECT_EQ(next.output, "{\"selfUpdate\":\"off\",\"reason\":\"launcherSelfUpdate is false\"}\n");
    EXPECT_EQ(WholeLauncherAt(launcher_, oldSha_, nextSha_), c.held);
    ExpectNoLeftovers();
  }
}

// Returns whether a process runs the program.
bool ProgramRuns(const std::wstring& program) {
  const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (text::EqualsIgnoreCase(testing::ProgramPath(entry.th32ProcessID), program)) return true;
  }
  return false;
}

// Waits up to 20 s for no process to run the program; then ends those that still do
// and returns false. Under Wine a process whose starter was killed in the middle of
// CreateProcessW can stay in its start for good (see docs/platform-notes.md).
bool WaitUntilProgramEnds(const std::wstring& program) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ProgramRuns(program)) {
    if (std::chrono::steady_clock::now() < deadline) {
      ::Sleep(50);
      continue;
    }
    const UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
      if (!text::EqualsIgnoreCase(testing::ProgramPath(entry.th32ProcessID), program)) continue;
      const UniqueKernelHandle process(
          ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
      if (!process) continue;
      ::TerminateProcess(process.Get(), 9);
      ::WaitForSingleObject(process.Get(), 10'000);
    }
    return false;
  }
  return true;
}

// The swap run (the product launcher's copy with "--apply-update") killed at random
// moments, between updates in both directions; after each kill the launcher is
// started by its path. Every time the path holds a whole launcher, and that start
// leaves neither a ".new" copy, nor a backup, nor a swap program behind.
TEST_F(SelfUpdateProcessTest, SwapKilledAtRandomMomentsLeavesACompleteLauncher) {
  MakeKey();
  WriteSettings(source_, ", \"launcherSelfUpdate\": false");
  const std::wstring staged = install_ + L"\\.launcher-update\\QuillfenLauncher.exe";
  fs::CreateDirectories(fs::Parent(staged));
  // Stages the launcher that is not in place, so that every round replaces the file.
  const auto requestForOther = [&] {
    const bool oldInPlace = Sha256OfFile(launcher_) == oldSha_;
    EXPECT_TRUE(::CopyFileW((oldInPlace ? next_ : BuildPath(DL_LAUNCHER_EXE)).c_str(),
                            staged.c_str(), FALSE));
    return SwapRequest{launcher_, staged, text::Utf8ToUtf16OrThrow(oldInPlace ? nextSha_ : oldSha_),
                       0, L"--update-launcher-only"};
  };
  const auto startSwap = [&](const SwapRequest& request) {
    fs::CreateDirectories(swapFolder_);
    EXPECT_TRUE(::CopyFileW(BuildPath(DL_LAUNCHER_EXE).c_str(), updater_.c_str(), FALSE));
    std::wstring line = testing::QuoteArgument(updater_) + L" " + BuildSwapCommandLine(request);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Right after a kill a start now and then fails with ERROR_INTERNAL_ERROR under
    // Wine; a retry a moment later works.
    for (int tries = 0; tries < 5; ++tries) {
      if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                           install_.c_str(), &startup, &info)) {
        ::CloseHandle(info.hThread);
        return UniqueKernelHandle(info.hProcess);
      }
      ::Sleep(200);
    }
    ADD_FAILURE() << "cannot start the swap (Win32 " << ::GetLastError() << ")";
    return UniqueKernelHandle();
  };

  // How long an uncut swap takes, up to the restarted launcher's start.
  const auto started = std::chrono::steady_clock::now();
  {
    const UniqueKernelHandle swap = startSwap(requestForOther());
    ASSERT_TRUE(swap);
    ASSERT_EQ(::WaitForSingleObject(swap.Get(), 60'000), WAIT_OBJECT_0);
  }
  const auto uncutMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  ASSERT_TRUE(WaitFor([&] { return !ProgramRuns(launcher_); }));
  ASSERT_EQ(WholeLauncherAt(launcher_, oldSha_, nextSha_), "new");
  std::printf("an uncut swap run took %lld ms\n", static_cast<long long>(uncutMs));
  int kept = 0;
  int stuck = 0;

  std::mt19937 random(20270101);
  std::uniform_int_distribution<int> delays(0, static_cast<int>(std::max<long long>(uncutMs, 50)));
  for (int round = 0; round < 10; ++round) {
    const int delay = delays(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) +
                 " of " + std::to_string(uncutMs) + " ms");
    const SwapRequest request = requestForOther();
    const UniqueKernelHandle swap = startSwap(request);
    ASSERT_TRUE(swap);
    ::Sleep(static_cast<DWORD>(delay));
    ::TerminateProcess(swap.Get(), 9);
    ::WaitForSingleObject(swap.Get(), 10'000);
    // A launcher that the swap had already started again ends on its own.
    if (!WaitUntilProgramEnds(launcher_)) ++stuck;
    const std::string held = WholeLauncherAt(launcher_, oldSha_, nextSha_);
    EXPECT_TRUE(held == "old" || held == "new") << held << "\n" << Listing();
    if (held == "old" || held == "new") ++kept;

    const ProcessResult next = Launcher(L"--update-launcher-only");
    EXPECT_EQ(next.exitCode, 0u);
    EXPECT_EQ(next.output, "{\"selfUpdate\":\"off\",\"reason\":\"launcherSelfUpdate is false\"}\n");
    EXPECT_EQ(WholeLauncherAt(launcher_, oldSha_, nextSha_), held);
    ExpectNoLeftovers();
    EXPECT_FALSE(fs::GetInfo(updater_).exists) << Listing();
  }
  std::printf(
      "%d of 10 kills left a whole launcher at its path; %d restarted launcher(s) "
      "stayed in their start and were ended\n",
      kept, stuck);
}

// What an interrupted swap of an earlier launcher version could leave: no launcher,
// only its backup and a partial ".new" copy. Started by its own path (as a swap whose
// rollback failed starts it), the backup puts the launcher back under its name.
TEST_F(SelfUpdateProcessTest, BackupStartedByItsOwnPathRestoresTheLauncher) {
  MakeKey();
  WriteSettings(source_, ", \"launcherSelfUpdate\": false");
  const std::wstring backup = launcher_ + L".old-4242";
  ASSERT_TRUE(::MoveFileW(launcher_.c_str(), backup.c_str()));
  WriteTestFile(launcher_ + L".new", "the first bytes of a launcher");
  const ProcessResult result =
      RunProcess(testing::QuoteArgument(backup) + L" --update-launcher-only", 60'000);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_EQ(WholeLauncherAt(launcher_, oldSha_, nextSha_), "old") << Listing();
  EXPECT_FALSE(fs::GetInfo(launcher_ + L".new").exists);
  // The backup is the launcher now, under its name.
  EXPECT_FALSE(fs::GetInfo(backup).exists);
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace dl::selfupdate
