// The Play task around the game start, against the dev account server on 127.0.0.1
// and a signed release of the stand-in game: a plan that cannot be built asks for no
// launch grant, and closing the launcher while Play waits (for the game to take its
// grant, or for the Easy Anti-Cheat setup) ends it at once, so that the next start
// of the launcher gets its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/file_token_storage.h"
#include "account/platform_client.h"
#include "account/session.h"
#include "eac/perform.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "launch/game_detection.h"
#include "launch/game_folder.h"
#include "support/dev_account_server.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/running_launcher.h"
#include "support/temp_folder.h"
#include "support/window_scenario.h"
#include "text/encoding.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

using dl::testing::BuildPath;
using dl::testing::DraftFile;
using dl::testing::Elements;
using dl::testing::ReleaseBuilder;
using dl::testing::ReleaseDraft;
using dl::testing::RunningLauncher;
using dl::testing::Step;
using dl::testing::TempFolder;
using dl::testing::WindowScenario;

constexpr char kAccounts[] =
    R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1","accounts":[
    {"loginName":"alice","password":"correct horse","accountId":"acc-alice"}]})";
constexpr char kProductId[] = "0123456789abcdef0123456789abcdef";
constexpr wchar_t kBootstrap[] = L"start_protected_game.exe";
constexpr wchar_t kShipping[] = L"DuskmereLegends-Win64-Shipping.exe";

// Returns 0 once the Easy Anti-Cheat service is gone from the prefix's service manager.
unsigned long RemoveEacService() {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return ::GetLastError();
  const UniqueServiceHandle service(::OpenServiceW(manager.Get(), eac::kServiceName, DELETE));
  if (!service) {
    const DWORD error = ::GetLastError();
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  }
  return ::DeleteService(service.Get()) ? 0 : ::GetLastError();
}

std::wstring JsonText(std::wstring_view text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') escaped += L'\\';
    if (c == L'\n') {
      escaped += L"\\n";
    } else if (c == L'\t') {
      escaped += L"\\t";
    } else if (c != L'\r') {
      escaped += c;
    }
  }
  return escaped;
}

class PlayTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fs::CreateDirectories(install_);
    reaper_.WatchFolder(Game());
    for (int i = 0; i < 200 && launch::IsGameRunning(); ++i) ::Sleep(100);
    ASSERT_FALSE(launch::IsGameRunning()) << "a game from an earlier case is still running";
  }
  void TearDown() override { ::CoUninitialize(); }

  std::wstring Game() const { return install_ + L"\\Game"; }

  // Starts the account server, publishes a release launching executable (the
  // stand-in game, directly or through the bootstrap with the Easy Anti-Cheat
  // setup beside it) and writes launcher.json; extraArguments is a JSON array.
  void Prepare(const std::wstring& executable, std::vector<std::wstring> arguments,
               const std::wstring& extraArguments = L"[]") {
    server_ = std::make_unique<dl::testing::DevAccountServer>(BuildPath(DL_ACCOUNT_SERVER_EXE),
                                                              kAccounts);
    ReleaseDraft draft;
    draft.sequence = 1;
    draft.version = L"0.1.21";
    draft.launchExecutable = executable;
    draft.arguments = std::move(arguments);
    draft.files = {DraftFile{kShipping, fs::ReadFile(BuildPath(DL_SAMPLE_GAME_EXE))}};
    if (executable == kBootstrap) {
      draft.files.push_back(DraftFile{kBootstrap, fs::ReadFile(BuildPath(DL_BOOTSTRAP_EXE))});
      draft.files.push_back(DraftFile{L"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe",
                                      fs::ReadFile(BuildPath(DL_EAC_SETUP_EXE))});
      draft.files.push_back(DraftFile{L"EasyAntiCheat/Settings.json",
                                      std::string("{\"productid\": \"") + kProductId + "\"}\n"});
    }
    builder_.Publish(draft);
    const std::wstring json =
        L"{\"releaseSource\": \"" + JsonText(builder_.Folder()) +
        L"\", \"product\": \"duskmere\", \"channel\": \"live\", \"trustedKeys\": [\"" +
        JsonText(builder_.Signer().PublicKeyPem()) +
        L"\"], \"launcherSelfUpdate\": false, \"statusEnabled\": false, \"apiBaseUrl\": \"" +
        server_->BaseUrl() + L"\", \"extraArguments\": " + extraArguments + L"}";
    dl::testing::WriteTestFile(install_ + L"\\launcher.json", text::Utf16ToUtf8(json));
  }

  // Signs alice in here and keeps her sign-in where the launcher restores it from.
  void StoreSignIn() {
    auto client = std::make_shared<const account::PlatformClient>(
        net::OpenHttpSession(), std::vector<std::wstring>{server_->BaseUrl()});
    account::Session session(
        client, std::make_shared<account::FileTokenStorage>(account::TokenFilePath(install_, L"")));
    ASSERT_FALSE(session.SignIn(L"alice", L"correct horse", true, cancel_).has_value());
  }

  int GrantRequests() const {
    const std::string log = server_->Log();
    int count = 0;
    for (std::size_t at = log.find("/v1/auth/launch-grants"); at != std::string::npos;
         at = log.find("/v1/auth/launch-grants", at + 1)) {
      ++count;
    }
    return count;
  }

  // Runs the window in this process until the steps are done; returns the step
  // that was still waiting.
  std::string Run(std::vector<Step> steps) {
    LauncherWindow window;
    window_ = &window;
    WindowScenario scenario(window, std::move(steps), std::chrono::seconds(60));
    settings::WindowOptions options;
    options.folder = install_;
    options.offscreen = true;
    const std::string waiting = scenario.Run(options);
    lastStatus_ = scenario.LastStatus();
    window_ = nullptr;
    return waiting;
  }

  std::wstring LauncherCommand() const {
    return dl::testing::QuoteArgument(BuildPath(DL_LAUNCHER_EXE)) + L" --folder " +
           dl::testing::QuoteArgument(install_);
  }

  // Presses Play in the launcher process (the command message its accessibility
  // provider posts) every half second until done() holds; false after 90 s.
  static bool PressPlayUntil(HWND window, const std::function<bool()>& done) {
    for (int i = 0; i < 180; ++i) {
      if (done()) return true;
      ::PostMessageW(window, kMsgActivateCommand, kCommandPlay, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return done();
  }

  // Closes the launcher and checks that it is gone within a few seconds and that a
  // launcher started 2 s after the close opens its window.
  void ExpectCloseAndRestart(RunningLauncher& first) {
    const auto closed = std::chrono::steady_clock::now();
    ::PostMessageW(first.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(std::chrono::seconds(20)), 0) << "the launcher did not end";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closed);
    // Measured here: 70 to 90 ms from the close request to the end of the process (it
    // was the whole wait before: 120 s for the grant, 180 s for the setup).
    EXPECT_LT(took.count(), 3000) << "closing took " << took.count() << " ms";
    std::this_thread::sleep_until(closed + std::chrono::seconds(2));
    RunningLauncher second(LauncherCommand());
    EXPECT_NE(second.Window(), nullptr) << "the second start opened no window";
    EXPECT_EQ(second.CloseAndWait(), 0);
  }

  TempFolder temp_;
  std::wstring install_ = temp_ / L"install";
  ReleaseBuilder builder_{temp_ / L"releases"};
  std::unique_ptr<dl::testing::DevAccountServer> server_;
  LauncherWindow* window_ = nullptr;
  std::wstring lastStatus_;
  sources::CancelToken cancel_;
  launch::test_game::ProcessReaper reaper_;
};

// ---- A plan that cannot be built asks for no grant ----

