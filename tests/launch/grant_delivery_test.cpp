// StartGame and the grant pipe with real processes: the stand-in game started
// directly and through the bootstrap, a foreign client, games that never take the
// grant, standard input, the pipe's security and every refusal.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "fs/file_system.h"
#include "launch/game_folder.h"
#include "launch/game_launch.h"
#include "launch/grant_message.h"
#include "launch/launch_rules.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::launch {
namespace {

using namespace test_game;

// Gives each test a Game folder holding both game names and the bootstrap, and names a second
// folder, Outside, for clients that must be turned away. Both are watched by path because the
// bootstrap's child is never handed to the reaper directly.
class GrantDeliveryTest : public dl::testing::TempFolderTest {
 protected:
  void SetUp() override {
    CopyGame(Game(), kGameExe);
    CopyGame(Game(), kShippingExe);
    CopyBootstrap(Game());
    reaper_.WatchFolder(Game());
    reaper_.WatchFolder(Outside());
  }

  std::wstring Game() const { return temp_ / L"Game"; }
  std::wstring Outside() const { return temp_ / L"Outside"; }

  // Builds a plan by hand, without BuildLaunchPlan, and chooses no grant channel. The test sets
  // pipeName or grantOverStdin itself and must add the matching -LauncherGrant argument, since the
  // plan and the game learn of the channel separately.
  LaunchPlan DirectPlan(const std::wstring& arguments) const {
    LaunchPlan plan;
    plan.executablePath = Game() + L"\\" + kGameExe;
    plan.workingDirectory = Game();
    plan.gameFolder = Game();
    plan.arguments = arguments;
    return plan;
  }

  void ExpectValidGrant(const std::wstring& folder) {
    // If no report arrives in time the document is empty, and the comparisons fail showing
    // "<absent>" instead of hanging or crashing.
    const json::Document report = WaitForGrantReport(folder);
    EXPECT_EQ(ReportText(report, L"grantStatus"), "valid") << ReportText(report, L"grantError");
    EXPECT_EQ(ReportText(report, L"grant"), text::Utf16ToUtf8(kGrant));
    EXPECT_EQ(ReportText(report, L"api"), text::Utf16ToUtf8(kApi));
  }

  ProcessReaper reaper_;
};

// ---- Over the pipe ----

TEST_F(GrantDeliveryTest, PipeDeliversToTheGameStartedDirectly) {
  LaunchPlan plan = DirectPlan(L"-Report=report.json -ExitAfter=2");
  plan.pipeName = NewGrantPipeName();
  // The launcher takes the pipe's name from the plan and the game takes it from its command line,
  // so both must carry the same one.
  plan.arguments += L" -LauncherGrant=pipe:" + plan.pipeName;
  // The origin is given with a trailing slash, while ExpectValidGrant compares with kApi, which
  // has none. This covers the removal of the slash on the whole way to the game.
  LaunchResult result = StartGame(plan, kGrant, std::wstring(kApi) + L"/", 5000);
  // StartGame creates the process itself, without StartIn, so the test has to register it with the
  // reaper.
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kDelivered);
  EXPECT_NE(result.processId, 0u);
  ExpectValidGrant(Game());
  EXPECT_EQ(WaitForExit(result.process.Get()), 0u);
}

TEST_F(GrantDeliveryTest, PipeDeliversToTheGameStartedThroughTheBootstrap) {
  // The final true asks for a grant, and the bootstrap as executable makes BuildLaunchPlan choose
  // a pipe.
  const LaunchPlan plan =
      BuildLaunchPlan(ReleaseLaunching(kBootstrapExe, {L"-Report=report.json", L"-ExitAfter=2"}),
                      Game(), {}, L"", true);
  ASSERT_FALSE(plan.pipeName.empty());
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  // result.process is the bootstrap, yet the client that takes the grant is its child. Delivery
  // therefore cannot insist that the client is the started process itself.
  EXPECT_EQ(result.delivery, kDelivered);
  ExpectValidGrant(Game());
  // The bootstrap ends with its child's exit code.
  EXPECT_EQ(WaitForExit(result.process.Get()), 0u);
}

