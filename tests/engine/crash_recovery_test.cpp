#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/apply.h"
#include "engine_fixture.h"
#include "support/process.h"

namespace dl::engine::testing {
namespace {

ReleaseDraft NextRelease() {
  ReleaseDraft draft = BaseRelease(2);
  draft.files[0].content = PatternBytes(10000, 21);  // Game.exe changes
  draft.files[1].content = PatternBytes(20000, 22);  // Data/a.pak changes
  draft.files.erase(draft.files.begin() + 2);        // Data/Maps/m1.map goes
  draft.files.push_back({L"Extra/added.bin", PatternBytes(3000, 23)});
  return draft;
}

class CrashRecoveryTest : public EngineTest {
 protected:
  // Starts the driver on the install; an empty handle (and a failure) when it
  // cannot start.
  UniqueKernelHandle StartDriver(const std::wstring& step, int count,
                                 const std::wstring& eventName) {
    const std::wstring pemFile = temp_ / L"key.pem";
    dl::testing::WriteTestFile(pemFile, text::Utf16ToUtf8(builder_.Signer().PublicKeyPem()));
    const std::wstring exe =
        fs::Join(fs::Parent(fs::ExecutableFolder()), L"support\\dl_engine_crash_driver.exe");
    std::wstring commandLine =
        dl::testing::QuoteArgument(exe) + L" " + dl::testing::QuoteArgument(sourceFolder_) + L" " +
        dl::testing::QuoteArgument(installFolder_) + L" " + dl::testing::QuoteArgument(pemFile) +
        L" " + step + L" " + std::to_wstring(count) + L" " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Wine 8 now and then refuses to start a process just after one was killed while
    // it was starting (error 1359); a moment later it starts.
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt > 0) ::Sleep(200);
      started = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &info) != FALSE;
      if (!started) error = ::GetLastError();
    }
    if (!started) {
      ADD_FAILURE() << "cannot start the driver (Win32 " << error << ")";
      return {};
    }
    ::CloseHandle(info.hThread);
    return UniqueKernelHandle(info.hProcess);
  }

  // Returns whether every file of the release is in the install with its content
  // and no file that only the other release has is there.
  bool InstallHoldsExactly(const ReleaseDraft& draft, const ReleaseDraft& other) {
    for (const DraftFile& file : draft.files) {
      std::string content;
      try {
        content = fs::ReadFile(InstallPath(file.path));
      } catch (const fs::IoError&) {
        return false;
      }
      if (content != file.content) return false;
    }
    for (const DraftFile& file : other.files) {
      const bool shared = std::any_of(draft.files.begin(), draft.files.end(),
                                      [&](const DraftFile& f) { return f.path == file.path; });
      if (!shared && fs::IsFile(InstallPath(file.path))) return false;
    }
    return true;
  }

  // Runs the driver until it reaches the step and kills it there; returns false
  // when it ended on its own first.
  bool RunDriverAndKillAt(const std::wstring& step, int count) {
    const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
    const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const UniqueKernelHandle process = StartDriver(step, count, eventName);
    if (!process) return false;
    const HANDLE waits[] = {ready.Get(), process.Get()};
    const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, 60000);
    if (which != WAIT_OBJECT_0) {
      DWORD exitCode = 0;
      ::GetExitCodeProcess(process.Get(), &exitCode);
      ::TerminateProcess(process.Get(), 9);
      ::WaitForSingleObject(process.Get(), 10000);
      ADD_FAILURE() << "the driver did not reach the step (exit code " << exitCode << ")";
      return false;
    }
    ::TerminateProcess(process.Get(), 9);
    ::WaitForSingleObject(process.Get(), 10000);
    return true;
  }
};

// ---- Killed between the journal and the state: the old release comes back ----

TEST_F(CrashRecoveryTest, KilledBeforeTheCommitRollsBack) {
  const ReleaseDraft first = BaseRelease();
  struct {
    const wchar_t* step;
    int count;
  } cases[] = {{L"journal", 1}, {L"move", 1}, {L"move", 2}, {L"move", 4}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.step) + " " + std::to_string(c.count));
    installFolder_ = temp_ / (L"install-" + std::to_wstring(n++));
    Install(first);
    Publish(NextRelease());
    ASSERT_TRUE(RunDriverAndKillAt(c.step, c.count));
    EXPECT_TRUE(fs::IsFile(StorePath(L"apply-journal.json")));

    const UpdateCheck check = Check();
    ExpectInstalled(first);
    EXPECT_FALSE(fs::IsFile(InstallPath(L"Extra/added.bin")));
    EXPECT_FALSE(fs::IsDirectory(StorePath(L"backup\\2")));
    EXPECT_EQ(check.filesToBuild.size(), 3u) << "planned as before the crash";
    EXPECT_EQ(check.removals, std::vector<std::wstring>{L"Data/Maps/m1.map"});

    Engine().Update(Target(), check, {}, cancel_);
    ExpectInstalled(NextRelease());
  }
}

