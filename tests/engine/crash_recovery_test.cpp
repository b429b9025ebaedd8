#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "engine/apply.h"
#include "engine_fixture.h"
#include "support/process.h"
#include "support/start_process.h"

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
    if (!dl::testing::StartProcess(exe.c_str(), commandLine, false, 0, startup, info)) {
      ADD_FAILURE() << "cannot start the driver (Win32 " << ::GetLastError() << ")";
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

  // Runs the driver to the end (or until it reaches the step) and returns what it
  // printed.
  dl::testing::ProcessResult RunDriver(const std::wstring& step, int count) {
    const std::wstring exe =
        fs::Join(fs::Parent(fs::ExecutableFolder()), L"support\\dl_engine_crash_driver.exe");
    const std::wstring pemFile = temp_ / L"key.pem";
    dl::testing::WriteTestFile(pemFile, text::Utf16ToUtf8(builder_.Signer().PublicKeyPem()));
    const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
    const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    return dl::testing::RunProcess(
        dl::testing::QuoteArgument(exe) + L" " + dl::testing::QuoteArgument(sourceFolder_) + L" " +
        dl::testing::QuoteArgument(installFolder_) + L" " + dl::testing::QuoteArgument(pemFile) +
        L" " + step + L" " + std::to_wstring(count) + L" " + eventName);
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
  const auto result = RunDriver(L"none", 0);
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  // One removal and two replaced files aside, three files in.
  EXPECT_NE(result.output.find("journal=1 move=6 folder=0 state=1"), std::string::npos)
      << result.output;
  ExpectInstalled(NextRelease());
}

// ---- Journals written by earlier versions, which moved the staged files first ----

// The journal of the NextRelease update as earlier versions wrote it: the staged
// files in manifest order, then the removals.
constexpr char kEarlierOrderJournal[] = R"({
  "format": "duskmere-apply-journal-v1",
  "sequence": 2,
  "entries": [
    {
      "path": "Data/a.pak",
      "hadOriginal": true,
      "removal": false
    },
    {
      "path": "Extra/added.bin",
      "hadOriginal": false,
      "removal": false
    },
    {
      "path": "Game.exe",
      "hadOriginal": true,
      "removal": false
    },
    {
      "path": "Data/Maps/m1.map",
      "hadOriginal": true,
      "removal": true
    }
  ]
})";

TEST_F(CrashRecoveryTest, JournalInTheEarlierOrderRollsBack) {
  const ReleaseDraft first = BaseRelease();
  const ReleaseDraft next = NextRelease();
  Install(first);
  Publish(next);
  // Where an earlier version stopped after its first two moves: Data/a.pak replaced,
  // Extra/added.bin added, Game.exe and the removed file untouched.
  fs::WriteFile(StorePath(L"apply-journal.json"), kEarlierOrderJournal);
  fs::CreateDirectories(StorePath(L"backup\\2\\Data"));
  fs::Move(InstallPath(L"Data/a.pak"), StorePath(L"backup\\2\\Data\\a.pak"), false);
  fs::WriteFile(InstallPath(L"Data/a.pak"), next.files[1].content);
  fs::CreateDirectories(InstallPath(L"Extra"));
  fs::WriteFile(InstallPath(L"Extra/added.bin"), next.files[2].content);

  const UpdateCheck check = Check();
  ExpectInstalled(first);
  EXPECT_TRUE(InstallHoldsExactly(first, next));
  EXPECT_EQ(check.filesToBuild.size(), 3u);
  Engine().Update(Target(), check, {}, cancel_);
  ExpectInstalled(next);
}

TEST_F(CrashRecoveryTest, JournalInTheEarlierOrderAfterTheCommitFinishes) {
  Install(BaseRelease());
  Publish(NextRelease());
  ASSERT_TRUE(RunDriverAndKillAt(L"state", 1));
  // Once every move is done the install looks the same in either order; only the
  // journal tells them apart.
  fs::WriteFile(StorePath(L"apply-journal.json"), kEarlierOrderJournal);

  EXPECT_TRUE(Check().upToDate);
  ExpectInstalled(NextRelease());
  EXPECT_FALSE(fs::IsDirectory(installFolder_ + L"\\Data\\Maps"));
  EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\files")));
}