TEST_F(GrantDeliveryTest, AClientFromOutsideTheGameFolderIsDisconnectedAndTheNextOneServed) {
  CopyGame(Outside(), kGameExe);
  const std::wstring name = NewGrantPipeName();
  const UniqueFileHandle pipe = CreateGrantPipe(name);
  // The foreign client connects first: a fresh pipe accepts a client at once.
  const UniqueKernelHandle foreign =
      StartIn(Outside(), kGameExe, L"-Report=report.json -ExitAfter=20 -LauncherGrant=pipe:" + name,
              reaper_);
  ::Sleep(500);
  const UniqueKernelHandle game = StartIn(
      Game(), kGameExe, L"-Report=report.json -ExitAfter=2 -LauncherGrant=pipe:" + name, reaper_);
  const std::string message = BuildGrantMessage(kGrant, kApi);
  EXPECT_EQ(DeliverOverPipe(pipe.Get(), message, TreeOf(game.Get()), Game(), 30'000).delivery,
            kDelivered);
  ExpectValidGrant(Game());

  const json::Document foreignReport = WaitForGrantReport(Outside());
  EXPECT_EQ(ReportText(foreignReport, L"grantStatus"), "invalid");
  EXPECT_EQ(ReportText(foreignReport, L"grant"), "");
  EXPECT_EQ(ReportText(foreignReport, L"grantError"), "nothing was received");
}

TEST_F(GrantDeliveryTest, AGameThatEndsBeforeConnectingGives2) {
  // The bootstrap cannot start its game and ends at once.
  fs::RemoveFile(Game() + L"\\" + kShippingExe);
  const LaunchPlan plan = BuildLaunchPlan(ReleaseLaunching(kBootstrapExe), Game(), {}, L"", true);
  const ULONGLONG start = ::GetTickCount64();
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  // The bootstrap's end is reported as such and not as kNotTakenInTime, so the wait must observe
  // the process as well as the pipe.
  EXPECT_EQ(result.delivery, kGameEnded);
  EXPECT_LT(::GetTickCount64() - start, 10'000u);
  // The bootstrap's own exit code for this failure comes through, because the launcher does not
  // replace it.
  EXPECT_EQ(WaitForExit(result.process.Get()), 4u);
  // The pipe is gone: its name can be created again.
  EXPECT_TRUE(CreateGrantPipe(plan.pipeName));
}

TEST_F(GrantDeliveryTest, AGameThatNeverConnectsGives3AfterTheWait) {
  const std::wstring name = NewGrantPipeName();
  const UniqueFileHandle pipe = CreateGrantPipe(name);
  const UniqueKernelHandle game = StartIn(Game(), kGameExe, L"-ExitAfter=30", reaper_);
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(
      DeliverOverPipe(pipe.Get(), BuildGrantMessage(kGrant, kApi), TreeOf(game.Get()), Game(), 1500)
          .delivery,
      kNotTakenInTime);
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  EXPECT_GE(elapsed, 1400u);
  EXPECT_LT(elapsed, 6000u);
  EXPECT_EQ(WaitForExit(game.Get(), 0), static_cast<DWORD>(STILL_ACTIVE))
      << "a game that did not take the grant is left running";
}

// A closing launcher sets the cancel token: the wait ends within a few polls, not
// after the whole time-out, and the game is left running.
TEST_F(GrantDeliveryTest, ACancelEndsTheWaitForTheGameAtOnce) {
  const std::wstring name = NewGrantPipeName();
  const UniqueFileHandle pipe = CreateGrantPipe(name);
  const UniqueKernelHandle game = StartIn(Game(), kGameExe, L"-ExitAfter=30", reaper_);
  sources::CancelToken cancel;
  std::thread closing([cancel]() mutable {
    ::Sleep(300);
    cancel.Cancel();
  });
  const ULONGLONG start = ::GetTickCount64();
  const PipeOutcome outcome = DeliverOverPipe(pipe.Get(), BuildGrantMessage(kGrant, kApi),
                                              TreeOf(game.Get()), Game(), 120'000, cancel);
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  closing.join();
  EXPECT_EQ(outcome.delivery, kNotTakenInTime);
  EXPECT_GE(elapsed, 300u);
  EXPECT_LT(elapsed, 1000u);
  EXPECT_EQ(WaitForExit(game.Get(), 0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST_F(GrantDeliveryTest, ThePipeIsOpenToTheCurrentUserAloneAndHasOneInstance) {
  const std::wstring name = NewGrantPipeName();
  const UniqueFileHandle pipe = CreateGrantPipe(name);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(pipe.Get(), SE_KERNEL_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // GetSecurityInfo allocates the descriptor, and dacl points inside it. The owner must therefore
  // live until the last use of dacl and of the entry read from it.
  const UniqueLocalMemory ownedDescriptor(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  // A protected DACL takes no inherited entries, so what is counted below is not widened from a
  // parent.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  // A null DACL would grant access to everyone, unlike an empty one, which grants it to nobody.
  ASSERT_NE(dacl, nullptr);
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(::GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation));
  // One entry that allows access and names the current user, as checked below, leaves no one else
  // on the list.
  ASSERT_EQ(size.AceCount, 1u);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);

  UniqueKernelHandle token;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put()));
  // A SID takes at most 68 bytes and TOKEN_USER 16 on 64-bit Windows, so 84 of the 256 bytes are
  // enough. User.Sid points into this buffer, which must outlive the comparison.
  unsigned char buffer[256];
  DWORD length = 0;
  ASSERT_TRUE(::GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &length));
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  // The SID is stored inside the entry itself, starting at SidStart, so the address of that member
  // is the SID.
  EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), user));

  // A second instance of the same name is refused.
  try {
    CreateGrantPipe(name);
    ADD_FAILURE() << "a second instance was created";
  } catch (const std::system_error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("CreateNamedPipe")) << error.what();
  }
  // Calls Windows directly and asks for unlimited instances, which shows that the refusal comes
  // from the existing pipe and not merely from a check in CreateGrantPipe. The double negation
  // expects INVALID_HANDLE_VALUE.
  EXPECT_FALSE(::CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_OUTBOUND,
                                  PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                  nullptr) != INVALID_HANDLE_VALUE);
}

