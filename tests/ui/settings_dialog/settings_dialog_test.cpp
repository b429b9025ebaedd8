// The settings dialog as a real window over a real settings file: keyboard and
// mouse input sent through the system (SendInput), the accessibility provider
// driven through its COM interfaces, and the file compared byte for byte.
#include <windows.h>

#include <oleauto.h>

#include "ui/settings_dialog/settings_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "fs/file_system.h"
#include "gamesettings/display_modes.h"
#include "gamesettings/game_settings_files.h"
#include "gamesettings/ini_document.h"
#include "gamesettings/sample_ini_files.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "ui/accessibility/accessibility_providers.h"

namespace dl::ui {
namespace {

using dl::testing::kGameUserSettings;
using gamesettings::GameSettings;

// Class of the plain window that owns the dialog in these tests. It is shared by the registration
// and the creation in SetUp.
constexpr wchar_t kOwnerClass[] = L"SettingsDialogTestOwner";
// UI Automation property ids.
constexpr PROPERTYID kControlTypeProperty = 30003;
constexpr PROPERTYID kNameProperty = 30005;
constexpr PROPERTYID kIsEnabledProperty = 30010;
constexpr PROPERTYID kAutomationIdProperty = 30011;

// Makes a variant of the sample that differs in one line. The line must be given with its whole
// value, as it is matched together with its "\r\n".
std::string SampleWith(std::string_view line, std::string_view replacement) {
  std::string text(kGameUserSettings);
  const std::size_t at = text.find(std::string(line) + "\r\n");
  EXPECT_NE(at, std::string::npos) << line;
  text.replace(at, line.size(), replacement);
  return text;
}

// Returns the bytes ApplyGameSettings makes of a file when chosen replaces shown.
std::string Applied(std::string_view file, const GameSettings& shown, const GameSettings& chosen) {
  // Uses the same parser and writer functions as the rest of gamesettings, so a comparison with
  // the result tests which values the dialog passes on, not how a settings file is formatted.
  gamesettings::IniDocument document = gamesettings::ParseIni(file);
  gamesettings::ApplyGameSettings(document, shown, chosen);
  return gamesettings::SerializeIni(document);
}

// Runs this thread's messages until none has come for quietMs (input sent with
// SendInput arrives a little later than it is sent).
void Pump(DWORD quietMs = 60) {
  // Time of the last message. The loop ends once quietMs have passed since then, so a steady
  // stream of messages keeps it running longer than quietMs.
  ULONGLONG last = ::GetTickCount64();
  while (::GetTickCount64() - last < quietMs) {
    MSG message;
    bool any = false;
    // The null window takes messages for every window of this thread, including the owner, and
    // those posted to the thread itself.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
      any = true;
    }
    // Messages restart the quiet time, because handling one often causes others, such as a repaint
    // after a key. The wait below wakes up for new input or after 10 ms, which keeps the loop from
    // spinning.
    if (any) last = ::GetTickCount64();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// One key press (and release) as the keyboard makes it, with modifiers held.
void SendKey(WORD key, bool shift = false, bool alt = false) {
  std::vector<INPUT> inputs;
  // Appends one key event. The modifiers go down before the key and come up after it, in reverse
  // order, as on a real keyboard.
  const auto add = [&](WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // These keys share their scan codes with the numeric keypad. The extended flag marks them as
    // the separate keys; without it they count as keypad keys.
    if (vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME ||
        vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT) {
      input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    inputs.push_back(input);
  };
  if (shift) add(VK_SHIFT, false);
  if (alt) add(VK_MENU, false);
  add(key, false);
  add(key, true);
  if (alt) add(VK_MENU, true);
  if (shift) add(VK_SHIFT, true);
  // Sending the events in one call keeps other input from getting in between. SendInput returns
  // the number it inserted, which is lower when input is blocked. A failed ASSERT leaves this
  // function only, not the test that called it.
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
  Pump();
}

void SendKeys(std::initializer_list<WORD> keys) {
  // SendKey pumps after each key, so the dialog has handled one before the next is sent; a key may
  // therefore rely on the focus or the list that the previous one left.
  for (WORD key : keys) SendKey(key);
}

INPUT MouseInput(DWORD flags, POINT screen = {}, LONG wheel = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = static_cast<DWORD>(wheel);
  // Without the absolute flag, dx and dy stay 0 and a button event happens wherever the pointer
  // already is.
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // Absolute positions run from 0 to 65535 over the primary screen, whatever its size. On a
    // screen 1920 pixels wide, x = 960 becomes 960 * 65535 / 1919 = 32784.
    input.mi.dx = screen.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = screen.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  return input;
}

void SendMouse(std::initializer_list<INPUT> inputs) {
  // SendInput takes a pointer to non-const events, while the elements of an initializer list are
  // const, hence the cast.
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.begin()),
                        sizeof(INPUT)),
            inputs.size());
  Pump();
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept {
  return ::DefWindowProcW(window, message, w, l);
}

// Gives each test an owner window, a settings path in a temporary folder and, after Open, a dialog
// with its accessibility root. Tests act through real input or through the provider, then read
// State() and File(). Real keys go to the foreground window, so these tests need a desktop session
// in which the dialog can come to the front.
class SettingsDialogTest : public dl::testing::TempFolderTest {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The class outlives a single test: registering it again in the same process fails, and
    // CreateWindowExW then uses the class from the first time.
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &OwnerProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kOwnerClass;
    ::RegisterClassExW(&windowClass);
    // The size of 900 x 700 is in pixels, not scaled by the DPI; the test of the dialog's centred
    // position calculates with these two numbers.
    owner_.Reset(::CreateWindowExW(0, kOwnerClass, L"Quillfen", WS_POPUP | WS_VISIBLE, 40, 20, 900,
                                   700, nullptr, nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(owner_);
    ::SetForegroundWindow(owner_.Get());
    path_ = gamesettings::GameUserSettingsPath(temp_.Path());
    Pump();
  }
  void TearDown() override {
    // The order matters: the provider is released before the dialog it belongs to, the dialog goes
    // before its owner, and COM is shut down when no interface is held any more.
    root_.Reset();
    dialog_.reset();
    owner_.Reset();
    Pump(10);
    ::CoUninitialize();
  }

  // Writes the settings file and opens the dialog over it.
  void Open(std::string_view file) {
    dl::testing::WriteTestFile(path_, file);
    // Kept for comparing with the file later, when the dialog may have written it.
    original_ = std::string(file);
    OpenOverFile();
  }
  // Opens the dialog over the file as it is, for tests that have to write or lock it themselves
  // beforehand. It leaves original_ as it was.
  void OpenOverFile() {
    dialog_.emplace(owner_.Get(), ::GetModuleHandleW(nullptr), path_, nullptr,
                    SettingsDialogShot{});
    ASSERT_TRUE(dialog_->Open());
    // Lets the new window finish showing and activating before a test sends input to it.
    Pump();
    root_ = ComPtr<IRawElementProviderSimple>::Attach(dialog_->Accessibility()->RootProviderRef());
    ASSERT_TRUE(root_);
  }

  // Refers to the dialog's live state, so it reflects each input once that was pumped. It stays
  // readable after the dialog has finished, until dialog_ is reset.
  const SettingsDialogState& State() const { return dialog_->State(); }
  std::string File() const { return fs::ReadFile(path_); }

  // Returns the screen point of a DIP position in the dialog's client area.
  POINT Screen(float x, float y) const {
    // A DIP is 1/96 inch, so at 144 DPI the scale is 1.5 and (300, 20) is the client pixel (450,
    // 30) before it is moved to screen coordinates.
    const float scale = static_cast<float>(::GetDpiForWindow(dialog_->Window())) / 96.0f;
    POINT point = {static_cast<LONG>(x * scale), static_cast<LONG>(y * scale)};
    ::ClientToScreen(dialog_->Window(), &point);
    return point;
  }
  void ClickAt(float x, float y) {
    const POINT p = Screen(x, y);
    // The move and the click go out together, so the button goes down at this point and not where
    // the pointer was before.
    SendMouse({MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p),
               MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)});
  }
  // Clicks the middle of an element, found where the provider says it is.
  void Click(std::int32_t id) {
    // The rectangle is already in screen pixels and needs no scaling. For an id the provider does
    // not list it is empty, and the click would go to the screen's top left corner.
    const UiaRect r = ScreenRect(id);
    const POINT middle = {static_cast<LONG>(r.left + r.width / 2),
                          static_cast<LONG>(r.top + r.height / 2)};
    SendMouse({MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, middle),
               MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)});
  }
  void ClickRow(std::int32_t row) {
    // The list's rectangle is in DIPs; the rows start 5 below its top and are 31 high, and 15 more
    // reaches a row's middle. Unscrolled, row 8 is hit at top + 5 + 248 + 15 = top + 268. Scroll
    // counts rows, so the row must be in view and the list open.
    const DipRect& list = State().listRect;
    ClickAt(list.left + 40, list.top + 5 + static_cast<float>(row - State().scroll) * 31 + 15);
  }

  // --- the accessibility provider ---

  struct Element {
    // One element as the provider reports it, copied out so that it stays valid after the
    // interfaces are released.
    std::int32_t id = 0;
    std::wstring name;
    std::wstring automationId;
    std::int32_t controlType = 0;
    bool enabled = false;
  };
  static std::int32_t IdOf(const ComPtr<IRawElementProviderFragment>& element) {
    // The runtime id is an array of integers, of which the second is the dialog's element id.
    // Returns -1 if there is none. The array belongs to the caller, who has to destroy it.
    SAFEARRAY* ids = nullptr;
    if (FAILED(element->GetRuntimeId(&ids)) || !ids) return -1;
    LONG second = 1, id = 0;
    ::SafeArrayGetElement(ids, &second, &id);
    ::SafeArrayDestroy(ids);
    return id;
  }
  static VARIANT Property(const ComPtr<IRawElementProviderFragment>& element, PROPERTYID id) {
    // Stays VT_EMPTY if the provider sets nothing. The caller must clear a returned string, which
    // the variant owns.
    VARIANT value;
    ::VariantInit(&value);
    element.As<IRawElementProviderSimple>()->GetPropertyValue(id, &value);
    return value;
  }
  std::vector<ComPtr<IRawElementProviderFragment>> Fragments() {
    std::vector<ComPtr<IRawElementProviderFragment>> fragments;
    ComPtr<IRawElementProviderFragment> element;
    // Starts at the first child and follows the siblings until there is no next one, so the result
    // is in the provider's own order.
    root_.As<IRawElementProviderFragment>()->Navigate(NavigateDirection_FirstChild, element.Put());
    while (element) {
      fragments.push_back(element);
      // A pointer of its own for the result, so that the current element is still held while its
      // Navigate runs.
      ComPtr<IRawElementProviderFragment> next;
      element->Navigate(NavigateDirection_NextSibling, next.Put());
      element = next;
    }
    return fragments;
  }
  std::vector<Element> Elements() {
    std::vector<Element> elements;
    for (const auto& fragment : Fragments()) {
      Element e;
      e.id = IdOf(fragment);
      VARIANT name = Property(fragment, kNameProperty);
      VARIANT automationId = Property(fragment, kAutomationIdProperty);
      VARIANT type = Property(fragment, kControlTypeProperty);
      VARIANT enabled = Property(fragment, kIsEnabledProperty);
      // The type is checked first, as bstrVal has no meaning in a variant of another type. The two
      // strings are cleared after copying; the integer and the boolean own nothing.
      if (name.vt == VT_BSTR) e.name = name.bstrVal;
      if (automationId.vt == VT_BSTR) e.automationId = automationId.bstrVal;
      e.controlType = type.lVal;
      e.enabled = enabled.boolVal == VARIANT_TRUE;
      ::VariantClear(&name);
      ::VariantClear(&automationId);
      elements.push_back(e);
    }
    return elements;
  }
  std::wstring NameOf(std::int32_t id) {
    // Asks the provider anew on each call, so the name reflects the selection at that moment.
    for (const Element& e : Elements())
      if (e.id == id) return e.name;
    return L"<missing>";
  }
  // Invokes an element through the provider, then lets the dialog handle the result.
  HRESULT Invoke(std::int32_t id) {
    for (const auto& fragment : Fragments()) {
      if (IdOf(fragment) != id) continue;
      ComPtr<IUnknown> pattern;
      fragment.As<IRawElementProviderSimple>()->GetPatternProvider(kInvokePatternId, pattern.Put());
      // The result is taken before pumping, so it tells whether the provider accepted the call,
      // while the effect on the state can be read after the Pump. An unknown id gives E_FAIL,
      // which differs from the code for a disabled element.
      const HRESULT hr = pattern.As<IInvokeProvider>()->Invoke();
      Pump();
      return hr;
    }
    return E_FAIL;
  }
  UiaRect ScreenRect(std::int32_t id) {
    // Remains all zero when no element has the id.
    UiaRect rect = {};
    for (const auto& fragment : Fragments()) {
      if (IdOf(fragment) == id) fragment->get_BoundingRectangle(&rect);
    }
    return rect;
  }

  // The members are destroyed in reverse order, so the provider, the dialog and the owner go in
  // the same order as in TearDown.
  UniqueWindow owner_;
  std::wstring path_;
  std::string original_;
  // Optional, because the dialog is created only in Open, and one test opens several in a row.
  std::optional<SettingsDialog> dialog_;
  ComPtr<IRawElementProviderSimple> root_;
};

