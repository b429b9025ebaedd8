// The account pane end to end: the real LauncherWindow on an installed stand-in game,
// signed in against the dev account server on 127.0.0.1. Text goes into the real
// edit boxes as WM_CHAR messages and keys as WM_KEYDOWN; the rest is driven through
// the UI Automation elements (Invoke) and observed through their names, the boxes'
// text, visibility and focus, and the report of the stand-in game.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/file_system.h"
#include "gamesettings/game_settings_files.h"
#include "json/reader.h"
#include "json/value.h"
#include "launch/game_detection.h"
#include "net/http_client.h"
#include "support/dev_account_server.h"
#include "support/heap_scan.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "support/window_scenario.h"
#include "text/encoding.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

using dl::testing::DraftFile;
using dl::testing::ElementIs;
using dl::testing::Elements;
using dl::testing::ReleaseBuilder;
using dl::testing::ReleaseDraft;
using dl::testing::StatusIs;
using dl::testing::Step;
using dl::testing::TempFolder;
using dl::testing::WindowScenario;

constexpr char kSecret[] = "JBSWY3DPEHPK3PXP";
constexpr std::wstring_view kUnexpectedAnswer =
    L"The account server returned an unexpected answer. Try again later.";

std::function<bool(const Elements&)> MessageIs(std::wstring text) {
  return ElementIs(L"AccountMessage", std::move(text));
}

