// The account pane end to end: the real LauncherWindow on an installed stand-in game,
// signed in against the dev account server on 127.0.0.1. Text goes into the real
// edit boxes as WM_CHAR messages and keys as WM_KEYDOWN; the rest is driven through
// the UI Automation elements (Invoke) and observed through their names, the boxes'
// text, visibility and focus, and the report of the stand-in game.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "account/account_error.h"
#include "fs/file_system.h"
#include "gamesettings/game_settings_files.h"
#include "json/reader.h"
#include "json/value.h"
#include "net/http_client.h"
#include "support/dev_account_server.h"
#include "support/process.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "ui/accessibility_providers.h"
#include "ui/launcher_window.h"

namespace dl::ui {
namespace {

using dl::testing::DraftFile;
using dl::testing::ReleaseBuilder;
using dl::testing::ReleaseDraft;
using dl::testing::TempFolder;
using Elements = std::map<std::wstring, std::wstring>;  // automation id -> name

constexpr PROPERTYID kNameProperty = 30005;
constexpr PROPERTYID kAutomationIdProperty = 30011;
// Must stay equal to bob's totpSecret in Accounts(), because the two-step test computes its code
// from this copy while the server checks it against the other.
constexpr char kSecret[] = "JBFHX9CSUMMI2IFV";

// Gives an empty string when the call fails, the variant holds another type or the BSTR is null,
// so callers can compare without checking. The text is copied before VariantClear frees the BSTR.
std::wstring BstrProperty(IRawElementProviderSimple* element, PROPERTYID id) {
  VARIANT v;
  VariantInit(&v);
  std::wstring text;
  if (SUCCEEDED(element->GetPropertyValue(id, &v)) && v.vt == VT_BSTR && v.bstrVal) {
    text = v.bstrVal;
  }
  VariantClear(&v);
  return text;
}

// Calls visit for each element of the window's provider until it returns true.
void ForEachElement(AccessibilityHost& host,
                    const std::function<bool(IRawElementProviderSimple*)>& visit) {
  // Attach takes over the reference that RootProviderRef hands out. The walk then covers the
  // root's direct children through their sibling links and does not descend any further.
  auto root = ComPtr<IRawElementProviderSimple>::Attach(host.RootProviderRef());
  if (!root) return;
  ComPtr<IRawElementProviderFragment> element;
  root.As<IRawElementProviderFragment>()->Navigate(NavigateDirection_FirstChild, element.Put());
  while (element) {
    if (visit(element.As<IRawElementProviderSimple>().Get())) return;
    // A fresh pointer for each round: when there is no further sibling it stays empty, and
    // assigning it to element ends the loop.
    ComPtr<IRawElementProviderFragment> next;
    element->Navigate(NavigateDirection_NextSibling, next.Put());
    element = next;
  }
}

// Takes a snapshot of the window. Elements that share an automation id overwrite each other, so
// the last one in sibling order gives the name.
Elements ReadElements(AccessibilityHost& host) {
  Elements seen;
  ForEachElement(host, [&](IRawElementProviderSimple* element) {
    seen[BstrProperty(element, kAutomationIdProperty)] = BstrProperty(element, kNameProperty);
    return false;
  });
  return seen;
}

// Stops at the first element with the id, even if invoking it fails. The result is false when no
// element matches, the element offers no Invoke pattern or the call itself fails.
bool InvokeElement(AccessibilityHost& host, const std::wstring& automationId) {
  bool invoked = false;
  ForEachElement(host, [&](IRawElementProviderSimple* element) {
    if (BstrProperty(element, kAutomationIdProperty) != automationId) return false;
    ComPtr<IUnknown> pattern;
    invoked = SUCCEEDED(element->GetPatternProvider(kInvokePatternId, pattern.Put())) && pattern &&
              SUCCEEDED(pattern.As<IInvokeProvider>()->Invoke());
    return true;
  });
  return invoked;
}

// The condition in until is asked again on each tick until it holds, so it may run many times;
// then runs once after that and may be null. The text in what is the value a failing test prints.
struct Step {
  std::string what;
  std::function<bool(const Elements&)> until;
  std::function<void()> then;
};

// Runs the steps, one per 50 ms tick once its condition holds, on the window thread of
// a real LauncherWindow; returns the step still waiting, empty when all ran.
class Scenario {
 public:
  // Keeps a reference to the window, which therefore has to outlive the scenario, but owns the
  // steps.
  Scenario(LauncherWindow& window, std::vector<Step> steps, std::chrono::seconds limit)
      : window_(window), steps_(std::move(steps)), limit_(limit) {}