// Returns the resolutions the dialog offers on this display for a configured size.
std::vector<gamesettings::Resolution> OfferedResolutions(gamesettings::Resolution configured) {
  // Built from the display of the machine that runs the test, as the dialog does, so the tests
  // cannot name its entries in advance and compare with front() instead.
  return gamesettings::ResolutionChoices(gamesettings::DisplayModes(),
                                         gamesettings::DesktopResolution(), configured);
}

// ---------------------------------------------------------------------------
// The window

TEST_F(SettingsDialogTest, WindowOverItsDisabledOwner) {
  Open(kGameUserSettings);
  // Kept in a variable, as the handle is still needed after Close to check that the window is
  // gone.
  HWND window = dialog_->Window();
  wchar_t text[64] = {};
  ::GetClassNameW(window, text, 64);
  EXPECT_STREQ(text, L"DuskmereLegendsSettingsNative");
  ::GetWindowTextW(window, text, 64);
  EXPECT_STREQ(text, L"Game settings");
  EXPECT_EQ(::GetWindow(window, GW_OWNER), owner_.Get());
  // The mask picks out four styles, of which just two may be set: a system menu is there, but no
  // caption or sizing frame from the system.
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)) &
                (WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME),
            static_cast<DWORD>(WS_POPUP | WS_SYSMENU));
  // Disabling the owner is what makes the dialog modal; Close has to enable it again, as checked
  // at the end.
  EXPECT_FALSE(::IsWindowEnabled(owner_.Get()));
  EXPECT_EQ(::GetForegroundWindow(), window);

  const UINT dpi = ::GetDpiForWindow(owner_.Get());
  RECT client = {}, bounds = {}, ownerBounds = {};
  ::GetClientRect(window, &client);
  ::GetWindowRect(window, &bounds);
  ::GetWindowRect(owner_.Get(), &ownerBounds);
  // The dialog is 560 DIPs wide, which is 840 pixels at 144 DPI.
  EXPECT_EQ(client.right, ::MulDiv(560, dpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(static_cast<int>(State().contentHeight), dpi, 96));
  // Centred over the owner: at 96 DPI the dialog starts (900 - 560) / 2 = 170 pixels to the right
  // of the owner's left edge.
  EXPECT_EQ(bounds.left, ownerBounds.left + (900 - client.right) / 2);
  EXPECT_EQ(bounds.top, ownerBounds.top + (700 - client.bottom) / 2);

  // Asks for every key, so that Tab, Enter, Escape and the arrows reach the window itself.
  EXPECT_EQ(::SendMessageW(window, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
  // A result of 1 tells Windows that the background needs no erasing.
  EXPECT_EQ(::SendMessageW(window, WM_ERASEBKGND, 0, 0), 1);
  // WM_NCHITTEST takes screen coordinates, so the DIP position is converted first.
  const auto hit = [&](float x, float y) {
    const POINT p = Screen(x, y);
    return ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  };
  // Reporting the top strip as a caption lets the system move the window. The close button lies in
  // the same strip and must be reported as client area, or it would get no clicks.
  EXPECT_EQ(hit(300, 20), HTCAPTION);
  EXPECT_EQ(hit(530, 20), HTCLIENT);  // the close button
  EXPECT_EQ(hit(300, 45), HTCLIENT);

  dialog_->Close();
  EXPECT_TRUE(::IsWindowEnabled(owner_.Get()));
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(SettingsDialogTest, CaptionDragMovesTheDialog) {
  Open(kGameUserSettings);
  RECT before = {};
  ::GetWindowRect(dialog_->Window(), &before);
  // A point in the strip that answers HTCAPTION. The distances added below are pixels, like the
  // window rectangles they are compared with.
  POINT from = Screen(300, 20);
  POINT to = {from.x + 60, from.y + 40};
  // One batch: the system's move loop runs inside the button-down message and reads
  // the rest of the input itself.
  SendMouse(
      {MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, from), MouseInput(MOUSEEVENTF_LEFTDOWN),
       MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, {from.x + 30, from.y + 20}),
       MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, to), MouseInput(MOUSEEVENTF_LEFTUP)});
  Pump(200);
  RECT after = {};
  ::GetWindowRect(dialog_->Window(), &after);
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_EQ(after.top - before.top, 40);
  EXPECT_FALSE(State().done);
}