std::string Accounts(const std::string& extra) {
  return R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1",)" + extra +
         R"("accounts":[
    {"loginName":"alice","password":"correct horse","accountId":"acc-alice"},
    {"loginName":"bob","password":"pw","accountId":"acc-bob","totpSecret":"JBSWY3DPEHPK3PXP",
     "recoveryCodes":["K7M2Q-X9RTP"]},
    {"loginName":"carol","password":"Quillfen-Vault-7Zx9-Larkspur-Meadow","accountId":"acc-carol"}]})";
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class AccountPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fs::CreateDirectories(install_);
  }
  void TearDown() override { ::CoUninitialize(); }

  // Starts the server, publishes the stand-in game and writes launcher.json naming both.
  void Prepare(const std::string& extra = "") {
    // The game an earlier case started closes itself after three seconds; while it
    // runs, the window sees a running game and keeps Play disabled.
    for (int i = 0; i < 200 && launch::IsGameRunning(); ++i) ::Sleep(100);
    ASSERT_FALSE(launch::IsGameRunning()) << "a game from an earlier case is still running";
    server_ = std::make_unique<dl::testing::DevAccountServer>(
        dl::testing::BuildPath(DL_ACCOUNT_SERVER_EXE), Accounts(extra));
    ReleaseDraft draft;
    draft.sequence = 1;
    draft.version = L"0.1.21";
    draft.launchExecutable = L"DuskmereLegends-Win64-Shipping.exe";
    draft.arguments = {L"-Report=report.json", L"-ExitAfter=3", L"-NoMutex"};
    draft.files = {DraftFile{L"DuskmereLegends-Win64-Shipping.exe",
                             fs::ReadFile(dl::testing::BuildPath(DL_SAMPLE_GAME_EXE))}};
    builder_.Publish(draft);
    std::wstring folder, pem;
    for (wchar_t c : builder_.Folder()) {
      if (c == L'\\') folder += L'\\';
      folder += c;
    }
    for (wchar_t c : builder_.Signer().PublicKeyPem()) {
      if (c == L'\n') {
        pem += L"\\n";
      } else if (c != L'\r') {
        pem += c;
      }
    }
    const std::wstring json = L"{\"releaseSource\": \"" + folder +
                              L"\", \"product\": \"duskmere\", \"channel\": \"live\", "
                              L"\"trustedKeys\": [\"" +
                              pem +
                              L"\"], \"launcherSelfUpdate\": false, \"statusEnabled\": false, "
                              L"\"apiBaseUrl\": \"" +
                              server_->BaseUrl() + L"\"}";
    dl::testing::WriteTestFile(install_ + L"\\launcher.json", text::Utf16ToUtf8(json));
  }

  std::string Run(std::vector<Step> steps, std::chrono::seconds limit = std::chrono::seconds(60)) {
    LauncherWindow window;
    window_ = &window;
    WindowScenario scenario(window, std::move(steps), limit);
    scenario_ = &scenario;
    settings::WindowOptions options;
    options.folder = install_;
    options.offscreen = true;
    const std::string waiting = scenario.Run(options);
    last_ = scenario.Last();
    scenario_ = nullptr;
    window_ = nullptr;
    return waiting;
  }

  HWND Main() const { return window_->Accessibility()->Window(); }
  HWND Box(int id) const { return ::GetDlgItem(Main(), id); }
  std::wstring BoxText(int id) const {
    wchar_t text[300] = {};
    ::GetWindowTextW(Box(id), text, 300);
    return text;
  }
  bool Shown(int id) const { return ::IsWindowVisible(Box(id)) != FALSE; }
  // Compares the box's text without copying it to the heap (where a memory check
  // would find the copy), and wipes the stack copy.
  bool BoxHolds(int id, std::wstring_view text) const {
    wchar_t held[300] = {};
    const int length = ::GetWindowTextW(Box(id), held, 300);
    const bool same = std::wstring_view(held, static_cast<std::size_t>(length)) == text;
    ::SecureZeroMemory(held, sizeof held);
    return same;
  }
  void Type(int id, std::wstring_view text) {
    for (wchar_t c : text) ::PostMessageW(Box(id), WM_CHAR, c, 0);
  }
  void Key(int id, WPARAM key) { ::PostMessageW(Box(id), WM_KEYDOWN, key, 0); }
  void Invoke(const std::wstring& id) {
    EXPECT_TRUE(dl::testing::InvokeElement(*window_->Accessibility(), id)) << "invoke failed";
  }
  int Control(const std::wstring& method, const std::wstring& path, const std::string& body) {
    net::HttpRequest request;
    request.method = method;
    request.url = server_->BaseUrl() + path;
    request.body = body;
    return net::PerformRequest(http_, request, cancel_).status;
  }
  // Opens the pane and signs in with the password form, as a player types it.
  std::vector<Step> SignInSteps(std::wstring login, std::wstring password) {
    return {
        {"ready", StatusIs(L"Ready to play"), [this] { Invoke(L"Element9"); }},
        {"pane open with the login box focused",
         [this](const Elements&) { return Shown(501) && ::GetFocus() == Box(501); },
         [this, login, password] {
           Type(501, login);
           Key(501, VK_TAB);
           Type(502, password);
           Key(502, VK_RETURN);
         }},
    };
  }
  void SignInAndHoldTheNextRestore();
  std::string Diagnose() const {
    std::string text;
    for (const auto& [id, seen] : last_) {
      if (id.starts_with(L"Element") && id != L"Element9") continue;
      text += text::Utf16ToUtf8(id + L"=" + seen.name + L"; ");
    }
    return text;
  }

  TempFolder temp_;
  std::wstring install_ = temp_ / L"install";
  ReleaseBuilder builder_{temp_ / L"releases"};
  std::unique_ptr<dl::testing::DevAccountServer> server_;
  LauncherWindow* window_ = nullptr;
  WindowScenario* scenario_ = nullptr;
  Elements last_;
  net::HttpSession http_ = net::OpenHttpSession();
  sources::CancelToken cancel_;
};

