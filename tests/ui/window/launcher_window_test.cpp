// The launcher window end to end: the real LauncherWindow on a real install folder
// with a signed release folder, driven the way a screen reader or a test tool drives
// it (the Invoke pattern of its UI Automation elements, which posts WM_APP + 5) and
// observed through the elements' names. Each scenario is a list of steps that a
// thread timer checks on the window thread while Run pumps its messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "eac/perform.h"
#include "engine/update_engine.h"
#include "fs/file_system.h"
#include "release/release_paths.h"
#include "settings/launcher_preferences.h"
#include "support/folder_release_source.h"
#include "support/heap_scan.h"
#include "support/http_test_server.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "support/test_nginx.h"
#include "support/window_scenario.h"
#include "ui/accessibility/accessibility_providers.h"
#include "ui/window/launcher_window.h"
#include "ui/window/news_window.h"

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

  // Writes launcher.json for a release source (a folder or an address), with the
  // members of extra (", \"name\": value ...") at its end.
  void WriteSettings(const std::wstring& releaseSource) { WriteSettings(releaseSource, builder_); }
  void WriteSettings(const std::wstring& releaseSource, const ReleaseBuilder& builder,
                     const std::wstring& extra = L"") {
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
        pem + L"\"], \"launcherSelfUpdate\": false, \"statusEnabled\": false" + extra + L"}";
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
                          std::chrono::seconds limit = std::chrono::seconds(60),
                          bool onScreen = false) {
    WindowScenario scenario(window_, std::move(steps), limit);
    settings::WindowOptions options;
    options.folder = install_;
    options.offscreen = !onScreen;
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

// ---- Tooltips on the real screen ----

// Returns the pixels of a rectangle of the screen (the Xvfb screen under Wine).
std::vector<std::uint32_t> ScreenPixels(const RECT& area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  std::memcpy(pixels.data(), bits, pixels.size() * 4);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

std::size_t DifferingPixels(const std::vector<std::uint32_t>& a,
                            const std::vector<std::uint32_t>& b) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differing += (a[i] != b[i]) ? 1 : 0;
  return differing;
}

// The Pause tooltip is on the screen while the mouse rests on Pause; when the update
// ends and Pause is hidden, its tooltip goes with it (read from the Xvfb screen).
TEST_F(LauncherWindowTest, ATooltipGoesWhenItsCommandIsHidden) {
  const auto nginx = dl::testing::FindTestNginx(DL_TEST_NGINX_STATE);
  if (!nginx) GTEST_SKIP() << "nginx is not running (tools/nginx-test.sh start build/win/nginx)";
  const std::wstring name = L"window-tooltip-" + std::to_wstring(::GetCurrentProcessId());
  ReleaseBuilder slow(nginx->root + L"\\" + name,
                      dl::testing::FixedSizeChunker(std::int64_t{1} << 20));
  slow.Publish(Draft(1, dl::testing::PatternBytes(std::size_t{4} << 20, 5)));
  WriteSettings(nginx->baseUrl + L"slow/" + name + L"/", slow);
  auto window = [&] { return window_.Accessibility()->Window(); };
  RECT band{};  // a part of the screen the tooltip covers, just below Pause
  std::vector<std::uint32_t> before, shown;
  auto since = std::chrono::steady_clock::now();
  auto elapsed = [&](int ms) {
    return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(ms) &&
           !window_.PaintHeld();
  };
  std::vector<Step> steps = {
      {"downloading",
       [](const auto& seen) {
         return seen.at(L"StatusText").name.find(L"Downloaded") != std::wstring::npos &&
                seen.count(L"Element8") != 0;
       },
       [&] {
         RectF pause;
         for (const AccessibleItem& item : window_.Accessibility()->Items()) {
           if (item.id == kCommandPause) pause = item.rect;
         }
         const float x = (pause.left + pause.right) / 2, y = (pause.top + pause.bottom) / 2;
         const POINT from = testing::ScreenPointOf(window(), x + 4, y + 26);
         const POINT to = testing::ScreenPointOf(window(), x + 60, y + 40);
         band = {from.x, from.y, to.x, to.y};
         before = ScreenPixels(band);
         const POINT at = testing::ScreenPointOf(window(), x, y);
         ::SetCursorPos(at.x, at.y);
         since = std::chrono::steady_clock::now();
       }},
      {"tooltip shown", [&](const auto&) { return elapsed(1500); },
       [&] {
         shown = ScreenPixels(band);
         EXPECT_GT(DifferingPixels(before, shown), before.size() / 4) << "no tooltip on screen";
         Invoke(L"Element8");
       }},
      {"Pause hidden", [](const auto& seen) { return !seen.count(L"Element8"); },
       [&] { since = std::chrono::steady_clock::now(); }},
      // Well before the 600 ms after which a tooltip of whatever lies there now shows.
      {"repainted", [&](const auto&) { return elapsed(250); },
       [&] {
         EXPECT_EQ(DifferingPixels(before, ScreenPixels(band)), 0u)
             << "the tooltip of the hidden Pause is still on the screen";
       }},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(120), true), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// ---- The news list scrolled, the title band and what a screen reader finds ----

bool NewsListReady(const dl::testing::Elements& seen) {
  return seen.count(L"NewsTile") && seen.at(L"StatusText").name == L"Ready to play";
}

// The title band drags the window wherever no command is under the point; a tile
// scrolled up under it is not there (it is clipped to the news viewport).
TEST_F(LauncherWindowTest, TilesScrolledUnderTheTitleBandLeaveItDraggable) {
  testing::PrepareNewsInstall(builder_, install_, testing::kNewsListItems);
  auto window = [&] { return window_.Accessibility()->Window(); };
  auto hitTest = [&](float x, float y) {
    const POINT at = testing::ScreenPointOf(window(), x, y);
    return ::SendMessageW(window(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  };
  std::vector<Step> steps = {
      {"tiles and ready", NewsListReady,
       [&] {
         EXPECT_EQ(hitTest(100, 37), HTCAPTION);
         testing::WheelNews(window(), 2);
       }},
      {"scrolled by 96 DIPs",
       [&](const auto&) {
         return testing::ElementById(*window_.Accessibility(), kCommandFirstNewsTile).offscreen;
       },
       [&] {
         for (const float x : {60.0f, 100.0f, 300.0f}) {
           SCOPED_TRACE(x);
           EXPECT_EQ(hitTest(x, 37), HTCAPTION) << "a scrolled-out tile stops the drag";
         }
         // The window's own buttons still keep the band theirs.
         const RectF close = [&] {
           for (const AccessibleItem& item : window_.Accessibility()->Items()) {
             if (item.id == kCommandClose) return item.rect;
           }
           return RectF{};
         }();
         EXPECT_EQ(hitTest(close.left + 5, close.top + 5), HTCLIENT);
       }},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// A screen reader meets only what is seen: tiles outside the news viewport are
// offscreen and found at no point, a cut tile reports its seen part, and the status
// line is found where it is drawn (at 96 DPI here; accessibility_test checks 144).
TEST_F(LauncherWindowTest, ElementsReportWhatIsSeenOfTheScrolledNews) {
  testing::PrepareNewsInstall(builder_, install_, testing::kNewsListItems);
  std::vector<Step> steps = {
      {"tiles and ready", NewsListReady,
       [&] {
         testing::ExpectElementsOfTheUnscrolledList(*window_.Accessibility());
         testing::WheelNews(window_.Accessibility()->Window(), 2);
       }},
      {"scrolled by 96 DIPs",
       [&](const auto&) {
         return testing::ElementById(*window_.Accessibility(), kCommandFirstNewsTile).offscreen;
       },
       [&] { testing::ExpectElementsOfTheScrolledList(*window_.Accessibility()); }},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// After a refresh that could not read the status, the tooltip says so; the box keeps
// what the last good answer said.
TEST_F(LauncherWindowTest, TheStatusTooltipSaysWhenARefreshFailed) {
  dl::testing::HttpTestServer server;
  server.On("/status", dl::testing::Reply::Ok(
                           R"({"format":"duskmere-server-status-v1","updatedUtc":)"
                           R"("2026-03-05T12:00:00Z","realms":[{"id":"eu-1","name":"Ashfall",)"
                           R"("state":"Online"}]})"));
  std::string url;
  for (wchar_t c : server.Url(L"/status")) url += static_cast<char>(c);
  testing::PrepareNewsInstall(builder_, install_, 1, ", \"statusUrl\": \"" + url + "\"");
  auto tooltip = [&] {
    return testing::ElementById(*window_.Accessibility(), kCommandServerStatus).helpText;
  };
  std::vector<Step> steps = {
      {"status read", [&](const auto&) { return tooltip().starts_with(L"Updated "); },
       [&] {
         server.On("/status", dl::testing::Reply::Status(500));
         ::PostMessageW(window_.Accessibility()->Window(), WM_TIMER, kTimerStatusRefresh, 0);
       }},
      {"refresh failed",
       [&](const auto&) { return tooltip() == L"The server status could not be read"; }, nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps), std::chrono::seconds(20)), "")
      << "tooltip: " << ::testing::PrintToString(tooltip());
}

// A staged launcher update whose swap cannot be prepared (the staged file cannot be
// read) gives way to the game check, and the status line says so at once instead of
// announcing the launcher update until the check ends.
TEST_F(LauncherWindowTest, AFailedLauncherSwapPreparationLeavesTheStatusToTheGameCheck) {
  builder_.Publish(Draft(1, "pack"));
  wchar_t module[MAX_PATH];
  ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  const std::wstring path(module);
  const std::wstring launcherName = path.substr(path.find_last_of(L"\\/") + 1);
  ReleaseDraft launcher;
  launcher.product = L"launcher";
  launcher.sequence = 1000;
  launcher.files = {DraftFile{launcherName, "MZ a newer launcher"}};
  builder_.Publish(launcher);
  // Staged by an earlier run; held open here so that it cannot be read to verify it.
  const engine::InstallTarget staging{install_ + L"\\.launcher-update", L"launcher", L"live"};
  const engine::UpdateEngine engine(
      std::make_shared<dl::testing::FolderReleaseSource>(builder_.Folder()), builder_.Trust(),
      engine::EngineOptions{});
  sources::CancelToken cancel;
  engine.Update(staging, engine.Check(staging, engine::VerifyMode::Quick, {}, cancel), {}, cancel);
  const UniqueFileHandle held(::CreateFileW((staging.folder + L"\\" + launcherName).c_str(),
                                            GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  // The release source over HTTP; the game's pointer comes 3 s late, so the game check
  // can be seen running.
  const std::string gamePointer = "/duskmere/live/release.json";
  dl::testing::HttpTestServer server;
  server.SetHandler([&](const dl::testing::ReceivedRequest& request, std::size_t) {
    std::wstring path = builder_.Folder();
    for (char c : request.target) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    std::string body;
    try {
      body = fs::ReadFile(path);
    } catch (const fs::IoError&) {
      return dl::testing::Reply::Status(404);
    }
    if (request.target != gamePointer) return dl::testing::Reply::Ok(body);
    return dl::testing::Reply::Head(200, {{"Content-Length", std::to_string(body.size())}})
        .Pause(3000)
        .Send(body);
  });
  std::wstring pem;
  for (wchar_t c : builder_.Signer().PublicKeyPem()) {
    if (c == L'\n') {
      pem += L"\\n";
    } else if (c != L'\r') {
      pem += c;
    }
  }
  std::string json;
  for (wchar_t c : L"{\"releaseSource\": \"" + server.Url(L"/") +
                       L"\", \"product\": \"duskmere\", \"channel\": \"live\", "
                       L"\"trustedKeys\": [\"" +
                       pem + L"\"], \"statusUrl\": \"\"}") {
    json += static_cast<char>(c);
  }
  dl::testing::WriteTestFile(install_ + L"\\launcher.json", json);
  auto gameCheckAsked = [&] {
    for (const auto& request : server.Requests()) {
      if (request.target == gamePointer) return true;
    }
    return false;
  };
  std::vector<Step> steps = {
      {"the game check runs and says so",
       [&](const auto& seen) {
         return gameCheckAsked() &&
                seen.at(L"StatusText").name.starts_with(L"Checking for updates...");
       },
       nullptr},
      {"the game check ended",
       StatusIs(L"Ready to play. Launcher update skipped (LAUNCHER_SWAP_FAILED)."), nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// Opening an article puts the keyboard focus on "Back". A screen reader reads the
// focused element as soon as the focus event arrives, so the event must come once
// "Back" is among the elements, not before the paint that lays it out.
TEST_F(LauncherWindowTest, OpeningAnArticleAnnouncesBack) {
  builder_.Publish(Draft(1, "pack"));
  const std::string feed =
      "{\"format\": \"duskmere-news-v1\", \"product\": \"duskmere\", \"channel\": \"live\", "
      "\"publishedUtc\": \"2026-03-05T12:00:00Z\", \"items\": ["
      "{\"title\": \"First news\", \"date\": \"2026-03-05\", \"body\": \"Hello.\"}]}";
  builder_.WriteDocument(release::NewsPath(L"duskmere", L"live"),
                         dl::testing::SignedEnvelope(builder_.Signer(), builder_.Key().keyId, feed,
                                                     "duskmere-signed-news-v1"));
  WriteSettings(builder_.Folder());
  struct Announced {
    int event;
    HRESULT result;  // of reading the element's name, as the screen reader does
    std::wstring name;
  };
  std::vector<Announced> announced;
  std::vector<Step> steps = {
      {"tiles and ready",
       [](const auto& seen) {
         return seen.count(L"NewsTile") && seen.at(L"StatusText").name == L"Ready to play";
       },
       [&] {
         window_.Accessibility()->ObserveEvents([&](IRawElementProviderSimple* element, int event) {
           VARIANT name;
           ::VariantInit(&name);
           const HRESULT result = element->GetPropertyValue(30005, &name);
           announced.push_back(
               {event, result, name.vt == VT_BSTR && name.bstrVal ? name.bstrVal : L""});
           ::VariantClear(&name);
         });
         Invoke(L"NewsTile");
       }},
      {"article open, focus on Back",
       [&](const auto& seen) {
         return seen.count(L"Element11") && window_.Accessibility()->FocusedId() == kCommandBack &&
                !announced.empty();
       },
       nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].event, 20005);  // focus changed
  EXPECT_EQ(announced[0].result, S_OK);
  EXPECT_EQ(announced[0].name, L"Back");
}

// Returns how many settings dialogs are open on this thread, adding them to found.
int OpenSettingsDialogs(std::vector<HWND>* found = nullptr) {
  struct Search {
    int count = 0;
    std::vector<HWND>* found = nullptr;
  } search{0, found};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (std::wstring_view(name) == L"DuskmereLegendsSettingsNative") {
          auto* search = reinterpret_cast<Search*>(context);
          ++search->count;
          if (search->found) search->found->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.count;
}

// The settings dialog disables the main window while it is open, and its loop runs
// the main window's messages too. A screen reader invoking Play or Settings there,
// or an activation posted just before, must do nothing: no game start under the
// dialog, no second dialog inside the first.
TEST_F(LauncherWindowTest, TheMainWindowsElementsDoNothingUnderTheSettingsDialog) {
  builder_.Publish(Draft(1, "pack"));
  WriteSettings(builder_.Folder());
  HWND main = nullptr;
  int ticks = 0;
  std::wstring statusAfter;
  std::vector<Step> steps = {
      {"ready", StatusIs(L"Ready to play"),
       [&] {
         main = window_.Accessibility()->Window();
         Invoke(L"Element6");
       }},
      {"dialog open",
       [&](const auto&) { return OpenSettingsDialogs() == 1 && !::IsWindowEnabled(main); },
       [&] {
         AccessibilityHost& host = *window_.Accessibility();
         EXPECT_FALSE(dl::testing::InvokeElement(host, L"Element10")) << "Play was invoked";
         EXPECT_FALSE(dl::testing::InvokeElement(host, L"Element6")) << "Settings was invoked";
         // As an Invoke just before the dialog disabled the window would have posted.
         ::PostMessageW(main, kMsgActivateCommand, kCommandPlay, 0);
         ::PostMessageW(main, kMsgActivateCommand, kCommandSettings, 0);
       }},
      {"half a second later", [&](const auto&) { return ++ticks >= 10; },
       [&] {
         std::vector<HWND> dialogs;
         EXPECT_EQ(OpenSettingsDialogs(&dialogs), 1) << "a second dialog opened";
         for (HWND dialog : dialogs) ::PostMessageW(dialog, WM_CLOSE, 0, 0);
       }},
      {"dialog closed",
       [&](const auto& seen) {
         statusAfter = seen.at(L"StatusText").name;
         return OpenSettingsDialogs() == 0 && ::IsWindowEnabled(main);
       },
       nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  EXPECT_EQ(statusAfter, L"Ready to play") << "Play ran under the dialog";
}

// Why sign-in is off stays readable: the first progress report of the update must
// not take it away for good.
TEST_F(LauncherWindowTest, WhySignInIsOffStaysReadableAfterTheUpdate) {
  builder_.Publish(Draft(1, dl::testing::PatternBytes(300000, 3)));
  WriteSettings(builder_.Folder(), builder_, L", \"apiBaseUrl\": \"ftp://accounts.example\"");
  const std::wstring notice =
      L". Sign-in is off: an account setting in launcher.json is invalid "
      L"(SETTINGS_API_BASE_URL_INVALID).";
  std::vector<Step> steps = {
      {"installed", StatusIs(L"Ready to play" + notice), [&] { Invoke(L"Element7"); }},
      {"verified", StatusIs(L"All game files are intact. Ready to play" + notice), nullptr},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
}

// A payload posted to the window just before it is destroyed is freed all the same.
// The account event here holds a kernel handle (the write end of a pipe: its reader
// sees when the last handle to it is closed) and a two-step ticket.
TEST_F(LauncherWindowTest, PayloadsStillQueuedWhenTheWindowGoesAreFreed) {
  builder_.Publish(Draft(1, "pack"));
  WriteSettings(builder_.Folder());
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const UniqueKernelHandle reader(readEnd);
  static constexpr std::string_view kTicket = "Qf7-ticket-left-in-the-queue-Larkspur-x9Rt2";
  std::vector<Step> steps = {
      {"ready", StatusIs(L"Ready to play"),
       [&] {
         const HWND window = window_.Accessibility()->Window();
         // The close is read first: the event behind it is still queued when the
         // window is destroyed.
         ::PostMessageW(window, WM_CLOSE, 0, 0);
         auto event = std::make_unique<AccountEvent>();
         event->gameProcess = UniqueKernelHandle(writeEnd);
         event->mfaTicket = SecretString(std::string(kTicket));
         PostOwned(window, kMsgAccountEvent, std::move(event));
       }},
  };
  EXPECT_EQ(RunScenario(std::move(steps)), "")
      << "last status: " << ::testing::PrintToString(lastStatus_);
  DWORD available = 0;
  EXPECT_FALSE(::PeekNamedPipe(reader.Get(), nullptr, 0, nullptr, &available, nullptr))
      << "the event's handle is still open";
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(dl::testing::HeapsHold(kTicket)) << "the ticket is still in memory";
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