// ---------------------------------------------------------------------------
// Changing every control and saving

TEST_F(SettingsDialogTest, KeyboardChangesEveryControlAndSaves) {
  Open(kGameUserSettings);
  // The focus mark stays hidden until the keyboard is used; the first key turns it on.
  EXPECT_FALSE(State().focusVisible);
  SendKey(VK_DOWN);  // window mode: Window
  EXPECT_TRUE(State().focusVisible);
  // Works because Window, chosen just before, enabled the resolution; in the borderless mode Tab
  // would skip it. Enter opens the list, Home goes to its first row and the second Enter takes
  // that.
  SendKeys({VK_TAB, VK_RETURN, VK_HOME, VK_RETURN});  // the first resolution
  EXPECT_EQ(State().focusId, kSettingsResolution);
  SendKey(VK_TAB);
  SendKey(VK_DOWN, false, true);  // Alt+Down opens graphics quality
  EXPECT_EQ(State().openCombo, kSettingsQuality);
  SendKey(VK_ESCAPE);  // closes the list only
  EXPECT_EQ(State().openCombo, kSettingsNone);
  EXPECT_FALSE(State().done);
  SendKeys({VK_SPACE, VK_END, VK_SPACE});           // Cinematic
  SendKeys({VK_TAB, VK_UP});                        // 120 FPS
  SendKeys({VK_TAB, VK_SPACE});                     // vertical sync on
  // Right adds 5 and Page Up 10, so 110 becomes 125.
  SendKeys({VK_TAB, VK_RIGHT, VK_PRIOR});           // brightness 125 %
  // Home goes to 0, and two steps of 5 make 10.
  SendKeys({VK_TAB, VK_HOME, VK_RIGHT, VK_RIGHT});  // volume 10 %
  SendKey(VK_TAB, true);                            // Shift+Tab: back to brightness
  EXPECT_EQ(State().focusId, kSettingsBrightness);
  SendKey(VK_RETURN);  // Enter on a slider saves
  EXPECT_TRUE(State().done);
  EXPECT_TRUE(State().saved);

  const GameSettings shown = gamesettings::ReadGameSettings(gamesettings::ParseIni(original_));
  GameSettings chosen = shown;
  chosen.windowMode = 2;
  // The list's first row depends on the display, so the expected size comes from the same choices.
  const auto offered = OfferedResolutions({2560, 1440});
  chosen.resolutionX = offered.front().width;
  chosen.resolutionY = offered.front().height;
  chosen.qualityPreset = 5;
  chosen.frameRateLimit = 120;
  chosen.vsync = true;
  chosen.brightness = 1.25;
  chosen.masterVolume = 0.1;
  EXPECT_EQ(File(), Applied(original_, shown, chosen));
}

