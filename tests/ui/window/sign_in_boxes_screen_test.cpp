// The sign-in boxes as a player sees them: the real LauncherWindow on the (Xvfb)
// screen, an update check in progress that repaints the status lines every 33 ms,
// keys typed with SendInput into the native edit boxes, the X screen captured with
// xwd, and the pixels of each box on that capture compared with what the box paints
// itself (WM_PRINTCLIENT). A box that the window's own drawing covers shows older
// drawing (a piece of the logo, a label) or nothing instead of its text. Runs under
// Wine only: the capture is of the X server.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "support/dev_account_server.h"
#include "support/http_test_server.h"
#include "support/process.h"
#include "support/start_process.h"
#include "support/temp_folder.h"
#include "support/test_signer.h"
#include "support/window_scenario.h"
#include "text/encoding.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

using dl::testing::Elements;
using dl::testing::Step;
using dl::testing::TempFolder;
using dl::testing::WindowScenario;
using Clock = std::chrono::steady_clock;

constexpr int kLoginBox = 501;
constexpr int kPasswordBox = 502;
constexpr int kCodeBox = 503;
constexpr wchar_t kChecking[] = L"Checking for updates...";

bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The host path of a Windows path (Wine's kernel32 export), empty when there is none.
std::string UnixPath(const std::wstring& path) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  char* unix = convert(path.c_str());
  if (!unix) return {};
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, rows top down

  COLORREF At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
};

// Captures the X screen the window is on: xwd of the root window, turned into a PPM
// file by ImageMagick, run as host programs (Wine starts them from a Windows process).
std::optional<Picture> CaptureScreen(const std::wstring& folder, int number) {
  const std::wstring file = folder + L"\\screen-" + std::to_wstring(number) + L".ppm";
  const std::string unix = UnixPath(file);
  if (unix.empty()) return std::nullopt;
  const std::wstring target(unix.begin(), unix.end());
  std::wstring command =
      L"Z:\\bin\\sh -c \"xwd -root -silent -display \\\"$DISPLAY\\\" | "
      L"convert xwd:- ppm:'" +
      target + L".part' && mv '" + target + L".part' '" + target + L"'\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!dl::testing::StartProcess(nullptr, command, false, 0, startup, info)) return std::nullopt;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // A host program's handle does not tell when it ends; the file appears whole (mv).
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (Clock::now() > deadline) return std::nullopt;
    ::Sleep(20);
  }
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  // The header's four fields; ImageMagick writes a comment line between them.
  auto field = [&in] {
    std::string token;
    while (in >> token && token[0] == '#') {
      std::string rest;
      std::getline(in, rest);
    }
    return token;
  };
  const std::string magic = field();
  Picture picture;
  picture.width = std::atoi(field().c_str());
  picture.height = std::atoi(field().c_str());
  const int depth = std::atoi(field().c_str());
  in.get();
  if (magic != "P6" || depth != 255 || picture.width <= 0 || picture.height <= 0)
    return std::nullopt;
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  in.read(reinterpret_cast<char*>(picture.rgb.data()),
          static_cast<std::streamsize>(picture.rgb.size()));
  if (!in) return std::nullopt;
  return picture;
}

// What the box paints itself (text, selection, its background), without the caret.
Picture PaintedBy(HWND box) {
  RECT client{};
  ::GetClientRect(box, &client);
  Picture picture;
  picture.width = client.right;
  picture.height = client.bottom;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = picture.width;
  format.bmiHeader.biHeight = -picture.height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
                 PRF_CLIENT | PRF_ERASEBKGND);
  ::GdiFlush();
  const auto* bgra = static_cast<const unsigned char*>(bits);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(picture.width) * picture.height; ++i) {
    picture.rgb[i * 3] = bgra[i * 4 + 2];
    picture.rgb[i * 3 + 1] = bgra[i * 4 + 1];
    picture.rgb[i * 3 + 2] = bgra[i * 4];
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

bool Near(COLORREF a, COLORREF b) {
  auto close = [](int x, int y) { return x - y < 48 && y - x < 48; };
  return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) &&
         close(GetBValue(a), GetBValue(b));
}

