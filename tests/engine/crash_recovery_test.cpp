#include <gtest/gtest.h>

#include "engine/apply.h"
#include "engine_fixture.h"
#include "support/process.h"

namespace dl::engine::testing {
namespace {

ReleaseSpec NextRelease() {
  ReleaseSpec spec = BaseRelease(2);
  spec.files[0].content = PatternBytes(10000, 21);  // Game.exe changes
  spec.files[1].content = PatternBytes(20000, 22);  // Data/a.pak changes
  spec.files.erase(spec.files.begin() + 2);         // Data/Maps/m1.map goes
  spec.files.push_back({L"Extra/added.bin", PatternBytes(3000, 23)});
  return spec;
}

class CrashRecoveryTest : public EngineTest {
 protected:
  // Runs the driver until it reaches the step and kills it there; returns false
  // when it ended on its own first.
  bool RunDriverAndKillAt(const std::wstring& step, int count) {
    const std::wstring pemFile = temp_ / L"key.pem";
    dl::testing::WriteTestFile(pemFile, text::Utf16ToUtf8(builder_.Signer().PublicKeyPem()));
    const std::wstring eventName = L"Local\\dl-crash-driver-" + NewGuidText();
    const UniqueKernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const std::wstring exe =
        fs::Join(fs::Parent(fs::ExecutableFolder()), L"support\\dl_engine_crash_driver.exe");
    std::wstring commandLine =
        dl::testing::QuoteArgument(exe) + L" " + dl::testing::QuoteArgument(sourceFolder_) + L" " +
        dl::testing::QuoteArgument(installFolder_) + L" " + dl::testing::QuoteArgument(pemFile) +
        L" " + step + L" " + std::to_wstring(count) + L" " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start the driver (Win32 " << ::GetLastError() << ")";
      return false;
    }
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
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
  const ReleaseSpec first = BaseRelease();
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
  const ReleaseSpec first = BaseRelease();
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
  const ReleaseSpec first = BaseRelease();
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

}  // namespace
}  // namespace dl::engine::testing