TEST_F(SettingsDialogTest, MouseChangesEveryControlAndSaves) {
  Open(kGameUserSettings);
  Click(kSettingsWindowMode);
  // Stops here if the list is not open, since ClickRow needs its rectangle.
  ASSERT_EQ(State().openCombo, kSettingsWindowMode);
  // Fullscreen also enables the resolution, which the next click depends on.
  ClickRow(0);  // Fullscreen
  EXPECT_EQ(NameOf(kSettingsWindowMode), L"Window mode: Fullscreen");
  Click(kSettingsResolution);
  ASSERT_EQ(State().openCombo, kSettingsResolution);
  ClickRow(0);
  Click(kSettingsQuality);
  ClickRow(1);  // Low
  Click(kSettingsFrameRate);
  ClickRow(8);  // Unlimited
  Click(kSettingsVsync);
  // Drag the brightness thumb from the start of its track to a quarter of it.
  const UiaRect slider = ScreenRect(kSettingsBrightness);
  const float scale = static_cast<float>(::GetDpiForWindow(dialog_->Window())) / 96.0f;
  const LONG middle = static_cast<LONG>(slider.top + slider.height / 2);
  // The thumb's track starts 9 DIPs inside the slider's left edge and ends 9 before its right one,
  // so 18 are taken off the width.
  const auto trackX = [&](double fraction) {
    return static_cast<LONG>(slider.left + 9 * scale + (slider.width - 18 * scale) * fraction);
  };
  SendMouse({MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, {trackX(0), middle}),
             MouseInput(MOUSEEVENTF_LEFTDOWN)});
  // The button is still down. The start of the track is the lowest brightness, 50 %.
  EXPECT_EQ(State().brightnessPercent, 50);
  // The pointer is now 100 pixels above the slider, but the drag goes on and only x counts: 50 +
  // 0.9 * 100 = 140.
  SendMouse({MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, {trackX(0.9), middle - 100})});
  EXPECT_EQ(State().brightnessPercent, 140);
  SendMouse({MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, {trackX(0.25), middle}),
             MouseInput(MOUSEEVENTF_LEFTUP)});
  EXPECT_EQ(NameOf(kSettingsBrightness), L"Brightness 75 %");
  Click(kSettingsSave);
  EXPECT_TRUE(State().saved);

  const GameSettings shown = gamesettings::ReadGameSettings(gamesettings::ParseIni(original_));
  GameSettings chosen = shown;
  chosen.windowMode = 0;
  const auto offered = OfferedResolutions({2560, 1440});
  chosen.resolutionX = offered.front().width;
  chosen.resolutionY = offered.front().height;
  chosen.qualityPreset = 1;
  chosen.frameRateLimit = 0;
  chosen.vsync = true;
  chosen.brightness = 0.75;
  EXPECT_EQ(File(), Applied(original_, shown, chosen));
}