// Sign-in through the real boxes, then Play: the stand-in game receives a grant that
// the server redeems once; the game's configuration names the API.
TEST_F(AccountPaneTest, SignsInAndPlaysWithAGrantTheGameReceives) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), [this] {
                     EXPECT_EQ(BoxText(502), L"");
                     EXPECT_FALSE(Shown(501));
                     Invoke(L"Element10");
                   }});
  steps.push_back({"game running", StatusIs(L"Game running"), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
  const std::wstring reportPath = install_ + L"\\Game\\report.json";
  std::string grant;
  for (int i = 0; i < 100 && grant.empty(); ++i) {
    try {
      const json::Document report = json::Parse(fs::ReadFile(reportPath), {.maxDepth = 4});
      const json::Value* status = json::Find(report.root(), L"grantStatus");
      if (status && status->text() == L"valid")
        grant = text::Utf16ToUtf8(json::Find(report.root(), L"grant")->text().ToUtf16());
    } catch (const std::exception&) {
    }
    if (grant.empty()) ::Sleep(100);
  }
  ASSERT_EQ(grant.size(), 43u);
  EXPECT_EQ(Control(L"POST", L"/dev/grants/redeem", "{\"grant\":\"" + grant + "\"}"), 200);
  EXPECT_EQ(Control(L"POST", L"/dev/grants/redeem", "{\"grant\":\"" + grant + "\"}"), 409);
  const std::string ini = fs::ReadFile(gamesettings::GameIniPath(install_ + L"\\UserData"));
  EXPECT_NE(ini.find(text::Utf16ToUtf8(server_->BaseUrl())), std::string::npos) << ini;
}

// A wrong password: the server's text without a code, both boxes emptied, the login
// box focused. Play while signed out asks to sign in.
TEST_F(AccountPaneTest, AWrongPasswordEmptiesBothBoxesAndPlayAsksToSignIn) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"alice", L"wrong");
  steps.push_back({"refused", MessageIs(L"Wrong login name or password."), [this] {
                     EXPECT_EQ(BoxText(501), L"");
                     EXPECT_EQ(BoxText(502), L"");
                     EXPECT_EQ(::GetFocus(), Box(501));
                     ::PostMessageW(Box(501), WM_KEYDOWN, VK_ESCAPE, 0);
                   }});
  steps.push_back(
      {"pane closed",
       [this](const Elements& seen) { return !Shown(501) && !seen.count(L"AccountMessage"); },
       [this] { Invoke(L"Element10"); }});
  steps.push_back(
      {"sign in to play", MessageIs(L"Sign in to play."), [this] { EXPECT_TRUE(Shown(501)); }});
  steps.push_back({"status", StatusIs(L"Sign in to play"), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// Two-step verification with an authenticator: five digits, a letter and a sixth digit
// leave six digits that are submitted at once.
TEST_F(AccountPaneTest, AnAuthenticatorCodeIsSubmittedOnItsSixthDigit) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"bob", L"pw");
  steps.push_back({"two-step form",
                   [this](const Elements&) { return Shown(503) && ::GetFocus() == Box(503); },
                   [this] {
                     EXPECT_FALSE(Shown(501));
                     EXPECT_FALSE(Shown(502));
                     const std::string code = dl::testing::TotpCode(kSecret, UnixNow());
                     const std::wstring wide(code.begin(), code.end());
                     Type(503, wide.substr(0, 5) + L"x" + wide.substr(5));
                   }});
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), [this] {
                     EXPECT_EQ(BoxText(503), L"");
                     EXPECT_FALSE(Shown(503));
                   }});
  steps.push_back({"account button", ElementIs(L"Element9", L"Account"), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// A recovery code typed in lower case with a blank: upper-cased, the blank dropped,
// nothing submitted until Enter.
TEST_F(AccountPaneTest, ARecoveryCodeInLowerCaseWithABlankIsAccepted) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"bob", L"pw");
  steps.push_back({"two-step form", [this](const Elements&) { return Shown(503); },
                   [this] { Invoke(L"Element22"); }});
  steps.push_back({"recovery mode", ElementIs(L"Element22", L"Use an authenticator code"),
                   [this] { Type(503, L"k7m2q x9rtp"); }});
  steps.push_back(
      {"typed", [this](const Elements&) { return BoxText(503) == L"K7M2QX9RTP"; }, nullptr});
  steps.push_back({"not submitted by itself",
                   [this](const Elements& seen) {
                     ::Sleep(300);
                     return BoxText(503) == L"K7M2QX9RTP" && !seen.count(L"AccountMessage");
                   },
                   [this] { Key(503, VK_RETURN); }});
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// A ticket of 3 s gives a 10 s deadline; a code submitted after it returns to the
// password form.
TEST_F(AccountPaneTest, ACodeAfterTheDeadlineReturnsToThePasswordForm) {
  Prepare("\"mfaTicketSeconds\":3,");
  std::vector<Step> steps = SignInSteps(L"bob", L"pw");
  std::chrono::steady_clock::time_point shown;
  steps.push_back({"two-step form", [this](const Elements&) { return Shown(503); },
                   [&shown] { shown = std::chrono::steady_clock::now(); }});
  steps.push_back({"deadline passed",
                   [&shown](const Elements&) {
                     return std::chrono::steady_clock::now() - shown >
                            std::chrono::milliseconds(10300);
                   },
                   [this] {
                     Type(503, L"12345");
                     Key(503, VK_RETURN);
                   }});
  steps.push_back(
      {"expired", MessageIs(L"The verification has expired. Enter your password again."), [this] {
         EXPECT_FALSE(Shown(503));
         EXPECT_TRUE(Shown(501));
         EXPECT_TRUE(Shown(502));
       }});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// The login queue: the overlay shows the position and hides the boxes; once the
// server's clock has moved on, the sign-in goes through.
TEST_F(AccountPaneTest, TheLoginQueueShowsItsOverlayUntilTheSignInGoesThrough) {
  Prepare(R"("queue":{"busySeconds":27,"retryAfterSeconds":1,"waiting":9,"reason":"QueueFull"},)");
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  steps.push_back({"queue shown",
                   [](const Elements& seen) {
                     auto it = seen.find(L"QueueText");
                     return it != seen.end() && it->second.name.starts_with(
                                                    L"Signing in. You are number 9 in the queue. ");
                   },
                   [this] {
                     EXPECT_FALSE(Shown(501));
                     EXPECT_FALSE(Shown(502));
                     EXPECT_EQ(window_->Accessibility()->FocusedId(), kCommandCancelSignIn);
                     EXPECT_FALSE(scenario_->Last().count(L"Element10"));
                     // The line moves 25 s at once: the next attempt is held briefly
                     // and then signed in.
                     EXPECT_EQ(Control(L"POST", L"/dev/clock", R"({"offsetSeconds":25})"), 200);
                   }});
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), [this] {
                     EXPECT_FALSE(scenario_->Last().count(L"QueueText"));
                     EXPECT_EQ(::GetFocus(), Main());
                   }});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// Esc while in the queue cancels the sign-in.