// A process of the same user at a lower integrity level (a sandboxed browser, a
// low-integrity helper) passes the DACL; the label keeps it from reading and from
// writing. Wine keeps the label but does not enforce integrity levels (a child made
// with a low-integrity token still runs at the parent's level), so the descriptor
// is what is checked here.
TEST_F(GrantDeliveryTest, ThePipeIsLabelledAtTheLaunchersIntegrityLevel) {
  const UniqueFileHandle pipe = CreateGrantPipe(NewGrantPipeName());
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(pipe.Get(), SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, &sacl, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const UniqueLocalMemory ownedDescriptor(descriptor);
  ASSERT_NE(sacl, nullptr) << "no label";
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(::GetAclInformation(sacl, &size, sizeof(size), AclSizeInformation));
  ASSERT_EQ(size.AceCount, 1u);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(sacl, 0, &ace));
  const auto* label = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace);
  EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
  EXPECT_EQ(label->Mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP |
                                                  SYSTEM_MANDATORY_LABEL_NO_READ_UP));

  UniqueKernelHandle token;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put()));
  unsigned char buffer[256];
  DWORD length = 0;
  ASSERT_TRUE(
      ::GetTokenInformation(token.Get(), TokenIntegrityLevel, buffer, sizeof(buffer), &length));
  const PSID level = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&label->SidStart), level));
}

TEST_F(GrantDeliveryTest, APipeNameOfAnotherFormIsRefused) {
  try {
    CreateGrantPipe(L"Quillfen-launch-xyz");
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& error) {
    // The exception type tells a rejected name from a failed system call, which is reported as
    // std::system_error.
    EXPECT_STREQ(error.what(), "not a grant pipe name");
  }
}