TEST_F(SettingsDialogTest, SavingUntouchedSettingsLeavesTheFileAlone) {
  Open(kGameUserSettings);
  // The write time shows that the file was not written at all, which equal bytes alone would not
  // prove.
  const std::int64_t before = fs::GetInfo(path_).lastWriteUtcTicks;
  // The first click opens the list and the second closes it without a choice.
  Click(kSettingsFrameRate);
  Click(kSettingsFrameRate);
  Click(kSettingsSave);
  EXPECT_TRUE(State().saved);
  EXPECT_EQ(File(), original_);
  EXPECT_EQ(fs::GetInfo(path_).lastWriteUtcTicks, before);
}

TEST_F(SettingsDialogTest, EveryWayOutWithoutSavingLeavesTheFile) {
  struct Case {
    const char* name;
    std::function<void(SettingsDialogTest&)> close;
  } cases[] = {
      {"Cancel", [](SettingsDialogTest& t) { t.Click(kSettingsCancel); }},
      {"Close", [](SettingsDialogTest& t) { t.Click(kSettingsClose); }},
      {"Escape", [](SettingsDialogTest&) { SendKey(VK_ESCAPE); }},
      {"Alt+F4", [](SettingsDialogTest&) { SendKey(VK_F4, false, true); }},
      {"WM_CLOSE",
       [](SettingsDialogTest& t) {
         ::PostMessageW(t.dialog_->Window(), WM_CLOSE, 0, 0);
         // PostMessageW only queues the message, so it has to be pumped before the state is
         // checked.
         Pump();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kGameUserSettings);
    // Makes an unsaved change, so that a way out that saved by mistake would alter the file.
    Click(kSettingsVsync);
    ASSERT_TRUE(State().vsync);
    c.close(*this);
    EXPECT_TRUE(State().done);
    EXPECT_FALSE(State().saved);
    EXPECT_EQ(File(), original_);
    // Each round opens a new dialog, so the old provider and then the old dialog are let go first.
    root_.Reset();
    dialog_.reset();
  }
}

// ---------------------------------------------------------------------------
// Show: the whole modal run

// Sends the keys once the dialog is up, from a timer of this thread that fires
// inside the dialog's own loop.
class KeysOnceShown {
 public:
  explicit KeysOnceShown(std::vector<WORD> keys) {
    pending_ = std::move(keys);
    // A timer without a window belongs to the thread, so whichever message loop runs on it calls
    // Tick. This is how the keys get sent while Show does not return.
    timer_ = ::SetTimer(nullptr, 0, 50, &KeysOnceShown::Tick);
  }
  ~KeysOnceShown() { ::KillTimer(nullptr, timer_); }
  // Static, so a test can read it after the object is gone.
  static inline bool ownerWasDisabled = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
    // The timer keeps firing every 50 ms. Ticks before the dialog exists do nothing and leave the
    // keys for a later one; once sent, the keys are cleared, so they go out a single time.
    HWND dialog = ::FindWindowW(L"DuskmereLegendsSettingsNative", nullptr);
    if (dialog == nullptr || pending_.empty()) return;
    // Read here because the dialog is up at this moment; after Show the owner is enabled again.
    ownerWasDisabled = !::IsWindowEnabled(::GetWindow(dialog, GW_OWNER));
    std::vector<INPUT> inputs;
    for (WORD key : pending_) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      inputs.push_back(input);
      // The same event, now as the release; the copy already in the vector keeps the press.
      input.ki.dwFlags = KEYEVENTF_KEYUP;
      inputs.push_back(input);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    pending_.clear();
  }
  // Static, as a timer callback gets no pointer to an object. Therefore just one KeysOnceShown may
  // exist at a time.
  static inline std::vector<WORD> pending_;
  UINT_PTR timer_ = 0;
};

