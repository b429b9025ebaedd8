// Replacing the launcher file on real files: success, nothing to do, a target held
// open for every attempt or only for the first few, staged files that are not what
// the manifest says, the code-signing rule, and the repair of a broken folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/handle.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "selfupdate/process.h"
#include "selfupdate/self_update.h"
#include "selfupdate/swap.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::selfupdate {
namespace {

using testing::WriteTestFile;

// The two texts differ, so reading the target after a swap shows which launcher is there.
constexpr char kOldBytes[] = "the launcher that runs now";
constexpr char kNewBytes[] = "the launcher of the newer release";

// Gives the digest as UTF-16 because the request and the offer hold it in that form. A char array
// turns into a string_view that stops at its terminating zero, so the zero is not hashed.
std::wstring Sha256Of(std::string_view bytes) {
  return text::Utf8ToUtf16OrThrow(crypto::Sha256Hex(bytes));
}

// Opens the file as a program holding it would: readable by others, but never to
// be deleted or renamed while open.
UniqueFileHandle HoldWithoutDeleteSharing(const std::wstring& path) {
  // Leaving out FILE_SHARE_DELETE is what blocks the swap: renaming or deleting needs delete
  // access, which ends in a sharing violation until this handle is closed.
  return UniqueFileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Sets up one launcher folder per test, with the old launcher in place, the new one staged and a
// request that matches both. Tests then spoil a single part of that state and look at the outcome,
// the recorded steps and the files.
class SwapTest : public testing::TempFolderTest {
 protected:
  SwapTest() {
    WriteTestFile(target_, kOldBytes);
    WriteTestFile(staged_, kNewBytes);
    // The digest is that of the staged bytes, so the request passes the manifest check until a
    // test changes the staged file.
    request_ = {target_, staged_, Sha256Of(kNewBytes), 0, L""};
    // With no waiting and no pause between attempts, even a test with 40 attempts ends quickly.
    options_.waitMs = 0;
    options_.delayMs = 0;
    // Records the steps in the order ApplySwap reports them. The lambda holds this, so the options
    // must not be used after the fixture is gone.
    options_.hook = [this](const char* step) { steps_.push_back(step); };
  }

  std::string Content(const std::wstring& path) const { return fs::ReadFile(path); }
  // std::count returns a signed number; the cast lets tests compare with unsigned literals such as
  // 40u without a sign mismatch.
  std::size_t Count(const std::string& step) const {
    return static_cast<std::size_t>(std::count(steps_.begin(), steps_.end(), step));
  }
  // Neither a ".new" copy nor a backup is left beside the launcher.
  void ExpectNoLeftovers() const {
    EXPECT_FALSE(fs::GetInfo(target_ + L".new").exists);
    EXPECT_EQ(CountOldLauncherFiles(target_), 0);
  }

  // Members are initialised after the base class and in this order, so temp_ is ready for both
  // paths, and both paths are ready when the constructor body writes the files.
  const std::wstring target_ = temp_ / L"QuillfenLauncher.exe";
  const std::wstring staged_ = temp_ / L".launcher-update\\QuillfenLauncher.exe";
  SwapRequest request_;
  SwapOptions options_;
  std::vector<std::string> steps_;
};

TEST_F(SwapTest, ReplacesTheLauncherAndRemovesTheBackup) {
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.code, "");
  EXPECT_TRUE(outcome.result.done);
  EXPECT_FALSE(outcome.result.alreadyCurrent);
  EXPECT_EQ(outcome.result.tries, 1);
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_EQ(steps_, (std::vector<std::string>{"copied", "backed-up", "moved-aside"}));
  EXPECT_EQ(Content(target_), kNewBytes);
  EXPECT_EQ(Content(staged_), kNewBytes);  // the staged file stays for the engine
  ExpectNoLeftovers();
}

TEST_F(SwapTest, TargetAlreadyCurrentNeedsNoAttempt) {
  WriteTestFile(target_, kNewBytes);
  // A leftover of an earlier swap. It is cleaned up even though nothing is replaced, which gives
  // removed 1 with tries 0.
  WriteTestFile(target_ + L".old-17", "an older backup");
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_FALSE(outcome.failed);
  EXPECT_TRUE(outcome.result.alreadyCurrent);
  EXPECT_EQ(outcome.result.tries, 0);
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_TRUE(steps_.empty());
}

TEST_F(SwapTest, TargetHeldOpenForEveryAttemptIsRolledBackEachTime) {
  // The handle stays open until the test ends, so no attempt can move the target.
  const UniqueFileHandle held = HoldWithoutDeleteSharing(target_);
  ASSERT_TRUE(held);
  options_.tries = 40;
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.code, "LAUNCHER_SWAP_FAILED");
  EXPECT_EQ(outcome.result.tries, 40);
  // Searching backwards from position 0 can match at position 0 alone, so a result of 0 means the
  // message starts with this text. The part after the colon is left open.
  EXPECT_EQ(outcome.result.message.rfind(
                "the launcher could not be replaced; the old one was restored: ", 0),
            0u)
      << outcome.result.message;
  // Each of the 40 attempts gets as far as copying the new file and fails before the old one is
  // moved aside, so the two counts are 40 and 0.
  EXPECT_EQ(Count("copied"), 40u);
  EXPECT_EQ(Count("moved-aside"), 0u);
  EXPECT_EQ(Content(target_), kOldBytes);
  EXPECT_TRUE(outcome.result.backupPath.empty());
  ExpectNoLeftovers();
}