// ---- Over standard input ----

TEST_F(GrantDeliveryTest, StandardInputDeliversToAGameThatReads) {
  LaunchPlan plan = DirectPlan(L"-Report=report.json -ExitAfter=2 -LauncherGrant=stdin");
  // The flag makes StartGame write the grant to standard input, and the argument above makes the
  // game read it there. One without the other delivers nothing usable.
  plan.grantOverStdin = true;
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kDelivered);
  ExpectValidGrant(Game());
  EXPECT_EQ(WaitForExit(result.process.Get()), 0u);
}

TEST_F(GrantDeliveryTest, StandardInputTakesTheLineEvenFromAGameThatNeverReads) {
  // The line fits the pipe's 4096-byte buffer, so it is written at once.
  LaunchPlan plan = DirectPlan(L"-Report=report.json -ExitAfter=3");
  plan.grantOverStdin = true;
  const ULONGLONG start = ::GetTickCount64();
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  reaper_.Watch(result.process.Get());
  // The game was given no -LauncherGrant argument, so over standard input kDelivered means that
  // the line was written, not that the game read it.
  EXPECT_EQ(result.delivery, kDelivered);
  // The game runs for three seconds, so a shorter time shows that delivery did not wait for its
  // end.
  EXPECT_LT(::GetTickCount64() - start, 3000u);
}

TEST_F(GrantDeliveryTest, StandardInputOfAGameThatEndsAtOnce) {
  // An unknown -LauncherGrant form makes the game end before it reads anything.
  // Whether the write lands in the buffer before the game's end closes the pipe is
  // a race; either way the launcher does not wait for the time-out.
  LaunchPlan plan = DirectPlan(L"-LauncherGrant=other");
  plan.grantOverStdin = true;
  const ULONGLONG start = ::GetTickCount64();
  LaunchResult result = StartGame(plan, kGrant, kApi, 5000);
  EXPECT_TRUE(result.delivery == kDelivered || result.delivery == kGameEnded) << result.delivery;
  // Stays below the 5000 ms time-out, so running into that time-out fails the test.
  EXPECT_LT(::GetTickCount64() - start, 4000u);
  EXPECT_EQ(WaitForExit(result.process.Get()), 2u);
}

// ---- The user data folder as the game reads it ----

// Whatever the folder, the game's own split of its command line (by
// CommandLineToArgvW and by the C runtime) gives back exactly the folder after
// -UserDir=, and the grant argument stays a separate last argument. A drive root
// ends in a backslash, which before a closing quote would escape it.
TEST_F(GrantDeliveryTest, TheGameReadsBackEveryUserDataFolderExactly) {
  const struct {
    std::wstring given;
    std::wstring folder;  // what the game must see after -UserDir=
  } cases[] = {
      {L"D:\\", L"D:\\"},
      {L"D:\\\\", L"D:\\"},
      {L"D:/", L"D:\\"},
      {L"C:\\Users\\Player\\Saved Games\\Duskmere\\", L"C:\\Users\\Player\\Saved Games\\Duskmere"},
      {L"C:\\Users\\Player\\Saved Games\\Duskmere", L"C:\\Users\\Player\\Saved Games\\Duskmere"},
      {L"C:\\Spiele\\D\u00e4mmerung  zwei\\\\", L"C:\\Spiele\\D\u00e4mmerung  zwei"},
      {L"\\\\server\\share\\Duskmere\\", L"\\\\server\\share\\Duskmere"},
  };
  // All games run at once; each has a folder of its own for its report.
  std::vector<LaunchResult> started;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::wstring folder = temp_ / (L"Game" + std::to_wstring(i));
    CopyGame(folder, kGameExe);
    reaper_.WatchFolder(folder);
    const LaunchPlan plan = BuildLaunchPlan(
        ReleaseLaunching(kGameExe, {L"-Report=report.json", L"-ExitAfter=1", L"-NoMutex"}), folder,
        {}, cases[i].given, true);
    started.push_back(StartGame(plan, kGrant, kApi, 5000));
    reaper_.Watch(started.back().process.Get());
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::PrintToString(cases[i].given));
    const std::vector<std::wstring> expected = {L"-Report=report.json", L"-ExitAfter=1",
                                                L"-NoMutex", L"-UserDir=" + cases[i].folder,
                                                L"-LauncherGrant=stdin"};
    const json::Document report = WaitForGrantReport(temp_ / (L"Game" + std::to_wstring(i)));
    EXPECT_EQ(ReportList(report, L"arguments"), expected);
    EXPECT_EQ(ReportList(report, L"crtArguments"), expected);
    EXPECT_EQ(ReportText(report, L"grantStatus"), "valid") << ReportText(report, L"grantError");
    EXPECT_EQ(started[i].delivery, kDelivered);
  }
}