TEST_F(SettingsDialogTest, ShowRunsUntilSavedOrCancelled) {
  dl::testing::WriteTestFile(path_, kGameUserSettings);
  {
    // Focus to the toggle, flip it, then Enter on the brightness slider saves.
    KeysOnceShown keys({VK_TAB, VK_TAB, VK_TAB, VK_SPACE, VK_TAB, VK_RETURN});
    // Blocks until the dialog has finished and returns whether it was saved. In the borderless
    // mode Tab skips the resolution, so three Tabs lead from the window mode to the toggle.
    EXPECT_TRUE(SettingsDialog::Show(owner_.Get(), ::GetModuleHandleW(nullptr), path_, nullptr,
                                     SettingsDialogShot{}));
  }
  EXPECT_TRUE(KeysOnceShown::ownerWasDisabled);
  EXPECT_TRUE(::IsWindowEnabled(owner_.Get()));
  EXPECT_EQ(::FindWindowW(L"DuskmereLegendsSettingsNative", nullptr), nullptr);
  EXPECT_EQ(dl::testing::ChangedLines(kGameUserSettings, File()),
            (std::vector<std::string>{"1: bUseVSync=True"}));

  // The first run changed the file, so the second one is compared with this and not with the
  // sample.
  const std::string saved = File();
  {
    // The same way to the toggle, which now goes from on to off, but Escape drops the change.
    KeysOnceShown keys({VK_TAB, VK_TAB, VK_TAB, VK_SPACE, VK_ESCAPE});
    EXPECT_FALSE(SettingsDialog::Show(owner_.Get(), ::GetModuleHandleW(nullptr), path_, nullptr,
                                      SettingsDialogShot{}));
  }
  EXPECT_EQ(File(), saved);
}

// ---------------------------------------------------------------------------
// What cannot be used