// Bright pixels: glyphs of the box's light text on its dark background.
int GlyphPixels(const Picture& picture) {
  int count = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const COLORREF c = picture.At(x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) > 3 * 0x70) ++count;
    }
  }
  return count;
}

// The part of the screen at origin as large as like.
Picture Cut(const Picture& screen, POINT origin, const Picture& like) {
  Picture part = like;
  for (int y = 0; y < like.height; ++y) {
    for (int x = 0; x < like.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * like.width + x) * 3;
      const COLORREF c = screen.At(origin.x + x, origin.y + y);
      part.rgb[i] = GetRValue(c);
      part.rgb[i + 1] = GetGValue(c);
      part.rgb[i + 2] = GetBValue(c);
    }
  }
  return part;
}

// Checks that the screen shows the box as the box paints itself: every pixel but the
// caret (a column or two of the box's height, which the box does not paint) matches.
void ExpectScreenShowsBox(const Picture& screen, HWND box, const std::wstring& text,
                          const char* name) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(::IsWindowVisible(box));
  const Picture painted = PaintedBy(box);
  ASSERT_GT(painted.width, 0);
  if (text.empty()) {
    EXPECT_EQ(GlyphPixels(painted), 0) << "an empty box paints no glyphs";
  } else {
    EXPECT_GT(GlyphPixels(painted), 8 * static_cast<int>(text.size())) << "the box paints its text";
  }
  POINT origin{0, 0};
  ::ClientToScreen(box, &origin);
  ASSERT_GE(origin.x, 0);
  ASSERT_GE(origin.y, 0);
  ASSERT_LE(origin.x + painted.width, screen.width);
  ASSERT_LE(origin.y + painted.height, screen.height);
  const Picture shown = Cut(screen, origin, painted);
  int differing = 0;
  for (int y = 0; y < painted.height; ++y) {
    for (int x = 0; x < painted.width; ++x) {
      if (!Near(shown.At(x, y), painted.At(x, y))) ++differing;
    }
  }
  EXPECT_LE(differing, 3 * painted.height)
      << differing << " of " << painted.width * painted.height
      << " pixels on the screen differ from what the box paints (" << GlyphPixels(painted)
      << " glyph pixels painted, " << GlyphPixels(shown) << " on the screen)";
}

void PressKey(WORD key) {
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, input, sizeof(INPUT));
}

// Types lower-case letters and digits as key presses.
void TypeKeys(std::wstring_view text) {
  for (wchar_t c : text) PressKey(static_cast<WORD>(LOBYTE(::VkKeyScanW(c))));
}

std::string Accounts() {
  return R"({"format":"duskmere-dev-accounts-v1","realmId":"eu-1","accounts":[
    {"loginName":"bob","password":"pw","accountId":"acc-bob","totpSecret":"JBSWY3DPEHPK3PXP",
     "recoveryCodes":["K7M2Q-X9RTP"]}]})";
}

// 150 % runs in a child process: Wine reads the DPI when a process starts.
constexpr wchar_t kChildVariable[] = L"DL_SIGN_IN_SCREEN_DPI_CHILD";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

DWORD ReadLogPixels() {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

void WriteLogPixels(DWORD value) {
  UniqueHkey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              key.Put(), nullptr),
            ERROR_SUCCESS);
  if (value == 0) {
    ::RegDeleteValueW(key.Get(), L"LogPixels");
  } else {
    ::RegSetValueExW(key.Get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
  }
}

class SignInBoxesOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningUnderWine()) GTEST_SKIP() << "reads the X screen";
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fs::CreateDirectories(install_);
  }
  void TearDown() override {
    if (RunningUnderWine()) ::CoUninitialize();
  }

  // An account server that asks bob for a second step, and a release server that
  // takes the update check's request and never answers: the check shows its
  // indeterminate bar, repainted every 33 ms, for the whole scenario.
  void Prepare() {
    server_ = std::make_unique<dl::testing::DevAccountServer>(
        dl::testing::BuildPath(DL_ACCOUNT_SERVER_EXE), Accounts());
    releases_.SetHandler([](const dl::testing::ReceivedRequest&, std::size_t) {
      return dl::testing::Reply::Silence();
    });
    const std::wstring json =
        L"{\"releaseSource\": \"" + releases_.Url(L"/releases/") +
        L"\", \"product\": \"duskmere\", \"channel\": \"live\", \"trustedKeys\": [\"" +
        PemForJson() +
        L"\"], \"launcherSelfUpdate\": false, \"statusEnabled\": false, \"apiBaseUrl\": \"" +
        server_->BaseUrl() + L"\"}";
    dl::testing::WriteTestFile(install_ + L"\\launcher.json", text::Utf16ToUtf8(json));
  }

  std::wstring PemForJson() const {
    std::wstring pem;
    for (wchar_t c : signer_.PublicKeyPem()) {
      if (c == L'\n') {
        pem += L"\\n";
      } else if (c != L'\r') {
        pem += c;
      }
    }
    return pem;
  }

  HWND Main() const { return window_->Accessibility()->Window(); }
  HWND Box(int id) const { return ::GetDlgItem(Main(), id); }
  std::wstring BoxText(int id) const {
    wchar_t text[300] = {};
    ::GetWindowTextW(Box(id), text, 300);
    return text;
  }
  bool Focused(int id) const { return ::IsWindowVisible(Box(id)) && ::GetFocus() == Box(id); }

  // Holds when the window has had time to paint what the last step changed.
  std::function<bool(const Elements&)> Settled(std::function<bool()> also) {
    return [this, also](const Elements&) {
      return Clock::now() - lastAction_ > std::chrono::milliseconds(900) && also();
    };
  }
  // The update check still runs: its bar repainted the status lines all along.
  void ExpectProgressRepaints() const {
    const Elements seen = dl::testing::ReadElements(*window_->Accessibility());
    auto status = seen.find(L"StatusText");
    ASSERT_NE(status, seen.end());
    EXPECT_TRUE(status->second.name.starts_with(kChecking))
        << text::Utf16ToUtf8(status->second.name);
  }
  void Acted() { lastAction_ = Clock::now(); }

  // Captures the screen and checks each named box on it.
  void CheckOnScreen(std::initializer_list<std::pair<int, std::wstring>> boxes,
                     const char* moment) {
    SCOPED_TRACE(moment);
    const std::optional<Picture> screen = CaptureScreen(temp_.Path(), ++captures_);
    ASSERT_TRUE(screen) << "no capture of the X screen (xwd, ImageMagick's convert)";
    for (const auto& [id, text] : boxes) {
      EXPECT_EQ(BoxText(id), text);
      const char* name = id == kLoginBox      ? "login name box"
                         : id == kPasswordBox ? "password box"
                                              : "code box";
      ExpectScreenShowsBox(*screen, Box(id), text, name);
    }
    Acted();
  }

  // Opens the pane, types a login name and a password, reaches the two-step form,
  // types part of a code, then changes the window's DPI; after each the screen must
  // show every visible box as it paints itself.
  void TypeIntoEveryBox() {
    Prepare();
    LauncherWindow window;
    window_ = &window;
    const int dpi = static_cast<int>(::GetDpiForSystem());
    std::vector<Step> steps = {
        {"checking", dl::testing::StatusStartsWith(kChecking),
         [this] {
           childRestore_();
           ::SetForegroundWindow(Main());
           EXPECT_TRUE(dl::testing::InvokeElement(*window_->Accessibility(), L"Element9"));
           Acted();
         }},
        {"pane open with the login box focused", Settled([this] { return Focused(kLoginBox); }),
         [this] {
           CheckOnScreen({{kLoginBox, L""}, {kPasswordBox, L""}}, "pane just opened");
           TypeKeys(L"bob");
           Acted();
         }},
        {"login name typed", Settled([this] { return BoxText(kLoginBox) == L"bob"; }),
         [this] {
           ExpectProgressRepaints();
           CheckOnScreen({{kLoginBox, L"bob"}, {kPasswordBox, L""}}, "login name typed");
           PressKey(VK_TAB);
           TypeKeys(L"pw");
           Acted();
         }},
        {"password typed", Settled([this] { return BoxText(kPasswordBox) == L"pw"; }),
         [this] {
           ExpectProgressRepaints();
           CheckOnScreen({{kLoginBox, L"bob"}, {kPasswordBox, L"pw"}}, "password typed");
           PressKey(VK_RETURN);
           Acted();
         }},
        {"two-step form with the code box focused", Settled([this] { return Focused(kCodeBox); }),
         [this] {
           CheckOnScreen({{kCodeBox, L""}}, "two-step form opened");
           TypeKeys(L"123");
           Acted();
         }},
        {"code typed", Settled([this] { return BoxText(kCodeBox) == L"123"; }),
         [this, dpi] {
           CheckOnScreen({{kCodeBox, L"123"}}, "code typed");
           // A move to a monitor of another scale: the window takes the suggested size
           // (the smallest window fits the test screen at either scale).
           const int next = dpi == 96 ? 144 : 96;
           RECT rect{};
           ::GetWindowRect(Main(), &rect);
           RECT suggested{0, 0, ::MulDiv(rect.right - rect.left, next, dpi),
                          ::MulDiv(rect.bottom - rect.top, next, dpi)};
           ::SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(next, next),
                          reinterpret_cast<LPARAM>(&suggested));
           expectedBoxHeight_ = ::MulDiv(20, next, 96);
           Acted();
         }},
        {"after a DPI change", Settled([] { return true; }),
         [this] {
           RECT box{};
           ::GetClientRect(Box(kCodeBox), &box);
           EXPECT_NEAR(box.bottom, expectedBoxHeight_, 1);
           CheckOnScreen({{kCodeBox, L"123"}}, "after a DPI change");
         }},
    };
    WindowScenario scenario(window, std::move(steps), std::chrono::seconds(60));
    settings::WindowOptions options;
    options.folder = install_;
    options.width = 780;
    options.height = 560;
    const std::string waiting = scenario.Run(options);
    window_ = nullptr;
    EXPECT_EQ(waiting, "") << "status: " << text::Utf16ToUtf8(scenario.LastStatus());
  }

  TempFolder temp_;
  std::wstring install_ = temp_ / L"install";
  dl::testing::TestSigner signer_;
  dl::testing::HttpTestServer releases_;
  std::unique_ptr<dl::testing::DevAccountServer> server_;
  LauncherWindow* window_ = nullptr;
  Clock::time_point lastAction_ = Clock::now();
  int captures_ = 0;
  int expectedBoxHeight_ = 0;
  std::function<void()> childRestore_ = [] {};
};