// Versions before the nested staging folders kept every staged file and chunk in one
// flat folder; a journal they left is recovered the same way, either side of the
// commit, and nothing of the flat layout stays behind.
TEST_F(CrashRecoveryTest, ApplyLeftWithFlatStagingFoldersIsRecovered) {
  for (const wchar_t* step : {L"move", L"state"}) {
    SCOPED_TRACE(text::Utf16ToUtf8(step));
    fs::RemoveTree(installFolder_);
    Install(BaseRelease());
    Publish(NextRelease());
    ASSERT_TRUE(RunDriverAndKillAt(step, 1));
    fs::RemoveTree(StorePath(L"staging"));
    fs::CreateDirectories(StorePath(L"staging\\files"));
    fs::CreateDirectories(StorePath(L"staging\\chunks"));
    for (const wchar_t* name : {L"files\\0.file", L"files\\1.file", L"chunks\\x.chunk"}) {
      fs::WriteFile(StorePath(L"staging\\" + std::wstring(name)), "flat");
    }
    const UpdateCheck check = Check();
    if (check.upToDate) {
      ExpectInstalled(NextRelease());
    } else {
      ExpectInstalled(BaseRelease());
      Engine().Update(Target(), check, {}, cancel_);
      ExpectInstalled(NextRelease());
    }
    EXPECT_FALSE(fs::IsFile(StorePath(L"apply-journal.json")));
    EXPECT_FALSE(fs::IsDirectory(StorePath(L"staging\\files")));
  }
}

TEST_F(CrashRecoveryTest, JournalListsRemovalsFirstInTheSameFormat) {
  Install(BaseRelease());
  Publish(NextRelease());
  ASSERT_TRUE(RunDriverAndKillAt(L"journal", 1));
  const ApplyJournal journal = ParseJournal(fs::ReadFile(StorePath(L"apply-journal.json")));
  EXPECT_EQ(journal.sequence, 2);
  ASSERT_EQ(journal.entries.size(), 4u);
  EXPECT_EQ(journal.entries[0].path, L"Data/Maps/m1.map");
  EXPECT_TRUE(journal.entries[0].removal);
  EXPECT_EQ(journal.entries[3].path, L"Game.exe");
  EXPECT_FALSE(journal.entries[3].removal);
  Check();
  ExpectInstalled(BaseRelease());
}

// ---- Killed at every durable step of an update that changes shapes ----

// The base release with the files of one shape or the other: a file that becomes a
// folder, a nested one, a folder of several files that becomes a file, and one that
// also changes case. Game.exe changes with every release.
ReleaseDraft ShapeRelease(std::int64_t sequence, bool folders) {
  ReleaseDraft draft = BaseRelease(sequence);
  draft.files[0].content = PatternBytes(10000, static_cast<std::uint32_t>(40 + sequence));
  if (folders) {
    draft.files.push_back({L"Content/Movies/intro.bk2", PatternBytes(9000, 41)});
    draft.files.push_back({L"a/b/c/d", PatternBytes(4000, 42)});
    draft.files.push_back({L"Content/Pack/one.bin", PatternBytes(2000, 43)});
    draft.files.push_back({L"Content/Pack/deep/two.bin", PatternBytes(2500, 44)});
    draft.files.push_back({L"data/intro/movie.bk2", PatternBytes(8000, 45)});
  } else {
    draft.files.push_back({L"Content/Movies", PatternBytes(7000, 46)});
    draft.files.push_back({L"a/b", PatternBytes(3000, 47)});
    draft.files.push_back({L"Content/Pack", PatternBytes(6000, 48)});
    draft.files.push_back({L"Data/Intro", PatternBytes(5000, 49)});
  }
  return draft;
}

struct StepCounts {
  int journal = 0;
  int move = 0;
  int folder = 0;
  int state = 0;
};