// ---- Without a grant ----

TEST_F(GrantDeliveryTest, APlanWithoutAGrantStartsTheGameAndDeliversNothing) {
  const LaunchPlan plan =
      BuildLaunchPlan(ReleaseLaunching(kGameExe, {L"-Report=report.json", L"-ExitAfter=1"}), Game(),
                      {}, L"", false);
  // An empty grant and origin are accepted here because the plan has no channel; with a channel
  // planned each of them is refused.
  LaunchResult result = StartGame(plan, L"", L"", 5000);
  reaper_.Watch(result.process.Get());
  EXPECT_EQ(result.delivery, kNoGrant);
  const json::Document report = WaitForGrantReport(Game());
  EXPECT_EQ(ReportText(report, L"grantMode"), "none");
  EXPECT_EQ(WaitForExit(result.process.Get()), 0u);
}

// ---- Refusals start nothing and leave nothing behind ----

TEST_F(GrantDeliveryTest, ABadGrantIsRefusedBeforeAnythingStarts) {
  const LaunchPlan plan = BuildLaunchPlan(ReleaseLaunching(kBootstrapExe, {L"-Report=report.json"}),
                                          Game(), {}, L"", true);
  const std::wstring grant42 = std::wstring(kGrant).substr(1);
  DWORD handlesBefore = 0, handlesAfter = 0;
  // The count is taken around both refusals, so a pipe or process handle left open by either would
  // show as a difference.
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore));
  EXPECT_THROW(StartGame(plan, grant42, kApi, 5000), std::invalid_argument);
  EXPECT_THROW(StartGame(plan, kGrant, L"", 5000), std::invalid_argument);
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter));
  EXPECT_EQ(handlesAfter, handlesBefore);
  ::Sleep(300);
  // The pause gives a wrongly started game time to write its report, without which the missing
  // file would prove little.
  EXPECT_FALSE(fs::GetInfo(Game() + L"\\report.json").exists) << "a game was started";
  // A grant pipe allows one instance, so creating the name again succeeds only if no earlier pipe
  // is still open.
  EXPECT_TRUE(CreateGrantPipe(plan.pipeName)) << "a pipe was left behind";
}

TEST_F(GrantDeliveryTest, AFailedStartNamesItsStepAndLeavesNoPipe) {
  LaunchPlan plan = DirectPlan(L"");
  plan.executablePath = Game() + L"\\Missing.exe";
  // With a pipe in the plan, the check at the end covers its release when the process cannot be
  // created.
  plan.pipeName = NewGrantPipeName();
  try {
    StartGame(plan, kGrant, kApi, 5000);
    ADD_FAILURE() << "started";
  } catch (const std::system_error& error) {
    // The message has to begin with the failed call, and the code must still be that call's own
    // error, not one overwritten during clean-up.
    EXPECT_TRUE(std::string(error.what()).starts_with("CreateProcess")) << error.what();
    EXPECT_EQ(error.code().value(), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_TRUE(CreateGrantPipe(plan.pipeName));
}

}  // namespace
}  // namespace dl::launch