TEST_F(SignInBoxesOnScreen, ShowWhatIsTypedAtTheSystemDpi) { TypeIntoEveryBox(); }

TEST_F(SignInBoxesOnScreen, ShowWhatIsTypedAt150Percent) {
  if (::GetEnvironmentVariableW(kChildVariable, nullptr, 0) != 0) GTEST_SKIP() << "the child";
  const DWORD old = ReadLogPixels();
  WriteLogPixels(144);
  ::SetEnvironmentVariableW(kChildVariable, std::to_wstring(old).c_str());
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const dl::testing::ProcessResult child =
      dl::testing::RunProcess(dl::testing::QuoteArgument(self) +
                                  L" --gtest_filter=SignInBoxesOnScreen.ChildTypesAt150Percent",
                              120'000);
  ::SetEnvironmentVariableW(kChildVariable, nullptr);
  WriteLogPixels(old);
  EXPECT_EQ(child.exitCode, 0u) << child.output;
  EXPECT_NE(child.output.find("dpi 144"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST_F(SignInBoxesOnScreen, ChildTypesAt150Percent) {
  wchar_t old[16];
  if (::GetEnvironmentVariableW(kChildVariable, old, 16) == 0) GTEST_SKIP() << "runs as a child";
  // Other programs see the changed DPI only until this window exists.
  childRestore_ = [value = static_cast<DWORD>(_wtoi(old))] { WriteLogPixels(value); };
  std::printf("dpi %u\n", ::GetDpiForSystem());
  ASSERT_EQ(::GetDpiForSystem(), 144u);
  TypeIntoEveryBox();
}

}  // namespace
}  // namespace dl::ui
