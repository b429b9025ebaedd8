// The launcher window end to end: the real LauncherWindow on a real install folder
// with a signed release folder, driven the way a screen reader or a test tool drives
// it (the Invoke pattern of its UI Automation elements, which posts WM_APP + 5) and
// observed through the elements' names. Each scenario is a list of steps that a
// thread timer checks on the window thread while Run pumps its messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "eac/perform.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "settings/launcher_preferences.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "support/test_nginx.h"
#include "support/window_scenario.h"
#include "ui/launcher_window.h"

namespace dl::ui {
namespace {

using dl::testing::DraftFile;
using dl::testing::ReleaseBuilder;
using dl::testing::ReleaseDraft;
using dl::testing::TempFolder;

using dl::testing::StatusIs;
using dl::testing::StatusStartsWith;
using dl::testing::Step;
using dl::testing::WindowScenario;

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fs::CreateDirectories(install_);
  }
  void TearDown() override { ::CoUninitialize(); }

  // Writes launcher.json for a release source (a folder or an address).
  void WriteSettings(const std::wstring& releaseSource) { WriteSettings(releaseSource, builder_); }
  void WriteSettings(const std::wstring& releaseSource, const ReleaseBuilder& builder,
                     const std::wstring& extraMembers = L"") {
    std::wstring escaped;
    for (wchar_t c : releaseSource) {
      if (c == L'\\') escaped += L'\\';
      escaped += c;
    }
    std::wstring pem;
    for (wchar_t c : builder.Signer().PublicKeyPem()) {
      if (c == L'\n') {
        pem += L"\\n";
      } else if (c != L'\r') {
        pem += c;
      }
    }
    const std::wstring json =
        L"{\"releaseSource\": \"" + escaped +
        L"\", \"product\": \"duskmere\", \"channel\": \"live\", "
        L"\"trustedKeys\": [\"" +
        pem + L"\"], \"launcherSelfUpdate\": false, \"statusEnabled\": false" + extraMembers + L"}";
    std::string bytes;
    for (wchar_t c : json) bytes += static_cast<char>(c);
    dl::testing::WriteTestFile(install_ + L"\\launcher.json", bytes);
  }

  std::wstring GameFile(const std::wstring& name) const { return install_ + L"\\Game\\" + name; }

  static ReleaseDraft Draft(std::int64_t sequence, std::string pack, std::string expires = {}) {
    ReleaseDraft draft;
    draft.sequence = sequence;
    draft.files = {DraftFile{L"Game.exe", "MZ stand-in game"},
                   DraftFile{L"Content/pack.bin", std::move(pack)}};
    if (!expires.empty()) draft.expiresUtc = std::move(expires);
    return draft;
  }

  std::string RunScenario(std::vector<Step> steps,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    WindowScenario scenario(window_, std::move(steps), limit);
    app::WindowOptions options;
    options.folder = install_;
    options.offscreen = true;
    const std::string waiting = scenario.Run(options);
    lastStatus_ = scenario.LastStatus();
    return waiting;
  }

  // Invokes an element of the running window through its provider.
  void Invoke(const std::wstring& automationId) {
    EXPECT_TRUE(dl::testing::InvokeElement(*window_.Accessibility(), automationId))
        << "invoke failed";
  }

  TempFolder temp_;
  std::wstring install_ = temp_ / L"install";
  ReleaseBuilder builder_{temp_ / L"releases"};
  LauncherWindow window_;
  std::wstring lastStatus_;
};