TEST_F(SwapTest, TargetThatFreesAfterAFewAttemptsIsReplaced) {
  UniqueFileHandle held = HoldWithoutDeleteSharing(target_);
  ASSERT_TRUE(held);
  // Replaces the recording hook of the fixture. The step is stored before counting, so the count
  // includes the current attempt: attempts 1 and 2 meet the open handle, and the third copy closes
  // it just before the replacement, which gives tries 3.
  options_.hook = [&](const char* step) {
    steps_.push_back(step);
    if (Count("copied") == 3) held.Reset();  // the other program closes it now
  };
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.result.tries, 3);
  EXPECT_EQ(Content(target_), kNewBytes);
  ExpectNoLeftovers();
}

// ReplaceFileW refuses a read-only launcher file (ERROR_ACCESS_DENIED); the swap then
// moves it aside and the new one into place.
TEST_F(SwapTest, ReadOnlyTargetIsReplacedThroughTheMoveFallback) {
  ASSERT_TRUE(::SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_READONLY));
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.result.tries, 1);
  EXPECT_EQ(steps_, (std::vector<std::string>{"copied", "backed-up", "moved-aside"}));
  EXPECT_EQ(Content(target_), kNewBytes);
  EXPECT_FALSE(fs::GetInfo(target_ + L".new").exists);
  // The backup keeps the read-only attribute, which DeleteFileW refuses.
  for (const std::wstring& path : fs::ListFiles(temp_.Path())) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(SwapTest, StagedFileThatIsNotWhatTheManifestSaysIsRefused) {
  // The lambdas change the files when they are called in the loop, not when the table is built.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* code;
    const char* message;
  } cases[] = {
      {"other bytes", [&] { WriteTestFile(staged_, "a launcher from somewhere else"); },
       "FILE_HASH_MISMATCH", "the staged launcher does not match its signed manifest"},
      {"missing", [&] { fs::RemoveFile(staged_); }, "LAUNCHER_SWAP_FAILED",
       "the staged launcher could not be read: "},
  };
  // The cases build on each other without a reset: the second removes the file that the first
  // overwrote. This works because a refused swap leaves the target and the recorded steps
  // untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    const SwapOutcome outcome = ApplySwap(request_, options_);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.result.tries, 0);
    // Compares the start of the message, since the text for a missing file goes on after its
    // colon.
    EXPECT_EQ(outcome.result.message.rfind(c.message, 0), 0u) << outcome.result.message;
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(Content(target_), kOldBytes);
    ExpectNoLeftovers();
    // The same verdict, as an error, before a swap is ever prepared.
    LauncherUpdateOffer offer{LauncherUpdateState::Staged, L"1.9", 9, staged_, Sha256Of(kNewBytes)};
    // The error code has to be compared, which EXPECT_THROW cannot do. ADD_FAILURE does not leave
    // the test, so the remaining case still runs.
    try {
      PrepareLauncherSwap(target_, offer);
      ADD_FAILURE() << "prepared";
    } catch (const UpdateError& error) {
      EXPECT_STREQ(error.Code(), c.code);
    }
  }
}

TEST_F(SwapTest, PreviousLauncherThatDoesNotEndIsNotReplaced) {
  // The test's own process cannot end while the test runs, so the wait is certain to time out.
  request_.waitPid = ::GetCurrentProcessId();
  options_.waitMs = 50;
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.code, "LAUNCHER_PREVIOUS_STILL_RUNNING");
  EXPECT_EQ(outcome.result.message, "the previous launcher process did not exit in time");
  EXPECT_EQ(Content(target_), kOldBytes);
  // Without a process id there is nothing to wait for and the result is 0; a process still running
  // when the time is up gives 1.
  EXPECT_EQ(WaitForProcessExit(0, 0), 0);
  EXPECT_EQ(WaitForProcessExit(::GetCurrentProcessId(), 0), 1);
}