// ---- Killed after the state: the new release stays and is cleaned up ----

TEST_F(CrashRecoveryTest, KilledAfterTheCommitFinishes) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  Publish(NextRelease());
  ASSERT_TRUE(RunDriverAndKillAt(L"state", 1));
  EXPECT_TRUE(fs::IsFile(StorePath(L"apply-journal.json")));
  EXPECT_TRUE(fs::IsDirectory(StorePath(L"backup\\2")));

  const UpdateCheck check = Check();
  ExpectInstalled(NextRelease());
  EXPECT_TRUE(check.upToDate);
  EXPECT_FALSE(fs::IsDirectory(installFolder_ + L"\\Data\\Maps"));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\files")));
}

TEST_F(CrashRecoveryTest, LoadInstalledReleaseRecoversToo) {
  const ReleaseDraft first = BaseRelease();
  Install(first);
  Publish(NextRelease());
  ASSERT_TRUE(RunDriverAndKillAt(L"move", 3));
  const auto installed = LoadInstalledRelease(installFolder_);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->sequence, 1);
  ExpectInstalled(first);
}

TEST_F(CrashRecoveryTest, DriverRunsToTheEndWithoutAStop) {
  Install(BaseRelease());
  Publish(NextRelease());
  const std::wstring exe =
      fs::Join(fs::Parent(fs::ExecutableFolder()), L"support\\dl_engine_crash_driver.exe");
  const std::wstring pemFile = temp_ / L"key.pem";
  dl::testing::WriteTestFile(pemFile, text::Utf16ToUtf8(builder_.Signer().PublicKeyPem()));
  const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
  const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  const auto result = dl::testing::RunProcess(
      dl::testing::QuoteArgument(exe) + L" " + dl::testing::QuoteArgument(sourceFolder_) + L" " +
      dl::testing::QuoteArgument(installFolder_) + L" " + dl::testing::QuoteArgument(pemFile) +
      L" none 0 " + eventName);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  ExpectInstalled(NextRelease());
}

// ---- Killed at random moments: always exactly one whole release ----

// Releases that differ in most of their files and in which files they have, large
// enough that an update between them can be cut at many places.
ReleaseDraft RandomKillRelease(std::int64_t sequence) {
  ReleaseDraft draft;
  draft.sequence = sequence;
  const auto seed = static_cast<std::uint32_t>(sequence * 100);
  for (int i = 0; i < 24; ++i) {
    const bool kept = i % 4 == 0;  // a quarter of the files never change
    draft.files.push_back({L"Data/f" + std::to_wstring(i) + L".pak",
                           PatternBytes(40000 + 997 * i, kept ? 7u + i : seed + i)});
  }
  const std::wstring own = sequence % 2 == 0 ? L"Even/e.bin" : L"Odd/o.bin";
  draft.files.push_back({own, PatternBytes(30000, seed + 99)});
  return draft;
}

TEST_F(CrashRecoveryTest, KilledAtRandomMomentsLeavesOneWholeRelease) {
  Install(RandomKillRelease(1));
  // How long an uncut update takes, to spread the kills over it.
  Publish(RandomKillRelease(2));
  const auto started = std::chrono::steady_clock::now();
  {
    const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
    const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const UniqueKernelHandle driver = StartDriver(L"none", 0, eventName);
    ASSERT_TRUE(driver);
    ASSERT_EQ(::WaitForSingleObject(driver.Get(), 60000), WAIT_OBJECT_0);
  }
  const auto uncutMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  ExpectInstalled(RandomKillRelease(2));

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delays(0, static_cast<int>(std::max<long long>(uncutMs, 50)));
  std::int64_t offered = 2;
  for (int round = 0; round < 12; ++round) {
    const std::int64_t installed = InstallStore(installFolder_).LoadInstalled()->sequence;
    if (installed == offered) Publish(RandomKillRelease(++offered));
    const int delay = delays(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) +
                 " ms of an update from " + std::to_string(installed) + " to " +
                 std::to_string(offered));
    const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
    const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const UniqueKernelHandle driver = StartDriver(L"none", 0, eventName);
    ASSERT_TRUE(driver);
    ::Sleep(static_cast<DWORD>(delay));
    ::TerminateProcess(driver.Get(), 9);
    ::WaitForSingleObject(driver.Get(), 10000);

    // The next check recovers; the install then holds one of the two releases whole,
    // and the one its state names.
    ASSERT_NO_THROW(Check());
    const std::int64_t now = InstallStore(installFolder_).LoadInstalled()->sequence;
    ASSERT_TRUE(now == installed || now == offered);
    const ReleaseDraft held = RandomKillRelease(now);
    const ReleaseDraft other = RandomKillRelease(now == installed ? offered : installed);
    EXPECT_TRUE(InstallHoldsExactly(held, other));
    ExpectInstalled(held);
  }
}

}  // namespace
}  // namespace dl::engine::testing