TEST_F(LauncherWindowTest, InstallsFromAnEmptyFolderThenVerifiesRepairsAndUpdates) {
  const std::string pack1 = dl::testing::PatternBytes(300000, 1);
  const std::string pack2 = dl::testing::PatternBytes(300000, 2);
  builder_.Publish(Draft(1, pack1));
  WriteSettings(builder_.Folder());
  std::vector<Step> steps = {
      {"first install", StatusIs(L"Ready to play"),
       [&] {
         EXPECT_EQ(fs::ReadFile(GameFile(L"Content\\pack.bin")), pack1);
         // Damage a file the way a failing disk or a player might.
         dl::testing::WriteTestFile(GameFile(L"Content\\pack.bin"), "damaged");
       }},
      {"Play enabled", [](const auto& seen) { return seen.at(L"Element10").enabled; },
       [&] { Invoke(L"Element7"); }},
      {"repaired", StatusIs(L"Ready to play"),
       [&] {
         EXPECT_EQ(fs::ReadFile(GameFile(L"Content\\pack.bin")), pack1);
         Invoke(L"Element7");
       }},
      {"intact", StatusIs(L"All game files are intact. Ready to play"),
       [&] {
         builder_.Publish(Draft(2, pack2));
         Invoke(L"Element7");
       }},
      {"updated", StatusIs(L"Ready to play"),
       [&] { EXPECT_EQ(fs::ReadFile(GameFile(L"Content\\pack.bin")), pack2); }},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// Pause during a download over a slow web source keeps what was downloaded; Verify
// and repair then finishes the install.
TEST_F(LauncherWindowTest, PausesMidDownloadAndResumesWithVerifyAndRepair) {
  const auto nginx = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
  if (!nginx) GTEST_SKIP() << "nginx is not running (tools/nginx-test.sh start build/win/nginx)";
  const std::wstring name = L"window-pause-" + std::to_wstring(::GetCurrentProcessId());
  ReleaseBuilder slow(nginx->root + L"\\" + name,
                      dl::testing::FixedSizeChunker(std::int64_t{1} << 20));
  const std::string pack = dl::testing::PatternBytes(std::size_t{3} << 20, 7);
  slow.Publish(Draft(1, pack));
  WriteSettings(nginx->baseUrl + L"slow/" + name + L"/", slow);
  std::vector<Step> steps = {
      {"downloading",
       [](const auto& seen) {
         return seen.at(L"StatusText").name.find(L"Downloaded") != std::wstring::npos &&
                seen.count(L"Element8") != 0;
       },
       [&] { Invoke(L"Element8"); }},
      {"paused",
       StatusIs(L"Update paused. Downloaded parts are kept; press Verify and repair to "
                L"continue."),
       nullptr},
      {"Verify enabled, Pause gone",
       [](const auto& seen) { return seen.at(L"Element7").enabled && !seen.count(L"Element8"); },
       [&] { Invoke(L"Element7"); }},
      {"installed", StatusIs(L"Ready to play"),
       [&] { EXPECT_EQ(fs::ReadFile(GameFile(L"Content\\pack.bin")), pack); }},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(120)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// The player's download limit wins over the publisher's default, holds the download
// back, shows in the progress line, and a pause still shows at once.
TEST_F(LauncherWindowTest, DownloadLimitOfThePlayerShowsAndPauseStillShowsAtOnce) {
  const auto nginx = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
  if (!nginx) GTEST_SKIP() << "nginx is not running (tools/nginx-test.sh start build/win/nginx)";
  const std::wstring name = L"window-limit-" + std::to_wstring(::GetCurrentProcessId());
  ReleaseBuilder served(nginx->root + L"\\" + name,
                        dl::testing::FixedSizeChunker(std::int64_t{256} << 10));
  served.Publish(Draft(1, dl::testing::PatternBytes(std::size_t{8} << 20, 5)));
  // The publisher allows 4 MB/s; the player chose 1 MB/s.
  WriteSettings(nginx->baseUrl + name + L"/", served,
                L", \"downloadLimitBytesPerSecond\": 4194304");
  settings::SaveLauncherPreferences(
      settings::LauncherPreferencesPath(install_, install_ + L"\\UserData"), {1048576});
  std::chrono::steady_clock::time_point pausedAt;
  long long pauseMs = -1;
  std::vector<Step> steps = {
      {"downloading under the player's limit",
       [](const auto& seen) {
         const std::wstring& status = seen.at(L"StatusText").name;
         return status.find(L"Downloaded") != std::wstring::npos &&
                status.find(L"limited to 1 MB/s") != std::wstring::npos &&
                seen.count(L"Element8") != 0;
       },
       [&] {
         pausedAt = std::chrono::steady_clock::now();
         Invoke(L"Element8");
       }},
      {"paused",
       StatusIs(L"Update paused. Downloaded parts are kept; press Verify and repair to "
                L"continue."),
       [&] {
         pauseMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - pausedAt)
                       .count();
         EXPECT_FALSE(fs::IsFile(GameFile(L"Content\\pack.bin")));
       }},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(60)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  // The scenario looks every 50 ms; the window itself answers within half a second.
  EXPECT_GE(pauseMs, 0);
  EXPECT_LT(pauseMs, 500);
}

// The web source goes away in the middle of a download: the window says the server
// cannot be reached, keeps the install as it was, and once the source is back
// Verify and repair finishes the install.
TEST_F(LauncherWindowTest, ASourceThatGoesAwayMidDownloadIsReportedAndRecovered) {
  const auto nginx = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
  if (!nginx) GTEST_SKIP() << "nginx is not running (tools/nginx-test.sh start build/win/nginx)";
  const std::wstring name = L"window-gone-" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring folder = nginx->root + L"\\" + name;
  // Many small chunks: more than the four downloads that run at once, so some start
  // only after the source went away.
  ReleaseBuilder slow(folder, dl::testing::FixedSizeChunker(std::int64_t{256} << 10));
  const std::string pack = dl::testing::PatternBytes(std::size_t{3} << 20, 9);
  slow.Publish(Draft(1, pack));
  WriteSettings(nginx->baseUrl + L"slow/" + name + L"/", slow);
  std::vector<Step> steps = {
      {"downloading",
       [](const auto& seen) {
         return seen.at(L"StatusText").name.find(L"Downloaded") != std::wstring::npos;
       },
       [&] { EXPECT_TRUE(::MoveFileW(folder.c_str(), (folder + L"-away").c_str())); }},
      {"unreachable",
       StatusIs(L"Cannot reach the update server. You can still play the installed version.. "
                L"SOURCE_UNAVAILABLE"),
       [&] {
         EXPECT_FALSE(fs::IsFile(GameFile(L"Content\\pack.bin")));
         EXPECT_TRUE(::MoveFileW((folder + L"-away").c_str(), folder.c_str()));
         Invoke(L"Element7");
       }},
      {"installed after all", StatusIs(L"Ready to play"),
       [&] { EXPECT_EQ(fs::ReadFile(GameFile(L"Content\\pack.bin")), pack); }},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(120)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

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

// Play without an account on a release that starts through the Easy Anti-Cheat
// bootstrap: the missing service is installed first (the stand-in setup), then the
// stand-in game starts, "Game running" holds while it runs, and the watch restores
// "Ready to play" when it ends by itself.
TEST_F(LauncherWindowTest, PlayRunsTheEasyAntiCheatSetupFirstThenWatchesTheGame) {
  ASSERT_EQ(RemoveEacService(), 0ul);
  ASSERT_EQ(eac::ServiceState(), 1);
  ReleaseDraft draft;
  draft.sequence = 1;
  draft.launchExecutable = L"start_protected_game.exe";
  draft.arguments = {L"-ExitAfter=4", L"-NoMutex"};
  draft.files = {
      DraftFile{L"start_protected_game.exe",
                fs::ReadFile(dl::testing::BuildPath(DL_BOOTSTRAP_EXE))},
      DraftFile{L"DuskmereLegends-Win64-Shipping.exe",
                fs::ReadFile(dl::testing::BuildPath(DL_SAMPLE_GAME_EXE))},
      DraftFile{L"EasyAntiCheat/EasyAntiCheat_EOS_Setup.exe",
                fs::ReadFile(dl::testing::BuildPath(DL_EAC_SETUP_EXE))},
      DraftFile{L"EasyAntiCheat/Settings.json",
                "{\"productid\": \"0123456789abcdef0123456789abcdef\"}\n"},
  };
  builder_.Publish(draft);
  WriteSettings(builder_.Folder());
  std::vector<Step> steps = {
      {"installed, service missing",
       StatusIs(L"Ready to play. Easy Anti-Cheat is not installed on this PC yet. Press Play: "
                L"Windows will ask for permission once."),
       [&] {
         EXPECT_TRUE(window_.Accessibility()->Items().size() > 0);
         Invoke(L"Element10");
       }},
      {"game running",
       [](const auto& seen) {
         return seen.at(L"StatusText").name.starts_with(L"Game running") &&
                !seen.at(L"Element10").enabled && !seen.at(L"Element6").enabled;
       },
       [&] { EXPECT_EQ(eac::ServiceState(), 0); }},
      {"game ended",
       [](const auto& seen) {
         return seen.at(L"StatusText").name.starts_with(L"Ready to play") &&
                seen.at(L"Element10").enabled;
       },
       nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(90)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  EXPECT_EQ(RemoveEacService(), 0ul);
}

// Real mouse and key messages: a click on a news tile opens its article, Esc goes
// back, Tab walks the focus order to the first tile, Enter opens it and Alt+Left
// goes back again.
TEST_F(LauncherWindowTest, MouseAndKeysOpenAndCloseNewsArticles) {
  builder_.Publish(Draft(1, "pack"));
  const std::string feed =
      "{\"format\": \"duskmere-news-v1\", \"product\": \"duskmere\", \"channel\": \"live\", "
      "\"publishedUtc\": \"2026-03-05T12:00:00Z\", \"items\": ["
      "{\"title\": \"First news\", \"date\": \"2026-03-05\", \"body\": \"Hello.\"},"
      "{\"title\": \"Second news\", \"date\": \"2026-03-04\", \"body\": \"World.\"}]}";
  builder_.WriteDocument(release::NewsPath(L"duskmere", L"live"),
                         dl::testing::SignedEnvelope(builder_.Signer(), builder_.Key().keyId, feed,
                                                     "duskmere-signed-news-v1"));
  WriteSettings(builder_.Folder());
  auto window = [&] { return window_.Accessibility()->Window(); };
  auto scale = [&] { return static_cast<float>(::GetDpiForWindow(window())) / 96.0f; };
  auto key = [&](UINT message, WPARAM code) { ::PostMessageW(window(), message, code, 0); };
  auto hasBack = [](const auto& seen) { return seen.count(L"Element11") != 0; };
  std::vector<Step> steps = {
      {"tiles and ready",
       [](const auto& seen) {
         return seen.count(L"NewsTile") && seen.at(L"StatusText").name == L"Ready to play";
       },
       [&] {
         RectF tile;
         for (const AccessibleItem& item : window_.Accessibility()->Items()) {
           if (item.id == kCommandFirstNewsTile) tile = item.rect;
         }
         const LPARAM at = MAKELPARAM(static_cast<int>((tile.left + 30) * scale()),
                                      static_cast<int>((tile.top + 20) * scale()));
         ::PostMessageW(window(), WM_MOUSEMOVE, 0, at);
         ::PostMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
         ::PostMessageW(window(), WM_LBUTTONUP, 0, at);
       }},
      {"clicked tile opened its article", hasBack, [&] { key(WM_KEYDOWN, VK_ESCAPE); }},
      {"Esc went back", [&](const auto& seen) { return !hasBack(seen) && seen.count(L"NewsTile"); },
       [&] {
         for (int i = 0; i < 4; ++i) key(WM_KEYDOWN, VK_TAB);
       }},
      {"Tab reached the first tile",
       [&](const auto&) { return window_.Accessibility()->FocusedId() == kCommandFirstNewsTile; },
       [&] { key(WM_KEYDOWN, VK_RETURN); }},
      {"Enter opened it, focus on Back",
       [&](const auto& seen) {
         return hasBack(seen) && window_.Accessibility()->FocusedId() == kCommandBack;
       },
       [&] { key(WM_SYSKEYDOWN, VK_LEFT); }},
      {"Alt+Left went back", [&](const auto& seen) { return !hasBack(seen); }, nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

TEST_F(LauncherWindowTest, RefusesAnExpiredReleaseWithTheTextsAsWritten) {
  builder_.Publish(Draft(1, "pack", "2001-01-01T00:00:00Z"));
  WriteSettings(builder_.Folder());
  std::vector<Step> steps = {
      {"refused",
       StatusIs(L"The update could not be verified and was not installed. Please report this "
                L"code.. RELEASE_EXPIRED"),
       nullptr},
      {"Play stays disabled", [](const auto& seen) { return !seen.at(L"Element10").enabled; },
       nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  EXPECT_FALSE(fs::IsFile(GameFile(L"Game.exe")));
}

TEST_F(LauncherWindowTest, WithoutLauncherJsonSaysSoAndStartsNothing) {
  std::vector<Step> steps = {
      {"not configured",
       StatusIs(L"The launcher is not configured: launcher.json is missing next to the "
                L"launcher."),
       nullptr},
      {"buttons",
       [](const auto& seen) {
         return !seen.at(L"Element10").enabled && !seen.at(L"Element7").enabled;
       },
       nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(20)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

}  // namespace
}  // namespace dl::ui