TEST_F(AccountPaneTest, EscCancelsASignInWaitingInTheQueue) {
  Prepare(R"("queue":{"busySeconds":300,"retryAfterSeconds":2,"waiting":30},)");
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  steps.push_back({"queue shown",
                   [](const Elements& seen) { return seen.count(L"QueueText") != 0; },
                   [this] { ::PostMessageW(Main(), WM_KEYDOWN, VK_ESCAPE, 0); }});
  steps.push_back({"cancelled", MessageIs(L"Sign-in cancelled."), [this] {
                     EXPECT_TRUE(Shown(502));
                     EXPECT_EQ(::GetFocus(), Box(502));
                     EXPECT_EQ(BoxText(501), L"alice");
                   }});
  EXPECT_EQ(Run(std::move(steps), std::chrono::seconds(90)), "") << Diagnose();
}

// A sign-in with "Stay signed in" is restored at the next start; after Sign out the
// start after that is signed out.
TEST_F(AccountPaneTest, TheSignInIsRestoredAtTheNextStartUntilSignOut) {
  Prepare();
  std::vector<Step> first = SignInSteps(L"alice", L"correct horse");
  first.push_back({"signed in", StatusIs(L"Signed in. Press Play."), nullptr});
  ASSERT_EQ(Run(std::move(first)), "") << Diagnose();
  std::vector<Step> second = {
      {"restored", ElementIs(L"Element9", L"Account"), [this] { Invoke(L"Element9"); }},
      {"pane shows the name", ElementIs(L"Element14", L"Sign out"),
       [this] { Invoke(L"Element14"); }},
      {"signed out", MessageIs(L"You are signed out."), [this] { EXPECT_TRUE(Shown(501)); }},
      {"button", ElementIs(L"Element9", L"Sign in"), nullptr},
  };
  ASSERT_EQ(Run(std::move(second)), "") << Diagnose();
  std::vector<Step> third = {
      {"ready", StatusIs(L"Ready to play"), nullptr},
      {"still signed out",
       [](const Elements& seen) {
         ::Sleep(500);
         return seen.at(L"Element9").name == L"Sign in";
       },
       nullptr},
  };
  EXPECT_EQ(Run(std::move(third)), "") << Diagnose();
}