TEST_F(CrashRecoveryTest, ShapeChangeKilledAtEveryDurableStepLeavesOneWholeRelease) {
  for (const bool toFolders : {true, false}) {
    SCOPED_TRACE(toFolders ? "files become folders" : "folders become files");
    const ReleaseDraft first = ShapeRelease(1, !toFolders);
    const ReleaseDraft next = ShapeRelease(2, toFolders);

    // An uncut run tells how often each step occurs.
    installFolder_ = temp_ / (toFolders ? L"count-folders" : L"count-files");
    Install(first);
    Publish(next);
    const dl::testing::ProcessResult uncut = RunDriver(L"none", 0);
    ASSERT_EQ(uncut.exitCode, 0u) << uncut.output;
    StepCounts counts;
    ASSERT_EQ(std::sscanf(uncut.output.c_str(), "journal=%d move=%d folder=%d state=%d",
                          &counts.journal, &counts.move, &counts.folder, &counts.state),
              4)
        << uncut.output;
    ExpectInstalled(next);
    // Four removed and one replaced file aside, six files in (or five and four
    // folders cleared).
    EXPECT_EQ(counts.move, toFolders ? 4 + 1 + 6 : 5 + 1 + 5);
    EXPECT_EQ(counts.folder, toFolders ? 0 : 4);

    std::vector<std::pair<std::wstring, int>> stops = {{L"journal", 1}, {L"state", 1}};
    for (int i = 1; i <= counts.move; ++i) stops.push_back({L"move", i});
    for (int i = 1; i <= counts.folder; ++i) stops.push_back({L"folder", i});
    int n = 0;
    for (const auto& [step, count] : stops) {
      SCOPED_TRACE("killed at " + text::Utf16ToUtf8(step) + " " + std::to_string(count));
      installFolder_ = temp_ / ((toFolders ? L"folders-" : L"files-") + std::to_wstring(n++));
      Install(first);
      Publish(next);
      ASSERT_TRUE(RunDriverAndKillAt(step, count));

      ASSERT_NO_THROW(Check());
      const bool committed = step == L"state";
      const ReleaseDraft& held = committed ? next : first;
      EXPECT_TRUE(InstallHoldsExactly(held, committed ? first : next));
      ExpectInstalled(held);
      if (!committed) {
        Engine().Update(Target(), Check(), {}, cancel_);
        ExpectInstalled(next);
        EXPECT_TRUE(InstallHoldsExactly(next, first));
      }
    }
  }
}

TEST_F(CrashRecoveryTest, ShapeChangeRollsBackWhateverTheOrderOfTheJournal) {
  const ReleaseDraft first = ShapeRelease(1, false);
  const ReleaseDraft next = ShapeRelease(2, true);
  Install(first);
  Publish(next);
  // Every file moved, the state not yet written; then the journal rewritten with the
  // staged files first, as earlier versions ordered it.
  ASSERT_TRUE(RunDriverAndKillAt(L"move", 11));
  ApplyJournal journal = ParseJournal(fs::ReadFile(StorePath(L"apply-journal.json")));
  std::stable_partition(journal.entries.begin(), journal.entries.end(),
                        [](const JournalEntry& entry) { return !entry.removal; });
  ASSERT_FALSE(journal.entries.front().removal);
  fs::WriteFile(StorePath(L"apply-journal.json"), SerializeJournal(journal));

  ASSERT_NO_THROW(Check());
  ExpectInstalled(first);
  EXPECT_TRUE(InstallHoldsExactly(first, next));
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
  // Files that become folders and back with every release, one with its case.
  if (sequence % 2 == 0) {
    draft.files.push_back({L"Shape/Movies", PatternBytes(20000, seed + 97)});
    draft.files.push_back({L"Shape/Pack/one.bin", PatternBytes(9000, seed + 96)});
    draft.files.push_back({L"Shape/Pack/deep/two.bin", PatternBytes(9000, seed + 95)});
  } else {
    draft.files.push_back({L"shape/movies/intro.bk2", PatternBytes(20000, seed + 97)});
    draft.files.push_back({L"Shape/Pack", PatternBytes(18000, seed + 96)});
  }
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