// Signatures given to the verification directly (signature_test.cpp shows the rule
// on real signed files).
TEST_F(SwapTest, CodeSigningRuleWithGivenSignatures) {
  using S = SignatureState;
  struct Case {
    SignatureInfo running, staged;
    const char* code;
  } cases[] = {
      {{S::Valid, L"Quillfen"}, {S::Unsigned, L""}, "LAUNCHER_SIGNATURE_INVALID"},
      {{S::Valid, L"Quillfen"}, {S::Invalid, L"Quillfen"}, "LAUNCHER_SIGNATURE_INVALID"},
      {{S::Valid, L"Quillfen"}, {S::Valid, L"Other"}, "LAUNCHER_SIGNATURE_INVALID"},
      {{S::Invalid, L"Quillfen"}, {S::Unsigned, L""}, "LAUNCHER_SIGNATURE_INVALID"},
      {{S::Valid, L"Quillfen"}, {S::Valid, L"Quillfen"}, ""},
      {{S::Unsigned, L""}, {S::Invalid, L""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.running.state) * 10 + static_cast<int>(c.staged.state));
    std::string message;
    const std::string code = VerifyStagedLauncher(request_, message, [&](const std::wstring& path) {
      return path == target_ ? c.running : c.staged;
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message.empty(), code.empty()) << message;
  }
  // Both files here are unsigned: the real check lets the update through.
  std::string message;
  EXPECT_EQ(VerifyStagedLauncher(request_, message), "");
}

TEST_F(SwapTest, PreparedSwapIsRemembered) {
  const LauncherUpdateOffer offer{LauncherUpdateState::Staged, L"1.9", 9, staged_,
                                  Sha256Of(kNewBytes)};
  // Returns nothing: the prepared swap is kept outside the fixture and read back through
  // CurrentPendingSwap.
  PrepareLauncherSwap(target_, offer);
  const std::optional<PendingSwap> pending = CurrentPendingSwap();
  // Must be an ASSERT, since reading an empty optional below would be undefined behaviour.
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->target, target_);
  EXPECT_EQ(pending->offer.stagedPath, staged_);
  EXPECT_EQ(pending->offer.sha256, Sha256Of(kNewBytes));
}

TEST_F(SwapTest, SwapRequestCarriesOnlyThePendingSwapOfThatLauncher) {
  PrepareLauncherSwap(target_,
                      {LauncherUpdateState::Staged, L"1.9", 9, staged_, Sha256Of(kNewBytes)});
  const std::vector<std::wstring> arguments = {L"--folder", L"C:\\My Games", L"--after-update",
                                               L"12", L"--launcher-update-failed"};
  // The file name differs from target_ in case alone and still counts as the same launcher, as
  // Windows paths ignore case.
  SwapRequest request = SwapRequestFor(temp_ / L"QUILLFENLAUNCHER.EXE", arguments);
  EXPECT_EQ(request.stagedPath, staged_);
  EXPECT_EQ(request.sha256, Sha256Of(kNewBytes));
  // The process that carries out the swap has to wait for this one to end.
  EXPECT_EQ(request.waitPid, ::GetCurrentProcessId());
  // "--after-update" is dropped together with its value 12, the other arguments keep their order,
  // and the folder is quoted because it contains a blank.
  EXPECT_EQ(request.relaunchArguments, L"--folder \"C:\\My Games\" --launcher-update-failed");
  // Another launcher file: only a restart.
  request = SwapRequestFor(temp_ / L"Other\\QuillfenLauncher.exe", arguments);
  EXPECT_TRUE(request.stagedPath.empty());
  EXPECT_TRUE(request.sha256.empty());
  // An empty staged path must leave the switch out of the command line altogether.
  EXPECT_EQ(BuildSwapCommandLine(request).find(L"--swap-staged"), std::wstring::npos);
}

// Sets the last write time, in FILETIME ticks of 100 ns. A failed ASSERT here leaves this helper,
// not the calling test.
void SetWriteTime(const std::wstring& path, std::uint64_t ticks) {
  const UniqueFileHandle file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  // FILETIME takes the low 32 bits first; the first cast cuts off the upper half, which the shift
  // then supplies.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // The null pointers leave the creation and access times as they are.
  ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &time));
}

TEST_F(SwapTest, RepairRestoresTheNewestBackupAndDropsTheNewCopy) {
  fs::RemoveFile(target_);
  WriteTestFile(target_ + L".new", kNewBytes);
  WriteTestFile(target_ + L".old-200", "older backup");
  WriteTestFile(target_ + L".old-100", "newer backup");
  SetWriteTime(target_ + L".old-200", 130000000000000000ULL);
  SetWriteTime(target_ + L".old-100", 130000000100000000ULL);
  // The newest backup back, then with the launcher in place the ".new" copy and the
  // other backup gone.
  EXPECT_EQ(RepairLauncherFolder(target_), 3);
  EXPECT_EQ(Content(target_), "newer backup");
  EXPECT_FALSE(fs::GetInfo(target_ + L".new").exists);
  EXPECT_EQ(CountOldLauncherFiles(target_), 0);
  // A sound folder needs nothing.
  EXPECT_EQ(RepairLauncherFolder(target_), 0);
}

// A restart-only swap for a folder whose launcher is missing must not delete the
// backups that are the only launcher left: the repair puts one back.
TEST_F(SwapTest, RestartOnlySwapKeepsTheBackupsOfAMissingLauncher) {
  fs::Move(target_, target_ + L".old-5", false);
  // Without a staged path and digest the request asks for a restart and no replacement.
  request_.stagedPath.clear();
  request_.sha256.clear();
  const SwapOutcome outcome = ApplySwap(request_, options_);
  EXPECT_FALSE(outcome.failed);
  EXPECT_TRUE(outcome.result.alreadyCurrent);
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_EQ(RepairLauncherFolder(target_), 1);
  EXPECT_EQ(Content(target_), kOldBytes);
}

}  // namespace
}  // namespace dl::selfupdate