TEST_F(PlayTaskTest, APlanThatCannotBeBuiltSpendsNoGrant) {
  const struct {
    const char* name;
    std::wstring extraArguments;
    bool removeExecutable;
    std::wstring status;
  } cases[] = {
      {"missing executable", L"[]", true,
       L"The game could not be started: LAUNCH_EXECUTABLE_MISSING: "
       L"'DuskmereLegends-Win64-Shipping.exe' is missing; run Verify files"},
      {"control character in an extra argument", L"[\"-a\\tb\"]", false,
       L"The game could not be started: MANIFEST_PATH_INVALID: a launch argument contains a "
       L"control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(kShipping, {L"-ExitAfter=2", L"-NoMutex"}, c.extraArguments);
    StoreSignIn();
    std::vector<Step> steps = {
        {"signed in and ready",
         [](const Elements& seen) {
           return seen.at(L"Element9").name == L"Account" &&
                  seen.at(L"StatusText").name == L"Ready to play" && seen.at(L"Element10").enabled;
         },
         [&] {
           if (c.removeExecutable) fs::RemoveFile(Game() + L"\\" + kShipping);
           EXPECT_TRUE(dl::testing::InvokeElement(*window_->Accessibility(), L"Element10"));
         }},
        {"refused", dl::testing::StatusIs(c.status), nullptr},
    };
    EXPECT_EQ(Run(std::move(steps)), "") << text::Utf16ToUtf8(lastStatus_);
    EXPECT_EQ(GrantRequests(), 0) << server_->Log();
    server_.reset();
    fs::RemoveTree(install_);
    fs::CreateDirectories(install_);
  }
}

// ---- Closing while Play waits ----

// The game reaches for its grant only after a minute; the launcher waits up to
// 120 s for it, unless the window closes.
TEST_F(PlayTaskTest, ClosingWhileTheGameHasNotTakenItsGrantEndsAtOnce) {
  // The setup registers the service (with itself as its program), so that Play goes
  // straight to the game.
  ASSERT_EQ(RemoveEacService(), 0ul);
  const auto setup =
      dl::testing::RunProcess(dl::testing::QuoteArgument(BuildPath(DL_EAC_SETUP_EXE)) +
                              L" install " + text::Utf8ToUtf16(kProductId).text);
  ASSERT_EQ(setup.exitCode, 0u);
  ASSERT_EQ(eac::ServiceState(), 0);
  Prepare(kBootstrap, {L"-Report=report.json", L"-GrantDelay=60", L"-ExitAfter=90", L"-NoMutex"});
  StoreSignIn();
  {
    RunningLauncher first(LauncherCommand());
    ASSERT_NE(first.Window(), nullptr);
    const bool waiting = PressPlayUntil(first.Window(), [&] {
      try {
        const json::Document report =
            json::Parse(fs::ReadFile(Game() + L"\\report.json"), {.maxDepth = 4});
        return launch::test_game::ReportText(report, L"grantStatus") == "waiting";
      } catch (const std::exception&) {
        return false;  // no game yet
      }
    });
    ASSERT_TRUE(waiting) << "the game was not started";
    EXPECT_EQ(GrantRequests(), 1);
    ExpectCloseAndRestart(first);
  }
  EXPECT_EQ(RemoveEacService(), 0ul);
}

// The stand-in setup never ends; the launcher waits up to 180 s for it, unless the
// window closes. The setup is left running (and ended by the test).
TEST_F(PlayTaskTest, ClosingWhileTheEasyAntiCheatSetupRunsEndsAtOnce) {
  ASSERT_EQ(RemoveEacService(), 0ul);
  Prepare(kBootstrap, {L"-Report=report.json", L"-NoMutex"});
  dl::testing::WriteTestFile(Game() + L"\\EasyAntiCheat\\standin-behaviour.txt", "hang");
  {
    RunningLauncher first(LauncherCommand());
    ASSERT_NE(first.Window(), nullptr);
    const bool running = PressPlayUntil(first.Window(), [&] {
      return fs::GetInfo(Game() + L"\\EasyAntiCheat\\setup-calls.txt").exists;
    });
    ASSERT_TRUE(running) << "the setup was not started";
    ExpectCloseAndRestart(first);
  }
  EXPECT_EQ(eac::ServiceState(), 1) << "the hanging setup registered the service";
  EXPECT_EQ(RemoveEacService(), 0ul);
}

}  // namespace
}  // namespace dl::ui