TEST_F(SettingsDialogTest, UnreadableFileShowsTheErrorAndCannotSave) {
  dl::testing::WriteTestFile(path_, kGameUserSettings);
  // The game holds the file without sharing it.
  UniqueFileHandle held(::CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  OpenOverFile();
  EXPECT_THAT(State().errorText,
              ::testing::StartsWith(L"The current settings could not be read: "));
  // 32 is the Win32 error for a sharing violation, caused by the handle held above.
  EXPECT_THAT(State().errorText, ::testing::HasSubstr(L"(Win32 32)"));
  EXPECT_EQ(NameOf(kSettingsWindowMode), L"Window mode: Borderless window (desktop resolution)");
  const auto elements = Elements();
  ASSERT_EQ(elements.size(), 10u);
  // The provider lists the elements in the order of their ids from 1, so the position is the id
  // minus 1.
  EXPECT_FALSE(elements[kSettingsSave - 1].enabled);
  EXPECT_EQ(Invoke(kSettingsSave), static_cast<HRESULT>(0x80040200));  // not enabled
  Click(kSettingsSave);
  std::vector<std::int32_t> order;
  for (int i = 0; i < 8; ++i) {
    SendKey(VK_TAB);
    order.push_back(State().focusId);
  }
  // Starting at 2, Tab passes over 3, disabled in the borderless mode, and 10, the disabled Save.
  // After Cancel (9) it returns to the window mode; the close button (1) is not part of the round.
  EXPECT_EQ(order, (std::vector<std::int32_t>{4, 5, 6, 7, 8, 9, 2, 4}));
  // Four Tabs lead from 4 to the volume slider (8). Enter there saves otherwise, so it must
  // respect the disabled Save too.
  SendKeys({VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN});  // Enter on a slider
  EXPECT_FALSE(State().done);
  // Released before the comparison, as reading the file would fail with the same sharing
  // violation.
  held.Reset();
  EXPECT_EQ(File(), std::string(kGameUserSettings));
}

TEST_F(SettingsDialogTest, ResolutionIsDisabledInTheBorderlessMode) {
  Open(kGameUserSettings);
  EXPECT_FALSE(Elements()[kSettingsResolution - 1].enabled);
  Click(kSettingsResolution);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  // The click on the disabled combo did not take the focus either.
  EXPECT_EQ(State().focusId, kSettingsWindowMode);
  EXPECT_EQ(Invoke(kSettingsResolution), static_cast<HRESULT>(0x80040200));
  SendKey(VK_TAB);
  EXPECT_EQ(State().focusId, kSettingsQuality);  // Tab skips it
  // Returns to the window mode, where Up goes from Borderless (1) to Fullscreen (0).
  SendKey(VK_TAB, true);
  SendKey(VK_UP);  // Fullscreen
  EXPECT_TRUE(Elements()[kSettingsResolution - 1].enabled);
  SendKey(VK_TAB);
  EXPECT_EQ(State().focusId, kSettingsResolution);
}

TEST_F(SettingsDialogTest, FailedSaveShowsTheErrorAndTheDialogGrows) {
  // A rate of 25 is shown in the list but refused when saving, which gives a failure without
  // touching the file system.
  Open(SampleWith("FrameRateLimit=144.000000", "FrameRateLimit=25"));
  RECT before = {};
  ::GetWindowRect(dialog_->Window(), &before);
  // Changes a different control, so there is something to save; the message names the frame rate
  // nevertheless.
  Click(kSettingsVsync);
  Click(kSettingsSave);
  EXPECT_FALSE(State().done);
  EXPECT_EQ(State().errorText, L"The settings could not be saved: frame rate limit");
  RECT after = {}, client = {};
  ::GetWindowRect(dialog_->Window(), &after);
  ::GetClientRect(dialog_->Window(), &client);
  // The window makes room for the error downwards: three edges stay where they are and the bottom
  // one follows the new content height.
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_GT(after.bottom, before.bottom);
  EXPECT_EQ(client.bottom, ::MulDiv(static_cast<int>(State().contentHeight),
                                    ::GetDpiForWindow(dialog_->Window()), 96));
  EXPECT_EQ(File(), original_);
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(SettingsDialogTest, ListsOpenBelowOrAbove) {
  Open(kGameUserSettings);
  const float scale = static_cast<float>(::GetDpiForWindow(dialog_->Window())) / 96.0f;
  // The provider answers in screen pixels and listRect is in DIPs from the client's corner, so the
  // top is converted before comparing.
  const auto comboTopDips = [&](std::int32_t id) {
    POINT origin = {0, 0};
    ::ClientToScreen(dialog_->Window(), &origin);
    const UiaRect r = ScreenRect(id);
    return static_cast<float>((r.top - origin.y) / scale);
  };
  Click(kSettingsWindowMode);
  EXPECT_GT(State().listRect.top, comboTopDips(kSettingsWindowMode));
  SendKey(VK_ESCAPE);
  // Near the bottom of the dialog the frame-rate list has more room above.
  Click(kSettingsFrameRate);
  EXPECT_LE(State().listRect.bottom, comboTopDips(kSettingsFrameRate));
  // The wheel has nothing to scroll in a list that shows every row.
  ::SendMessageW(dialog_->Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
  EXPECT_EQ(State().scroll, 0);
  SendKey(VK_END);
  // The last of the nine rows. End moves just the highlight; Enter makes it the selection.
  EXPECT_EQ(State().highlight, 8);
  SendKey(VK_RETURN);
  EXPECT_EQ(NameOf(kSettingsFrameRate), L"Frame rate limit: Unlimited");
}

// ---------------------------------------------------------------------------
// The accessibility provider

TEST_F(SettingsDialogTest, ProviderListsEveryElementAndNamesFollowTheSelection) {
  // Window mode 2 enables the resolution, so all ten elements can be expected to be enabled.
  Open(SampleWith("FullscreenMode=1", "FullscreenMode=2"));
  const auto offered = OfferedResolutions({2560, 1440});
  const auto elements = Elements();
  ASSERT_EQ(elements.size(), 10u);
  const std::wstring names[] = {L"Close",
                                L"Window mode: Window",
                                L"Resolution: 2560 x 1440",
                                L"Graphics quality: High",
                                L"Frame rate limit: 144 FPS",
                                L"Vertical sync: off",
                                L"Brightness 110 %",
                                L"Master volume 80 %",
                                L"Cancel",
                                L"Save"};
  const std::int32_t types[] = {50000, 50003, 50003, 50003, 50003,
                                50002, 50015, 50015, 50000, 50000};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(elements[i].id, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(elements[i].name, names[i]);
    EXPECT_EQ(elements[i].automationId, L"Settings" + std::to_wstring(i + 1));
    EXPECT_EQ(elements[i].controlType, types[i]);
    EXPECT_TRUE(elements[i].enabled);
  }

  // Invoke does what a click does.
  EXPECT_EQ(Invoke(kSettingsVsync), S_OK);
  EXPECT_EQ(NameOf(kSettingsVsync), L"Vertical sync: on");
  // Invoking moves the focus to the element, which the keys sent further down rely on.
  EXPECT_EQ(State().focusId, kSettingsVsync);
  EXPECT_EQ(Invoke(kSettingsResolution), S_OK);
  EXPECT_EQ(State().openCombo, kSettingsResolution);
  SendKeys({VK_HOME, VK_RETURN});
  const gamesettings::Resolution desktop = gamesettings::DesktopResolution();
  EXPECT_EQ(NameOf(kSettingsResolution),
            L"Resolution: " + ResolutionLabel(offered.front(), desktop));
  EXPECT_EQ(Invoke(kSettingsQuality), S_OK);
  EXPECT_EQ(State().openCombo, kSettingsQuality);
  // Invoking a combo whose list is open closes it, as a second click does.
  EXPECT_EQ(Invoke(kSettingsQuality), S_OK);
  EXPECT_EQ(State().openCombo, kSettingsNone);
  // From the quality (4), four Tabs reach the volume (8), and Left takes 5 from its 80.
  SendKeys({VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_LEFT});  // volume 75 %
  EXPECT_EQ(NameOf(kSettingsVolume), L"Master volume 75 %");
  EXPECT_EQ(Invoke(kSettingsSave), S_OK);
  EXPECT_TRUE(State().saved);
  EXPECT_THAT(File(), ::testing::HasSubstr("MasterVolume=0.750000\r\n"));
}

TEST_F(SettingsDialogTest, InvokingCloseEndsTheDialog) {
  Open(kGameUserSettings);
  EXPECT_EQ(Invoke(kSettingsClose), S_OK);
  EXPECT_TRUE(State().done);
  EXPECT_FALSE(State().saved);
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(SettingsDialogTest, PictureWithTheReadErrorAndAnOpenList) {
  dl::testing::WriteTestFile(path_, kGameUserSettings);
  UniqueFileHandle held(::CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  // With a picture file given, Show ends without any input and returns false, as nothing was
  // saved. The file is held open so that the picture includes the read error.
  SettingsDialogShot shot;
  shot.file = temp_ / L"error.png";
  shot.openCombo = 1;
  EXPECT_FALSE(
      SettingsDialog::Show(owner_.Get(), ::GetModuleHandleW(nullptr), path_, nullptr, shot));
  EXPECT_TRUE(fs::IsFile(shot.file));
  EXPECT_TRUE(::IsWindowEnabled(owner_.Get()));
  // Kept beside the build for a look.
  const std::wstring pictures = dl::testing::BuildPath(DL_SETTINGS_PICTURES);
  fs::CreateDirectories(pictures);
  ::CopyFileW(shot.file.c_str(), (pictures + L"\\error-resolution-open.png").c_str(), FALSE);
}

}  // namespace
}  // namespace dl::ui
