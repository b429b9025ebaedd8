/*
 * Runs the settings dialog's window. Open prepares the renderer, loads the settings into logic_,
 * creates the window and then disables the owner; RunModal pumps messages until the state says
 * done; Close undoes the owner and window steps. Key, mouse and accessibility input is translated
 * into DIPs or DialogKey values and passed to logic_, and the DialogEffects it returns go through
 * Apply, which turns them into window calls. State() dereferences logic_, so LoadModel must have
 * run before anything reads it.
 */
#include <windows.h>

#include <dwmapi.h>
#include <windowsx.h>

#include "ui/settings_dialog/settings_dialog.h"

#include <exception>
#include <utility>

#include "gamesettings/display_modes.h"
#include "gamesettings/game_settings_files.h"
#include "gamesettings/ini_file.h"
#include "text/encoding.h"

namespace dl::ui {

namespace {

// DWMWA_BORDER_COLOR and DWMWA_COLOR_NONE (Windows 11); MinGW's headers predate them.
constexpr DWORD kDwmBorderColor = 34;
constexpr COLORREF kDwmColorNone = 0xFFFFFFFE;

// Keys without a case still reach the logic, as kOther, so it sees each key press and decides
// itself what to ignore.
DialogKey DialogKeyOf(WPARAM key) {
  switch (key) {
    case VK_TAB:
      return DialogKey::kTab;
    case VK_RETURN:
      return DialogKey::kEnter;
    case VK_ESCAPE:
      return DialogKey::kEscape;
    case VK_SPACE:
      return DialogKey::kSpace;
    case VK_UP:
      return DialogKey::kUp;
    case VK_DOWN:
      return DialogKey::kDown;
    case VK_LEFT:
      return DialogKey::kLeft;
    case VK_RIGHT:
      return DialogKey::kRight;
    case VK_PRIOR:
      return DialogKey::kPageUp;
    case VK_NEXT:
      return DialogKey::kPageDown;
    case VK_HOME:
      return DialogKey::kHome;
    case VK_END:
      return DialogKey::kEnd;
    case VK_F4:
      return DialogKey::kF4;
    default:
      return DialogKey::kOther;
  }
}

// Nothing here unregisters the class when a dialog closes, so a second dialog in the same process
// finds it already there; that error counts as success.
bool RegisterDialogClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kSettingsWindowClass;
  return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::wstring ErrorText(const std::exception& error) { return text::Utf8ToUtf16(error.what()).text; }

}  // namespace

// False covers a failed Open, a rendered shot and a dialog closed without saving alike, so a
// caller cannot tell these apart by the result.
bool SettingsDialog::Show(HWND owner, HINSTANCE instance, const std::wstring& settingsPath,
                          HICON icon, const SettingsDialogShot& shot,
                          const DownloadLimitChoice& downloadLimit) {
  SettingsDialog dialog(owner, instance, settingsPath, icon, shot, downloadLimit);
  if (!dialog.Open()) return false;
  bool saved = false;
  if (!shot.file.empty()) {
    dialog.RenderShot();
  } else {
    saved = dialog.RunModal();
  }
  dialog.Close();
  return saved;
}

SettingsDialog::SettingsDialog(HWND owner, HINSTANCE instance, std::wstring settingsPath,
                               HICON icon, SettingsDialogShot shot,
                               DownloadLimitChoice downloadLimit)
    : owner_(owner),
      instance_(instance),
      settingsPath_(std::move(settingsPath)),
      icon_(icon),
      shot_(std::move(shot)),
      downloadLimit_(std::move(downloadLimit)) {}

SettingsDialog::~SettingsDialog() { Close(); }

// The order matters: CreateDialogWindow takes its height from the state that LoadModel fills, and
// the DPI must be known before sizes are scaled. The owner is disabled only after the window
// exists, so each false return leaves it enabled.
bool SettingsDialog::Open() {
  if (!renderer_.Initialize(instance_)) return false;
  LoadModel();
  if (!RegisterDialogClass(instance_, &SettingsDialog::WindowProc)) return false;
  // GetDpiForWindow returns 0 for an invalid window; that case and a missing owner both fall back
  // to 96, which also keeps ToDips from dividing by zero.
  dpi_ = owner_ ? ::GetDpiForWindow(owner_) : 0;
  if (dpi_ == 0) dpi_ = USER_DEFAULT_SCREEN_DPI;
  renderer_.SetDpi(static_cast<float>(dpi_));
  if (!CreateDialogWindow()) return false;
  CreateAccessibility();
  if (owner_) {
    ::EnableWindow(owner_, FALSE);
    ownerDisabled_ = true;
  }
  // A shot, or an owner with the tool window style, shows the dialog without taking the activation
  // from the window the user is working in.
  const bool quiet = !shot_.file.empty() ||
                     (owner_ && (::GetWindowLongPtrW(owner_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW));
  ::ShowWindow(window_.Get(), quiet ? SW_SHOWNOACTIVATE : SW_SHOW);
  return true;
}

// Builds the state first and then moves it into logic_. A settings file that cannot be read does
// not stop the dialog: the exception becomes readError, read keeps its default values, and both go
// to LoadSettingsModel. Only the file access is inside the try block; an exception from the
// display mode queries leaves this method.
void SettingsDialog::LoadModel() {
  SettingsDialogState state;
  state.settingsPath = settingsPath_;
  gamesettings::GameSettings read;
  std::optional<std::wstring> readError;
  try {
    read = gamesettings::ReadGameSettings(gamesettings::LoadIni(settingsPath_));
  } catch (const std::exception& error) {
    readError = ErrorText(error);
  }
  LoadSettingsModel(state, read, readError, gamesettings::DisplayModes(),
                    gamesettings::DesktopResolution());
  if (downloadLimit_.offered) LoadDownloadLimitModel(state, downloadLimit_.current);
  // The measuring callback captures this, so the logic depends on the dialog staying at its
  // address; the deleted copy operations ensure that. The save callback holds its own copy of the
  // path and passes on both the shown and the chosen settings.
  logic_.emplace(
      std::move(state), [this](std::wstring_view text) { return MeasureWrapped(text); },
      [path = settingsPath_](const gamesettings::GameSettings& shown,
                             const gamesettings::GameSettings& chosen) {
        gamesettings::SaveGameSettings(path, shown, chosen);
      },
      downloadLimit_.save);
}

// Sizes are DIPs scaled to pixels: 200 DIPs at 144 DPI become 300. A popup without caption or
// sizing border has a client area as large as the window, so no frame is added.
bool SettingsDialog::CreateDialogWindow() {
  const int width = ::MulDiv(static_cast<int>(kSettingsDialogWidth), dpi_, 96);
  const int height = ::MulDiv(static_cast<int>(State().contentHeight), dpi_, 96);
  // Without an owner this rectangle has the dialog's own size, so the centring below yields 0, 0.
  // With an owner from 100 to 1300 and a width of 600, x is 100 + (1200 - 600) / 2 = 400.
  RECT ownerRect = {0, 0, width, height};
  if (owner_) ::GetWindowRect(owner_, &ownerRect);
  const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
  const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
  // The last argument, this, comes back in WM_NCCREATE, where WindowProc stores it with the
  // window.
  window_.Reset(::CreateWindowExW(0, kSettingsWindowClass, L"Game settings", WS_POPUP | WS_SYSMENU,
                                  x, y, width, height, owner_, nullptr, instance_, this));
  if (!window_) return false;
  if (icon_) {
    ::SendMessageW(window_.Get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(window_.Get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  // The result is not checked: a Windows version without this attribute refuses the call, and the
  // dialog works without it.
  const COLORREF none = kDwmColorNone;
  ::DwmSetWindowAttribute(window_.Get(), kDwmBorderColor, &none, sizeof(none));
  // Messages sent during creation got the default handling, so the logic has not heard of the
  // client height yet and is told here.
  RECT client = {};
  ::GetClientRect(window_.Get(), &client);
  logic_->SetClientHeight(ToDips(client.bottom));
  return true;
}

// The host calls these callbacks later and they use this and logic_, so it must not outlive
// either. The item list is built anew from the current state and layout on each call, with
// rectangles still in DIPs.
void SettingsDialog::CreateAccessibility() {
  accessibility_ = std::make_unique<AccessibilityHost>(
      window_.Get(),
      [this] {
        std::vector<AccessibleItem> items;
        for (const SettingsElementInfo& element : SettingsElements(State(), logic_->Layout())) {
          AccessibleItem item;
          item.id = element.id;
          item.name = element.name;
          item.automationId = element.automationId;
          item.controlType = element.controlType;
          item.rect = {element.rect.left, element.rect.top, element.rect.right,
                       element.rect.bottom};
          item.enabled = element.enabled;
          items.push_back(std::move(item));
        }
        return items;
      },
      [this] { return State().focusId; }, kSettingsActivateMessage);
}

// The loop takes messages for all windows of the thread, so the owner keeps painting while it is
// disabled. A GetMessageW error (-1) ends the loop without posting a quit message.
bool SettingsDialog::RunModal() {
  MSG message;
  while (!State().done) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The application is quitting: hand WM_QUIT on to the owner's loop.
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return State().saved;
}

// May run twice, from Show and again from the destructor; ownerDisabled_ keeps the second call
// from pulling the owner forward again.
void SettingsDialog::Close() {
  // The owner is enabled before the window goes: if it were still disabled then, Windows would
  // activate some other window, possibly of another program.
  if (ownerDisabled_) {
    ::EnableWindow(owner_, TRUE);
    ::SetForegroundWindow(owner_);
    ownerDisabled_ = false;
  }
  // The provider was made for this window handle, so it goes first.
  accessibility_.reset();
  window_.Reset();
}

float SettingsDialog::ToDips(int pixels) const {
  return static_cast<float>(pixels) * 96.0f / static_cast<float>(dpi_);
}

// Carries out what the logic asked for after an input. The repaint at the end is unconditional, so
// the logic need not report purely visual changes.
void SettingsDialog::Apply(const DialogEffects& effects) {
  if (effects.captureMouse) ::SetCapture(window_.Get());
  // Capture is given up only if this window still holds it, so that another window's capture is
  // left alone.
  if (effects.releaseMouse && ::GetCapture() == window_.Get()) ::ReleaseCapture();
  // TrackMouseEvent reports one leave and then stops. trackingLeave_ avoids a new request on every
  // move until WM_MOUSELEAVE clears it; a failed request leaves it false, so the next one tries
  // again.
  if (effects.trackMouseLeave && !trackingLeave_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window_.Get(), 0};
    trackingLeave_ = ::TrackMouseEvent(&track) != FALSE;
  }
  if (effects.focusMoved && accessibility_) accessibility_->NotifyFocus(State().focusId);
  if (effects.resized) ResizeToContent();
  ::InvalidateRect(window_.Get(), nullptr, FALSE);
}

// Only the height follows the content, for example when an error text appears; width and top left
// corner stay. The resulting WM_SIZE passes the new height to renderer and logic.
void SettingsDialog::ResizeToContent() {
  RECT bounds = {};
  ::GetWindowRect(window_.Get(), &bounds);
  const int height = ::MulDiv(static_cast<int>(State().contentHeight), dpi_, 96);
  ::SetWindowPos(window_.Get(), nullptr, 0, 0, bounds.right - bounds.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SettingsDialog::HandleKey(WPARAM key, LPARAM lParam) {
  // The context bit of the key message tells Alt; Shift comes from the key state,
  // which follows the input as this thread reads it.
  const bool alt = (HIWORD(lParam) & KF_ALTDOWN) != 0;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  Apply(logic_->KeyDown(DialogKeyOf(key), shift, alt));
}

void SettingsDialog::HandleMouse(UINT message, LPARAM lParam) {
  const float x = ToDips(GET_X_LPARAM(lParam));
  const float y = ToDips(GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_MOUSEMOVE:
      Apply(logic_->MouseMove(x, y));
      break;
    case WM_LBUTTONDOWN:
      Apply(logic_->MouseDown(x, y));
      break;
    case WM_LBUTTONUP:
      Apply(logic_->MouseUp(x, y));
      break;
    default:
      break;
  }
}

// The message carries screen coordinates, unlike the client ones of the mouse messages. Answering
// HTCAPTION lets Windows move the window when that area is dragged.
LRESULT SettingsDialog::HitTestNonClient(LPARAM lParam) const {
  POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(window_.Get(), &point);
  return logic_->IsCaption(ToDips(point.x), ToDips(point.y)) ? HTCAPTION : HTCLIENT;
}

LRESULT SettingsDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.Get();
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    // Claims the background is erased, so the old frame stays until OnPaint replaces it and
    // nothing flickers.
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      renderer_.Resize(LOWORD(lParam), HIWORD(lParam));
      logic_->SetClientHeight(ToDips(HIWORD(lParam)));
      return 0;
    case WM_NCHITTEST:
      return HitTestNonClient(lParam);
    case WM_NCACTIVATE:
      // -1: the frame is not repainted; the dialog draws its own.
      return ::DefWindowProcW(window, message, wParam, -1);
    // Asks a loop that uses IsDialogMessage to leave Tab, Enter, Escape and the arrows to this
    // window.
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    // Alt combinations end here as well, so Alt+F4 reaches the logic as kF4 with alt set; the
    // default handling would have turned it into a close command.
    case WM_SYSKEYDOWN:
      HandleKey(wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      HandleMouse(message, lParam);
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      logic_->MouseLeave();
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEWHEEL:
      logic_->Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    // Only the logic is ended. The window stays until Close destroys it, after the modal loop has
    // returned.
    case WM_CLOSE:
      logic_->End();
      return 0;
    case WM_GETOBJECT: {
      LRESULT result = 0;
      if (accessibility_ && accessibility_->HandleGetObject(wParam, lParam, result)) {
        return result;
      }
      break;
    }
    // An activation by an accessibility client takes the same route through Apply as a click or
    // key press.
    case kSettingsActivateMessage:
      Apply(logic_->Invoke(static_cast<std::int32_t>(wParam)));
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SettingsDialog::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept {
  try {
    // WM_NCCREATE still goes on to DefWindowProcW below, since creation fails unless it is
    // answered with TRUE.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* dialog = reinterpret_cast<SettingsDialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent during creation, before window_ holds the handle, get the
    // default handling.
    if (dialog != nullptr && dialog->window_.Get() == window) {
      return dialog->HandleMessage(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  } catch (...) {
    // Nothing may escape into the system; the dialog stays as it was.
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace dl::ui