// Server faults become the texts the player reads: an HTML error page at sign-in,
// and a refused launch grant as status and detail.
TEST_F(AccountPaneTest, ServerFaultsGiveTheirTexts) {
  Prepare();
  ASSERT_EQ(
      Control(L"POST", L"/dev/faults", R"({"path":"/v1/auth/login","kind":"html","status":502})"),
      200);
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  std::wstring refused;
  steps.push_back({"refused",
                   [&refused](const Elements& seen) {
                     auto it = seen.find(L"AccountMessage");
                     if (it == seen.end() || it->second.name == L"Signing in...") return false;
                     refused = it->second.name;
                     return true;
                   },
                   [this] {
                     EXPECT_EQ(::GetFocus(), Box(502));
                     EXPECT_EQ(BoxText(501), L"alice");
                     Type(502, L"correct horse");
                     Key(502, VK_RETURN);
                   }});
  steps.push_back(
      {"signed in", StatusIs(L"Signed in. Press Play."), [this] {
         EXPECT_EQ(
             Control(
                 L"POST", L"/dev/faults",
                 R"({"path":"/v1/auth/launch-grants","kind":"unavailable","status":503,"count":-1})"),
             200);
         Invoke(L"Element10");
       }});
  std::wstring status;
  steps.push_back({"grant refused",
                   [&status](const Elements& seen) {
                     auto it = seen.find(L"StatusText");
                     if (it == seen.end() || it->second.name.starts_with(L"Signed in") ||
                         it->second.name.starts_with(L"Signing in to the game")) {
                       return false;
                     }
                     status = it->second.name;
                     return true;
                   },
                   nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
  // Neither answer is a JSON error: both are unexpected answers, named by their code
  // in the pane and in the status detail.
  EXPECT_EQ(refused, std::wstring(kUnexpectedAnswer) + L" (ACCOUNT_RESPONSE_INVALID)");
  EXPECT_EQ(status, std::wstring(kUnexpectedAnswer) + L". ACCOUNT_RESPONSE_INVALID");
}

// While the Play task starts the game (here it waits 3 s for its launch grant),
// neither a repair nor the settings dialog may change what it starts: Verify and
// repair and Settings are disabled until the task ends.
TEST_F(AccountPaneTest, VerifyAndSettingsWaitForThePlayTask) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), [this] {
                     EXPECT_EQ(
                         Control(L"POST", L"/dev/faults",
                                 R"({"path":"/v1/auth/launch-grants","kind":"hang","seconds":3})"),
                         200);
                     Invoke(L"Element10");
                   }});
  steps.push_back(
      {"starting the game", StatusIs(L"Signing in to the game..."), [this] {
         const Elements& seen = scenario_->Last();
         EXPECT_FALSE(seen.at(L"Element7").enabled) << "Verify and repair";
         EXPECT_FALSE(seen.at(L"Element6").enabled) << "Settings";
         EXPECT_FALSE(dl::testing::InvokeElement(*window_->Accessibility(), L"Element7"))
             << "Verify and repair was invoked";
       }});
  steps.push_back({"task over",
                   [](const Elements& seen) {
                     return !seen.at(L"StatusText").name.starts_with(L"Signing in to the game");
                   },
                   nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// Signs in alice with "Stay signed in", so that the next start restores the sign-in;
// the next session lookup (the last step of a restore) is then held 3 s, so that the
// restore is still running when the player starts typing.
void AccountPaneTest::SignInAndHoldTheNextRestore() {
  std::vector<Step> first = SignInSteps(L"alice", L"correct horse");
  first.push_back({"signed in", StatusIs(L"Signed in. Press Play."), nullptr});
  ASSERT_EQ(Run(std::move(first)), "") << Diagnose();
  ASSERT_EQ(
      Control(L"POST", L"/dev/faults", R"({"path":"/v1/auth/session","kind":"hang","seconds":3})"),
      200);
}

int CountOf(const std::string& text, std::string_view what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A sign-in queued while the restore at start still runs: once the restore has signed
// the player in, the sign-in does not sign in a second time (which would replace the
// restored session without ending it).
TEST_F(AccountPaneTest, ASignInQueuedBehindARestoreDoesNotSignInAgain) {
  Prepare();
  SignInAndHoldTheNextRestore();
  std::vector<Step> steps = {
      {"restoring, signed out still", ElementIs(L"Element9", L"Sign in"),
       [this] { Invoke(L"Element9"); }},
      {"pane open", [this](const Elements&) { return Shown(501) && ::GetFocus() == Box(501); },
       [this] {
         Type(501, L"alice");
         Key(501, VK_TAB);
         Type(502, L"correct horse");
         Key(502, VK_RETURN);
       }},
      {"sign-in sent", MessageIs(L"Signing in..."), nullptr},
      {"restored, sign-in over",
       [](const Elements& seen) {
         const auto message = seen.find(L"AccountMessage");
         return seen.at(L"Element9").name == L"Account" &&
                (message == seen.end() || message->second.name != L"Signing in...");
       },
       [this] {
         EXPECT_TRUE(scenario_->Last().count(L"Element14")) << "the pane shows the session";
       }},
  };
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
  EXPECT_EQ(CountOf(server_->Log(), "POST /v1/auth/login "), 1) << server_->Log();
}

// A password typed while the restore at start runs: once the restore has signed the
// player in, the hidden password box is empty, and nothing of the password is left
// in memory.
TEST_F(AccountPaneTest, APasswordTypedBeforeARestoreSignsInIsWiped) {
  static constexpr std::wstring_view kTyped = L"unsent-Larkspur-Meadow-Quillfen-2231";
  Prepare();
  SignInAndHoldTheNextRestore();
  std::vector<Step> steps = {
      {"restoring, signed out still", ElementIs(L"Element9", L"Sign in"),
       [this] { Invoke(L"Element9"); }},
      {"pane open", [this](const Elements&) { return Shown(501) && ::GetFocus() == Box(501); },
       [this] {
         Type(501, L"alice");
         Key(501, VK_TAB);
         Type(502, kTyped);
       }},
      {"typed", [this](const Elements&) { return BoxHolds(502, kTyped); },
       [] { EXPECT_TRUE(dl::testing::HeapsHold(kTyped.substr(8))); }},
      {"restored", ElementIs(L"Element9", L"Account"),
       [this] {
         EXPECT_FALSE(Shown(502));
         EXPECT_EQ(BoxText(502), L"");
         EXPECT_FALSE(dl::testing::HeapsHold(kTyped.substr(8))) << "the password is in memory";
       }},
  };
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// The boxes are emptied by overwriting them first: an edit control empties by ending
// its text at the first character, and the rest would stay in its memory.
TEST_F(AccountPaneTest, NothingOfAPasswordOrCodeStaysInMemory) {
  static constexpr std::wstring_view kPassword = L"Quillfen-Vault-7Zx9-Larkspur-Meadow";
  Prepare();
  // Typed from the literal: a copy of the password in the test would be found too.
  std::vector<Step> steps = {
      {"ready", StatusIs(L"Ready to play"), [this] { Invoke(L"Element9"); }},
      {"pane open", [this](const Elements&) { return Shown(501) && ::GetFocus() == Box(501); },
       [this] {
         Type(501, L"carol");
         Key(501, VK_TAB);
         Type(502, kPassword);
       }},
      {"typed", [this](const Elements&) { return BoxHolds(502, kPassword); },
       [this] {
         EXPECT_TRUE(dl::testing::HeapsHold(kPassword.substr(8)));
         Key(502, VK_RETURN);
       }},
      {"signed in", StatusIs(L"Signed in. Press Play."),
       [] {
         EXPECT_FALSE(dl::testing::HeapsHold(kPassword.substr(8))) << "the password is in memory";
       }},
  };
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// Leaving two-step verification from recovery mode: the typed code is gone from
// memory, and the next two-step form names its box for an authenticator code again.
TEST_F(AccountPaneTest, TheNextTwoStepFormStartsWithAFreshCodeBox) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"bob", L"pw");
  steps.push_back({"two-step form", [this](const Elements&) { return Shown(503); },
                   [this] {
                     EXPECT_EQ(window_->EditBoxName(3), L"Authentication code");
                     Invoke(L"Element22");
                   }});
  steps.push_back({"recovery mode", ElementIs(L"Element22", L"Use an authenticator code"), [this] {
                     EXPECT_EQ(window_->EditBoxName(3), L"Recovery code");
                     Type(503, L"q4w8e r2t6y");
                   }});
  steps.push_back({"typed", [this](const Elements&) { return BoxHolds(503, L"Q4W8ER2T6Y"); },
                   [this] { Invoke(L"Element21"); }});
  steps.push_back({"password form", [this](const Elements&) { return Shown(502); },
                   [this] {
                     EXPECT_EQ(BoxText(503), L"");
                     EXPECT_FALSE(dl::testing::HeapsHold(std::wstring_view(L"4W8ER2T6Y")))
                         << "the code is in memory";
                     Type(502, L"pw");
                     Key(502, VK_RETURN);
                   }});
  steps.push_back({"two-step form again",
                   [this](const Elements& seen) {
                     return Shown(503) && seen.at(L"Element22").name == L"Use a recovery code";
                   },
                   [this] { EXPECT_EQ(window_->EditBoxName(3), L"Authentication code"); }});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

}  // namespace
}  // namespace dl::ui