  std::string Run(const app::WindowOptions& options) {
    // A timer procedure without a window gets no pointer of its own, so Tick finds its scenario
    // through this static. It is set before the timer starts and cleared after it is killed; one
    // scenario can run at a time.
    current_ = this;
    started_ = std::chrono::steady_clock::now();
    // With a null window the timer belongs to this thread's message queue, so Tick is called from
    // the message loop inside window_.Run. That lets the steps touch the window and ask for the
    // focus without any locking.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &Scenario::Tick);
    const int code = window_.Run(::GetModuleHandleW(nullptr), options);
    ::KillTimer(nullptr, timer);
    current_ = nullptr;
    EXPECT_EQ(code, 0);
    // next_ stops at the step whose condition never held. With three steps of which two ran it is
    // 2, and the third step's text is returned; at 3 the result is empty.
    return next_ < steps_.size() ? steps_[next_].what : std::string();
  }
  Elements last;

 private:
  // An exception leaving a condition or an action ends the process here instead of unwinding
  // through the system's dispatch code.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
    if (current_) current_->OnTick();
  }
  void OnTick() {
    AccessibilityHost* host = window_.Accessibility();
    // There is no provider until the window has set one up, so early ticks do nothing. After the
    // close has been posted, closing_ keeps later ticks from running steps or posting a second
    // WM_CLOSE.
    if (!host || closing_) return;
    last = ReadElements(*host);
    // At most one step advances per tick. What an action changes is thus judged on a later
    // snapshot, after the loop has had a chance to handle the messages the action posted.
    if (next_ < steps_.size() && steps_[next_].until(last)) {
      if (steps_[next_].then) steps_[next_].then();
      ++next_;
    }
    // The limit covers the whole scenario, not a single step. Running out of time closes the
    // window the same way as finishing; Run tells the two apart by next_.
    if (next_ == steps_.size() || std::chrono::steady_clock::now() - started_ > limit_) {
      closing_ = true;
      ::PostMessageW(host->Window(), WM_CLOSE, 0, 0);
    }
  }
  static inline Scenario* current_ = nullptr;
  LauncherWindow& window_;
  std::vector<Step> steps_;
  std::chrono::seconds limit_;
  std::size_t next_ = 0;
  bool closing_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Compares the whole name, so a missing full stop is a mismatch, and an absent element counts as
// not yet. The strings are captured by value because the condition outlives this call.
std::function<bool(const Elements&)> Has(std::wstring id, std::wstring name) {
  return [id, name](const Elements& seen) {
    auto it = seen.find(id);
    return it != seen.end() && it->second == name;
  };
}
std::function<bool(const Elements&)> StatusIs(std::wstring text) {
  return Has(L"StatusText", std::move(text));
}
std::function<bool(const Elements&)> MessageIs(std::wstring text) {
  return Has(L"AccountMessage", std::move(text));
}

// The extra text is pasted in front of "accounts" as it is, so it must be empty or consist of
// complete members ending in a comma, such as "mfaTicketSeconds":3, with that comma included. Of
// the two accounts, bob has a second factor and alice has none.
std::string Accounts(const std::string& extra) {
  return R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1",)" + extra +
         R"("accounts":[
    {"loginName":"alice","password":"correct horse","accountId":"acc-alice"},
    {"loginName":"bob","password":"pw","accountId":"acc-bob","totpSecret":"JBFHX9CSUMMI2IFV",
     "recoveryCodes":["K7M2Q-X9RTP"]}]})";
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Holds the install folder, the release and the server for one test, while each Run creates its
// own window. Prepare has to come before Run, and the helpers that reach into the window work
// while Run is active, which means from within steps.
class AccountPaneTest : public ::testing::Test {
 protected:
  // The apartment is entered on the thread that later runs the window and the steps, and TearDown
  // leaves it on the same thread.
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fs::CreateDirectories(install_);
  }
  void TearDown() override { ::CoUninitialize(); }

  // Starts the server, publishes the stand-in game and writes launcher.json naming both.
  void Prepare(const std::string& extra = "") {
    // The server comes first because its base address is written into launcher.json further down.
    server_ = std::make_unique<dl::testing::DevAccountServer>(
        dl::testing::BuildPath(DL_ACCOUNT_SERVER_EXE), Accounts(extra));
    ReleaseDraft draft;
    draft.sequence = 1;
    draft.version = L"0.1.21";
    draft.launchExecutable = L"DuskmereLegends-Win64-Shipping.exe";
    // The report path is relative; the grant test looks for the file in the install's Game folder.
    draft.arguments = {L"-Report=report.json", L"-ExitAfter=3", L"-NoMutex"};
    draft.files = {DraftFile{L"DuskmereLegends-Win64-Shipping.exe",
                             fs::ReadFile(dl::testing::BuildPath(DL_SAMPLE_GAME_EXE))}};
    builder_.Publish(draft);
    // Both values end up inside JSON strings. A path such as C:\a becomes C:\\a, and each line
    // break of the PEM becomes the two characters \n with carriage returns dropped, since a raw
    // line break is not allowed in a JSON string.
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
    // A new window for each call, on the same install folder. Whatever a second Run still knows
    // about the sign-in must have been stored outside the window object.
    LauncherWindow window;
    window_ = &window;
    Scenario scenario(window, std::move(steps), limit);
    app::WindowOptions options;
    options.folder = install_;
    options.offscreen = true;
    const std::string waiting = scenario.Run(options);
    // Copied out because the scenario ends with this function, while Diagnose reads the names
    // after a failed run.
    last_ = scenario.last;
    window_ = nullptr;
    return waiting;
  }

  HWND Main() const { return window_->Accessibility()->Window(); }
  // The edit boxes are found by control id: 501 is the login, 502 the password and 503 the
  // two-step or recovery code.
  HWND Box(int id) const { return ::GetDlgItem(Main(), id); }
  std::wstring BoxText(int id) const {
    // Holds 299 characters and the terminator; longer text would be cut off.
    wchar_t text[300] = {};
    ::GetWindowTextW(Box(id), text, 300);
    return text;
  }
  // IsWindowVisible also looks at the parent windows, so a box counts as shown only while the main
  // window is visible too, even though it is placed offscreen.
  bool Shown(int id) const { return ::IsWindowVisible(Box(id)) != FALSE; }
  void Type(int id, std::wstring_view text) {
    // Posted rather than sent: the characters wait in the queue until the current tick returns and
    // are then handled in order. A check of the box's text therefore belongs in a later step.
    for (wchar_t c : text) ::PostMessageW(Box(id), WM_CHAR, c, 0);
  }
  void Key(int id, WPARAM key) { ::PostMessageW(Box(id), WM_KEYDOWN, key, 0); }
  void Invoke(const std::wstring& id) {
    EXPECT_TRUE(InvokeElement(*window_->Accessibility(), id)) << "invoke failed";
  }
  // Calls the server directly, past the launcher, and returns the HTTP status. The call blocks its
  // thread, so the window handles no messages while a step waits for it.
  int Control(const std::wstring& method, const std::wstring& path, const std::string& body) {
    net::HttpRequest request;
    request.method = method;
    request.url = server_->BaseUrl() + path;
    request.body = body;
    return net::PerformRequest(http_, request, cancel_).status;
  }
  // Opens the pane and signs in with the password form, as a player types it.
  std::vector<Step> SignInSteps(std::wstring login, std::wstring password) {
    // The second step waits for the focus as well as for the box, so typing starts once the pane
    // has settled. The login and password are captured by value because the steps run long after
    // this function has returned.
    return {
        {"ready", StatusIs(L"Ready to play"), [this] { Invoke(L"Element9"); }},
        {"pane open with the login box focused",
         [this](const Elements&) { return Shown(501) && ::GetFocus() == Box(501); },
         [this, login, password] {
           // Queue order gives the sequence a player would produce: the name, Tab, the password,
           // and Enter last, so the form is complete when it is submitted.
           Type(501, login);
           Key(501, VK_TAB);
           Type(502, password);
           Key(502, VK_RETURN);
         }},
    };
  }
  std::string Diagnose() const {
    std::string text;
    for (const auto& [id, name] : last_) {
      // Leaves out the numbered elements except the account button, which keeps the status, the
      // messages and the queue text readable in a failure report.
      if (id.starts_with(L"Element") && id != L"Element9") continue;
      text += text::Utf16ToUtf8(id + L"=" + name + L"; ");
    }
    return text;
  }

  // Declared first because install_ and builder_ are initialised from it. Members are destroyed in
  // reverse order, so the folder outlives the server and the builder.
  TempFolder temp_;
  std::wstring install_ = temp_ / L"install";
  ReleaseBuilder builder_{temp_ / L"releases"};
  std::unique_ptr<dl::testing::DevAccountServer> server_;
  LauncherWindow* window_ = nullptr;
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
                     // The password must not stay behind in its hidden box after the sign-in.
                     EXPECT_EQ(BoxText(502), L"");
                     EXPECT_FALSE(Shown(501));
                     Invoke(L"Element10");
                   }});
  // As the last step it closes the launcher as soon as the game is reported running. The report is
  // therefore read below, after Run has returned.
  steps.push_back({"game running", StatusIs(L"Game running"), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
  const std::wstring reportPath = install_ + L"\\Game\\report.json";
  std::string grant;
  // Up to 100 tries with 100 ms between them, about ten seconds. A report that is missing or half
  // written makes the read or the parse throw, which counts as one more try.
  for (int i = 0; i < 100 && grant.empty(); ++i) {
    try {
      const json::Value report = json::Parse(fs::ReadFile(reportPath), {.maxDepth = 4});
      const json::Value* status = json::Find(report, L"grantStatus");
      if (status && status->text == L"valid")
        grant = text::Utf16ToUtf8(json::Find(report, L"grant")->text);
    } catch (const std::exception&) {
    }
    if (grant.empty()) ::Sleep(100);
  }
  // An assertion that stops the test, so that an empty grant is not sent on to the redeem calls.
  ASSERT_EQ(grant.size(), 43u);
  // The 200 also shows that nobody had redeemed the grant before; the same request again must give
  // 409.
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
  steps.push_back({"refused",
                   MessageIs(account::AccountUserText(
                       account::MakeAccountError(L"AUTH_INVALID_CREDENTIALS", 401))),
                   [this] {
                     EXPECT_EQ(BoxText(501), L"");
                     EXPECT_EQ(BoxText(502), L"");
                     EXPECT_EQ(::GetFocus(), Box(501));
                     ::PostMessageW(Box(501), WM_KEYDOWN, VK_ESCAPE, 0);
                   }});
  // Waits for the box and the message to be gone, so that the message expected next can come from
  // pressing Play and not from the refusal.
  steps.push_back(
      {"pane closed",
       [this](const Elements& seen) { return !Shown(501) && !seen.count(L"AccountMessage"); },
       [this] { Invoke(L"Element10"); }});
  steps.push_back(
      {"sign in to play", MessageIs(L"Sign in to play."), [this] { EXPECT_TRUE(Shown(501)); }});
  // The status line has no full stop, unlike the pane's message, and the comparison is exact.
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
                     // Computed when the form is shown, not when the steps are built, because a
                     // time-based code is valid for a short period.
                     const std::string code = dl::testing::TotpCode(kSecret, UnixNow());
                     const std::wstring wide(code.begin(), code.end());
                     // A code of 123456 is typed as 12345x6. The x has to be dropped, and the 6
                     // then completes the code.
                     Type(503, wide.substr(0, 5) + L"x" + wide.substr(5));
                   }});
  // No Enter was posted, so reaching this status shows that the sixth digit submitted the form.
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), [this] {
                     EXPECT_EQ(BoxText(503), L"");
                     EXPECT_FALSE(Shown(503));
                   }});
  steps.push_back({"account button", Has(L"Element9", L"Account"), nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
}

// A recovery code typed in lower case with a blank: upper-cased, the blank dropped,
// nothing submitted until Enter.
TEST_F(AccountPaneTest, ARecoveryCodeInLowerCaseWithABlankIsAccepted) {
  Prepare();
  std::vector<Step> steps = SignInSteps(L"bob", L"pw");
  steps.push_back({"two-step form", [this](const Elements&) { return Shown(503); },
                   [this] { Invoke(L"Element22"); }});
  // The button names the mode it would switch to, so this label means the recovery mode is already
  // on. The eleven characters typed become the ten of K7M2QX9RTP, without the hyphen the account's
  // code is listed with.
  steps.push_back({"recovery mode", Has(L"Element22", L"Use an authenticator code"),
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
  // The steps hold references to this variable, which works because Run finishes before the test's
  // scope ends.
  std::chrono::steady_clock::time_point shown;
  steps.push_back({"two-step form", [this](const Elements&) { return Shown(503); },
                   [&shown] { shown = std::chrono::steady_clock::now(); }});
  steps.push_back({"deadline passed",
                   [&shown](const Elements&) {
                     // The 10 s deadline plus 300 ms of margin. Checking the clock on each tick,
                     // instead of sleeping, leaves the window free to handle its own messages
                     // meanwhile.
                     return std::chrono::steady_clock::now() - shown >
                            std::chrono::milliseconds(10300);
                   },
                   [this] {
                     // Five digits do not trigger the automatic submission at the sixth, so Enter
                     // is what submits the late code.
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

// The login queue: the overlay shows the position and hides the boxes, then the
// sign-in goes through.
TEST_F(AccountPaneTest, TheLoginQueueShowsItsOverlayUntilTheSignInGoesThrough) {
  Prepare(R"("queue":{"busySeconds":27,"retryAfterSeconds":1,"waiting":9,"reason":"QueueFull"},)");
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  steps.push_back({"queue shown",
                   [](const Elements& seen) {
                     // Compares the beginning only, because the position that follows changes
                     // while the queue moves.
                     auto it = seen.find(L"QueueText");
                     return it != seen.end() &&
                            it->second.starts_with(L"Signing in. You are number");
                   },
                   [this] {
                     EXPECT_FALSE(Shown(501));
                     EXPECT_FALSE(Shown(502));
                     // With the boxes hidden, the keyboard focus has to land on the command that
                     // cancels the sign-in.
                     EXPECT_EQ(window_->Accessibility()->FocusedId(), kCommandCancelSignIn);
                     EXPECT_FALSE(last_.count(L"Element10"));
                   }});
  steps.push_back({"signed in", StatusIs(L"Signed in. Press Play."), []() {}});
  // Allows 90 s instead of the usual 60, since the sign-in has to wait out the queue.
  EXPECT_EQ(Run(std::move(steps), std::chrono::seconds(90)), "") << Diagnose();
}

// Esc while in the queue cancels the sign-in.
TEST_F(AccountPaneTest, EscCancelsASignInWaitingInTheQueue) {
  // The busy time of 300 s is far beyond the 90 s limit, so the sign-in is not expected to get
  // through by itself before Esc is handled.
  Prepare(R"("queue":{"busySeconds":300,"retryAfterSeconds":2,"waiting":30},)");
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  // Esc goes to the main window because the boxes are hidden while the overlay is up.
  steps.push_back({"queue shown",
                   [](const Elements& seen) { return seen.count(L"QueueText") != 0; },
                   [this] { ::PostMessageW(Main(), WM_KEYDOWN, VK_ESCAPE, 0); }});
  steps.push_back({"cancelled", MessageIs(L"Sign-in cancelled."), [this] {
                     // Cancelling keeps the login name and puts the focus on the password, so a
                     // player can try again without retyping the name.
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
  // Stops here on failure, because the second start has nothing to restore without this sign-in.
  ASSERT_EQ(Run(std::move(first)), "") << Diagnose();
  // Nothing is typed in this run: the account button reading "Account" can come only from the
  // stored sign-in.
  std::vector<Step> second = {
      {"restored", Has(L"Element9", L"Account"), [this] { Invoke(L"Element9"); }},
      {"pane shows the name", Has(L"Element14", L"Sign out"), [this] { Invoke(L"Element14"); }},
      {"signed out", MessageIs(L"You are signed out."), [this] { EXPECT_TRUE(Shown(501)); }},
      {"button", Has(L"Element9", L"Sign in"), nullptr},
  };
  ASSERT_EQ(Run(std::move(second)), "") << Diagnose();
  std::vector<Step> third = {
      {"ready", StatusIs(L"Ready to play"), nullptr},
      {"still signed out",
       [](const Elements& seen) {
         ::Sleep(500);
         return seen.at(L"Element9") == L"Sign in";
       },
       nullptr},
  };
  EXPECT_EQ(Run(std::move(third)), "") << Diagnose();
}

// Server faults become the texts the player reads: an HTML error page at sign-in,
// and a refused launch grant as status and detail.
TEST_F(AccountPaneTest, ServerFaultsGiveTheirTexts) {
  Prepare();
  // Set before the window starts, so the first sign-in runs into it. The second attempt further
  // down succeeds, so the fault must be used up by then.
  ASSERT_EQ(
      Control(L"POST", L"/dev/faults", R"({"path":"/v1/auth/login","kind":"html","status":502})"),
      200);
  std::vector<Step> steps = SignInSteps(L"alice", L"correct horse");
  std::wstring refused;
  steps.push_back({"refused",
                   [&refused](const Elements& seen) {
                     auto it = seen.find(L"AccountMessage");
                     // Skips the progress text; the first other message is kept for the checks
                     // after Run.
                     if (it == seen.end() || it->second == L"Signing in...") return false;
                     refused = it->second;
                     return true;
                   },
                   [this] {
                     // Unlike a wrong password, a server fault keeps the login name, so the
                     // password alone is typed again.
                     EXPECT_EQ(::GetFocus(), Box(502));
                     EXPECT_EQ(BoxText(501), L"alice");
                     Type(502, L"correct horse");
                     Key(502, VK_RETURN);
                   }});
  steps.push_back(
      {"signed in", StatusIs(L"Signed in. Press Play."), [this] {
         // The fault must be in place before Play is invoked, because that is what makes the
         // launcher ask for a grant.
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
                     // Passes over the status left from the sign-in and the progress text of the
                     // launch. Whatever comes next is taken as the outcome and checked after Run.
                     if (it == seen.end() || it->second.starts_with(L"Signed in") ||
                         it->second.starts_with(L"Signing in to the game")) {
                       return false;
                     }
                     status = it->second;
                     return true;
                   },
                   nullptr});
  EXPECT_EQ(Run(std::move(steps)), "") << Diagnose();
  // The message has to end in a part in brackets, as in "text (code)", which the text for a wrong
  // password does not have.
  EXPECT_TRUE(refused.ends_with(L")")) << text::Utf16ToUtf8(refused);
  EXPECT_NE(refused.find(L" ("), std::wstring::npos) << text::Utf16ToUtf8(refused);
  // A full stop followed by a blank shows that a detail follows the status; the next check rules
  // out the general text for a failed start.
  EXPECT_NE(status.find(L". "), std::wstring::npos) << text::Utf16ToUtf8(status);
  EXPECT_FALSE(status.starts_with(L"The game could not be started")) << text::Utf16ToUtf8(status);
}

}  // namespace
}  // namespace dl::ui
