// The launcher window itself: class registration, creation, the window procedure,
// the frameless frame (WM_NCCALCSIZE, WM_NCHITTEST), DPI changes, the accessibility
// element list and the close path.
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/wipe.h"
#include "fs/path.h"
#include "net/http_session.h"
#include "ui/window/launcher_window.h"

namespace dl::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"DuskmereLegendsLauncher";
constexpr wchar_t kWindowTitle[] = L"Quillfen Launcher";
constexpr int kMinWidthDips = 780;
constexpr int kMinHeightDips = 560;
constexpr float kCaptionHeightDips = 40;
constexpr int kResizeBorderDips = 6;

// DWMWA_BORDER_COLOR and DWMWA_COLOR_NONE from newer SDKs.
constexpr DWORD kDwmBorderColour = 34;
constexpr COLORREF kDwmColourNone = 0xFFFFFFFE;

std::wstring AccessibleName(const Command& command, bool staySignedIn) {
  if (command.id == kCommandStaySignedIn)
    return command.caption + (staySignedIn ? L": on" : L": off");
  return command.caption;
}

// Windows that no payload may be posted to any more: their queue was emptied of
// payloads when they were destroyed. A window leaves the list once every thread that
// posted to it has been joined, so that a new window with the same handle value is
// not refused. The lock makes a post and that emptying one after the other.
SRWLOCK closedWindowsLock = SRWLOCK_INIT;
std::vector<HWND>& ClosedWindows() {
  static std::vector<HWND> windows;
  return windows;
}

void ForgetClosedWindow(HWND window) {
  if (!window) return;
  ::AcquireSRWLockExclusive(&closedWindowsLock);
  std::erase(ClosedWindows(), window);
  ::ReleaseSRWLockExclusive(&closedWindowsLock);
}

std::int32_t ControlTypeOf(std::int32_t id) {
  switch (id) {
    case kCommandOpenOnWebsite:
    case kCommandCreateAccount:
    case kCommandForgotPassword:
    case kCommandRecoveryCode:
      return control_type::kHyperlink;
    case kCommandStaySignedIn:
      return control_type::kCheckBox;
    case kCommandServerStatus:
      return control_type::kText;
    default:
      return control_type::kButton;
  }
}

}  // namespace

bool PostPayload(HWND window, UINT message, void* payload) noexcept {
  ::AcquireSRWLockShared(&closedWindowsLock);
  const std::vector<HWND>& closed = ClosedWindows();
  const bool posted = std::find(closed.begin(), closed.end(), window) == closed.end() &&
                      ::PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(payload));
  ::ReleaseSRWLockShared(&closedWindowsLock);
  return posted;
}

LauncherWindow::LauncherWindow()
    : statusPreferredIndex_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      rateClockBase_(std::chrono::steady_clock::now()) {}

LauncherWindow::~LauncherWindow() { Shutdown(); }

int LauncherWindow::Run(HINSTANCE instance, const settings::WindowOptions& options) {
  instance_ = instance;
  options_ = options;
  installFolder_ = options.folder.empty() ? fs::ExecutableFolder() : fs::FullPath(options.folder);
  if (!renderer_.Initialize(instance)) {
    ::MessageBoxW(nullptr, L"Direct2D is not available on this system.", kWindowTitle,
                  MB_ICONERROR);
    return 1;
  }
  rendererReady_ = true;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  httpSession_ = net::OpenHttpSession();
  taskbarCreatedMessage_ = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
  if (!RegisterWindowClass() || !CreateMainWindow()) return 1;

  dpi_ = static_cast<int>(::GetDpiForWindow(window_));
  renderer_.SetDpi(static_cast<float>(dpi_));
  LoadIcons();
  MARGINS margins{0, 0, 0, 1};
  ::DwmExtendFrameIntoClientArea(window_, &margins);
  ::DwmSetWindowAttribute(window_, kDwmBorderColour, &kDwmColourNone, sizeof(kDwmColourNone));
  CreateEditBoxes();
  accessibility_ = std::make_unique<AccessibilityHost>(
      window_, [this] { return AccessibleItems(); }, [this] { return focusedId_; },
      kMsgActivateCommand);
  ::ShowWindow(window_, OffscreenMode() ? SW_SHOWNOACTIVATE : SW_SHOW);
  Start();

  MSG message{};
  int quitCode = 0;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      quitCode = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  Shutdown();
  return quitCode;
}

bool LauncherWindow::RegisterWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (::GetClassInfoExW(instance_, kWindowClass, &windowClass)) return true;
  windowClass = WNDCLASSEXW{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &LauncherWindow::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(image::kIconGroup));
  windowClass.lpszClassName = kWindowClass;
  return ::RegisterClassExW(&windowClass) != 0;
}

bool LauncherWindow::OffscreenMode() const {
  return options_.offscreen || !options_.screenshot.empty() || !options_.settingsScreenshot.empty();
}

bool LauncherWindow::CreateMainWindow() {
  const int systemDpi = static_cast<int>(::GetDpiForSystem());
  const int width = ::MulDiv(std::max(options_.width, kMinWidthDips), systemDpi, 96);
  const int height = ::MulDiv(std::max(options_.height, kMinHeightDips), systemDpi, 96);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  if (OffscreenMode()) x = ::GetSystemMetrics(SM_XVIRTUALSCREEN) - width - 200;
  const DWORD exStyle = OffscreenMode() ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  const DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  return ::CreateWindowExW(exStyle, kWindowClass, kWindowTitle, style, x, y, width, height, nullptr,
                           nullptr, instance_, this) != nullptr;
}

void LauncherWindow::LoadIcons() {
  auto load = [this](int size) {
    return UniqueIcon(static_cast<HICON>(
        ::LoadImageW(instance_, MAKEINTRESOURCEW(image::kIconGroup), IMAGE_ICON, size, size, 0)));
  };
  bigIcon_ = load(::GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(dpi_)));
  smallIcon_ = load(::GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_)));
  icon64_ = load(64);
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.Get()));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
}

LRESULT CALLBACK LauncherWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept {
  try {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      auto* self = static_cast<LauncherWindow*>(create->lpCreateParams);
      self->window_ = window;
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<LauncherWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->window_ == window) return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    // An exception must not cross the window procedure; the message counts as
    // handled by the default procedure below.
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// One entry of the window procedure's table: a handler returns the message's result,
// or nothing to leave the message to DefWindowProc.
struct LauncherWindow::MessageRoute {
  using Result = std::optional<LRESULT>;
  UINT message;
  Result (*handle)(LauncherWindow& window, UINT message, WPARAM wParam, LPARAM lParam);

  // Takes over the payload that a private message carries in lParam.
  template <typename Payload>
  static std::unique_ptr<Payload> Owned(LPARAM lParam) {
    return std::unique_ptr<Payload>(reinterpret_cast<Payload*>(lParam));
  }
  static Result KeyDown(LauncherWindow& w, UINT message, WPARAM wParam, LPARAM) {
    const bool handled = w.OnKeyDown(wParam, message == WM_SYSKEYDOWN);
    w.Invalidate();
    return handled ? Result(0) : std::nullopt;
  }

  static const MessageRoute kTable[];
};

const LauncherWindow::MessageRoute LauncherWindow::MessageRoute::kTable[] = {
    // The frame and the window's size.
    {WM_NCCALCSIZE,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM lParam) -> Result {
       // Also for wParam FALSE: Wine asks that way at creation, and the default
       // procedure would take a thick frame off the client area.
       return w.OnNcCalcSize(wParam, lParam);
     }},
    {WM_NCHITTEST,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result { return w.OnNcHitTest(lParam); }},
    {WM_NCACTIVATE,
     [](LauncherWindow& w, UINT message, WPARAM wParam, LPARAM) -> Result {
       w.Invalidate();
       return ::DefWindowProcW(w.window_, message, wParam, -1);
     }},
    {WM_SETCURSOR,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM lParam) -> Result {
       if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == w.window_) return TRUE;
       return std::nullopt;
     }},
    {WM_ERASEBKGND, [](LauncherWindow&, UINT, WPARAM, LPARAM) -> Result { return 1; }},
    {WM_GETMINMAXINFO,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
       info->ptMinTrackSize.x = ::MulDiv(kMinWidthDips, w.dpi_, 96);
       info->ptMinTrackSize.y = ::MulDiv(kMinHeightDips, w.dpi_, 96);
       return 0;
     }},
    {WM_SIZE,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.renderer_.Resize(LOWORD(lParam), HIWORD(lParam));
       // The resized frame buffer is empty until the whole window is drawn again.
       w.unshownFrame_ = RECT{};
       w.Invalidate();
       return 0;
     }},
    {WM_PAINT,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM) -> Result {
       w.OnPaint();
       return 0;
     }},
    {WM_DPICHANGED,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM lParam) -> Result {
       w.OnDpiChanged(wParam, lParam);
       return 0;
     }},
    {WM_GETOBJECT,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM lParam) -> Result {
       LRESULT result = 0;
       if (w.accessibility_ && w.accessibility_->HandleGetObject(wParam, lParam, result)) {
         return result;
       }
       return std::nullopt;
     }},
    // Mouse and keys.
    {WM_MOUSEMOVE,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnMouseMove(lParam);
       return 0;
     }},
    {WM_MOUSELEAVE,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM) -> Result {
       w.OnMouseLeave();
       return 0;
     }},
    {WM_LBUTTONDOWN,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnLeftButtonDown(lParam);
       w.Invalidate();
       return 0;
     }},
    {WM_LBUTTONUP,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnLeftButtonUp(lParam);
       w.Invalidate();
       return 0;
     }},
    {WM_MOUSEWHEEL,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       w.OnMouseWheel(wParam);
       w.Invalidate();
       return 0;
     }},
    {WM_KEYDOWN, KeyDown},
    {WM_SYSKEYDOWN, KeyDown},
    {WM_TIMER,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       w.OnTimer(wParam);
       return 0;
     }},
    // The private messages: results posted by the background tasks.
    {kMsgUpdateEvent,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnUpdateEvent(Owned<UpdateEvent>(lParam));
       return 0;
     }},
    {kMsgNewsResult,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnNewsResult(Owned<NewsResult>(lParam));
       return 0;
     }},
    {kMsgStatusResult,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnStatusResult(Owned<StatusResult>(lParam));
       return 0;
     }},
    {kMsgActivateCommand,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       // While a modal dialog has disabled the window (its loop dispatches our messages
       // too), an activation is dropped: no command of this window runs under it.
       if (::IsWindowEnabled(w.window_)) w.Activate(static_cast<std::int32_t>(wParam));
       return 0;
     }},
    {kMsgStartLauncherSwap,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM) -> Result {
       w.OnStartLauncherSwap();
       return 0;
     }},
    {kMsgAccountEvent,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnAccountEvent(Owned<AccountEvent>(lParam));
       return 0;
     }},
    {kMsgEacResult,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM lParam) -> Result {
       w.OnEacResult(Owned<EacResult>(lParam));
       return 0;
     }},
    {kMsgGameWatchResult,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       w.OnGameWatchResult(wParam);
       return 0;
     }},
    // The native edit boxes.
    {WM_COMMAND,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       if (LOWORD(wParam) != 503 || HIWORD(wParam) != EN_CHANGE) return std::nullopt;
       w.OnCodeChanged();
       return 0;
     }},
    {WM_CTLCOLOREDIT,
     [](LauncherWindow& w, UINT, WPARAM wParam, LPARAM) -> Result {
       return w.ColourEditBox(reinterpret_cast<HDC>(wParam));
     }},
    // Closing.
    {WM_CLOSE,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM) -> Result {
       w.OnClose();
       return 0;
     }},
    {WM_DESTROY,
     [](LauncherWindow& w, UINT, WPARAM, LPARAM) -> Result {
       // The boxes go with the window; what they hold must not stay behind in memory.
       w.EmptySecretBoxes();
       w.FreeQueuedPayloads();
       w.accessibility_.reset();
       ::PostQuitMessage(0);
       return 0;
     }},
};

LRESULT LauncherWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == taskbarCreatedMessage_ && message != 0) {
    OnTaskbarButtonCreated();
    return 0;
  }
  for (const MessageRoute& route : MessageRoute::kTable) {
    if (route.message != message) continue;
    if (const MessageRoute::Result result = route.handle(*this, message, wParam, lParam)) {
      return *result;
    }
    break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT LauncherWindow::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
  if (!::IsZoomed(window_) || wParam != TRUE) return 0;
  auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
  const int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, static_cast<UINT>(dpi_)) +
                    ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, static_cast<UINT>(dpi_));
  RECT& r = params->rgrc[0];
  r.left += frame;
  r.top += frame;
  r.right -= frame;
  r.bottom -= frame;
  return 0;
}

LRESULT LauncherWindow::OnNcHitTest(LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(window_, &point);
  RECT client{};
  ::GetClientRect(window_, &client);
  const int b = ::MulDiv(kResizeBorderDips, dpi_, 96);
  const int x = point.x, y = point.y, wp = client.right, hp = client.bottom;
  if (x < b && y < b) return HTTOPLEFT;
  if (y < b && x >= wp - b) return HTTOPRIGHT;
  if (x < b) return y >= hp - b ? HTBOTTOMLEFT : HTLEFT;
  if (x >= wp - b) return y >= hp - b ? HTBOTTOMRIGHT : HTRIGHT;
  if (y < b) return HTTOP;
  if (y >= hp - b) return HTBOTTOM;
  const float scale = 96.0f / static_cast<float>(dpi_);
  const float xd = static_cast<float>(x) * scale, yd = static_cast<float>(y) * scale;
  if (yd < kCaptionHeightDips) {
    // A news tile scrolled up under the title band is not under the point there.
    for (const Command& command : commands_) {
      if (command.visible && ShownAt(command, {xd, yd})) return HTCLIENT;
    }
    return HTCAPTION;
  }
  return HTCLIENT;
}

void LauncherWindow::OnPaint() {
  PAINTSTRUCT paint{};
  ::BeginPaint(window_, &paint);
  if (HoldPaint(paint.rcPaint)) {
    ::EndPaint(window_, &paint);
    return;
  }
  // The frame before is done: it goes onto the window before this one is drawn over it.
  ShowDrawnFrame();
  RECT invalid = paint.rcPaint;
  if (!::IsRectEmpty(&heldPaint_)) {
    ::UnionRect(&invalid, &invalid, &heldPaint_);
    heldPaint_ = RECT{};
  }
  if (renderer_.BeginDraw(window_)) {
    // Only the invalid part is drawn: a progress step repaints the status lines
    // alone, which under a software Direct2D costs a fraction of a whole frame.
    const float toDips = 96.0f / static_cast<float>(dpi_);
    const RectF dirty{
        static_cast<float>(invalid.left) * toDips, static_cast<float>(invalid.top) * toDips,
        static_cast<float>(invalid.right) * toDips, static_cast<float>(invalid.bottom) * toDips};
    renderer_.PushClip(dirty);
    Paint(ClientWidthDips(), ClientHeightDips(), dirty);
    renderer_.PopClip();
    // A lost device drops its resources in EndDraw; the next paint rebuilds them.
    if (renderer_.EndDrawUnshown()) {
      ::UnionRect(&unshownFrame_, &unshownFrame_, &invalid);
    } else {
      ::InvalidateRect(window_, nullptr, FALSE);
    }
  }
  PlaceEditBoxes();
  // The copy onto the window waits for the GPU to finish the frame; until then the
  // hold timer keeps this thread free.
  if (renderer_.FrameInFlight()) {
    if (::IsRectEmpty(&unshownFrame_) == FALSE) {
      paintHeldSince_ = ::GetTickCount64();
      ::SetTimer(window_, kTimerPaintHold, kPaintHoldPoll, nullptr);
    }
  } else {
    ShowDrawnFrame();
  }
  for (HWND box : {loginBox_, passwordBox_, codeBox_}) {
    if (box && ::IsWindowVisible(box)) {
      ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
  }
  // The paint laid the commands out: a focus event may now find its element.
  if (accessibility_) accessibility_->ItemsChanged();
  ::EndPaint(window_, &paint);
}

// A frame drawn while the GPU is still busy with the previous one waits for it in
// EndDraw, on this thread: under Wine's software GPU 10-30 ms after a whole frame and
// 150-350 ms after the first. Until it is done the invalid part is kept and the
// thread stays free; the hold timer paints it then, or after kLongestPaintHold at
// the latest, so a device that never reports cannot stop the painting.
bool LauncherWindow::HoldPaint(const RECT& invalid) {
  const ULONGLONG now = ::GetTickCount64();
  if (::IsRectEmpty(&heldPaint_) && ::IsRectEmpty(&unshownFrame_)) paintHeldSince_ = now;
  if (now - paintHeldSince_ >= static_cast<ULONGLONG>(kLongestPaintHold.count()) ||
      !renderer_.FrameInFlight())
    return false;
  ::UnionRect(&heldPaint_, &heldPaint_, &invalid);
  ::SetTimer(window_, kTimerPaintHold, kPaintHoldPoll, nullptr);
  return true;
}

// Copies what was drawn and not yet shown onto the window through a DC that leaves
// the child windows out: the sign-in boxes keep their own pixels (text, caret and
// selection) whatever the frame holds beneath them.
void LauncherWindow::ShowDrawnFrame() {
  if (::IsRectEmpty(&unshownFrame_)) return;
  if (HDC dc = ::GetDCEx(window_, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS)) {
    if (!renderer_.Present(dc, unshownFrame_)) ::InvalidateRect(window_, &unshownFrame_, FALSE);
    ::ReleaseDC(window_, dc);
  }
  unshownFrame_ = RECT{};
}

void LauncherWindow::OnPaintHoldTimer() {
  const bool overdue =
      ::GetTickCount64() - paintHeldSince_ >= static_cast<ULONGLONG>(kLongestPaintHold.count());
  if (renderer_.FrameInFlight() && !overdue) return;  // poll again
  ::KillTimer(window_, kTimerPaintHold);
  ShowDrawnFrame();
  if (!::IsRectEmpty(&heldPaint_)) ::InvalidateRect(window_, &heldPaint_, FALSE);
}

void LauncherWindow::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  dpi_ = HIWORD(wParam);
  renderer_.SetDpi(static_cast<float>(dpi_));
  ReplaceEditFont();
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);
  ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

float LauncherWindow::ClientWidthDips() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return static_cast<float>(client.right) * 96.0f / static_cast<float>(dpi_);
}

float LauncherWindow::ClientHeightDips() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return static_cast<float>(client.bottom) * 96.0f / static_cast<float>(dpi_);
}

void LauncherWindow::Invalidate() {
  layoutStale_ = true;
  if (window_) ::InvalidateRect(window_, nullptr, FALSE);
}

void LauncherWindow::InvalidateStatusArea() {
  if (!window_) return;
  // The status line, bar and detail line: the bottom 110 DIPs of the left column.
  RECT client{};
  ::GetClientRect(window_, &client);
  const int columnEdge = client.right - ::MulDiv(330, dpi_, 96);
  RECT area{0, client.bottom - ::MulDiv(110, dpi_, 96), std::max(0, columnEdge), client.bottom};
  ::InvalidateRect(window_, &area, FALSE);
}

void LauncherWindow::InvalidateNewsArea() {
  if (!window_) return;
  const RectF news = RegionsOf(ClientWidthDips(), ClientHeightDips()).news;
  // Whole pixels around it; the region margin of Paint leaves its neighbours alone.
  const float scale = static_cast<float>(dpi_) / 96.0f;
  RECT area{static_cast<LONG>(std::floor(news.left * scale)),
            static_cast<LONG>(std::floor(news.top * scale)),
            static_cast<LONG>(std::ceil(news.right * scale)),
            static_cast<LONG>(std::ceil(news.bottom * scale))};
  ::InvalidateRect(window_, &area, FALSE);
}

void LauncherWindow::OnClose() {
  closing_.Cancel();
  updateCancel_.Cancel();
  signInCancel_.Cancel();
  ::DestroyWindow(window_);
}

// Destroying the window drops the messages still queued for it, and with them their
// payloads: an account event's two-step ticket unwiped and its game process handle
// open. So the queue is emptied while the window is being destroyed (its messages
// are still there), and from then on PostPayload refuses this window and the sender
// frees what it made.
void LauncherWindow::FreeQueuedPayloads() {
  // A post under way holds the lock shared: once the window is on the list, every
  // payload posted to it is in the queue below, and no other will be.
  ::AcquireSRWLockExclusive(&closedWindowsLock);
  try {
    ClosedWindows().push_back(window_);
  } catch (...) {
    // Out of memory: what is posted after this point is dropped as before.
  }
  ::ReleaseSRWLockExclusive(&closedWindowsLock);
  MSG message{};
  while (::PeekMessageW(&message, window_, kMsgUpdateEvent, kMsgEacResult, PM_REMOVE)) {
    switch (message.message) {
      case WM_QUIT:
        // Handed out whatever the filter says: it is the loop's, not ours.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      case kMsgUpdateEvent:
        delete reinterpret_cast<UpdateEvent*>(message.lParam);
        break;
      case kMsgNewsResult:
        delete reinterpret_cast<NewsResult*>(message.lParam);
        break;
      case kMsgStatusResult:
        delete reinterpret_cast<StatusResult*>(message.lParam);
        break;
      case kMsgAccountEvent:
        delete reinterpret_cast<AccountEvent*>(message.lParam);
        break;
      case kMsgEacResult:
        delete reinterpret_cast<EacResult*>(message.lParam);
        break;
      default:
        break;  // the activate and start-swap messages carry no payload
    }
  }
}

void LauncherWindow::Shutdown() {
  const HWND handle = window_;
  closing_.Cancel();
  updateCancel_.Cancel();
  StopGameWatch();
  signInCancel_.Cancel();
  for (std::thread* thread : {&updateThread_, &newsThread_, &statusThread_, &eacThread_}) {
    if (thread->joinable()) thread->join();
  }
  StopAccountWorker();
  Wipe(mfaTicket_);
  if (splash_) splash_->CloseSplash();
  gameProcess_.Reset();
  taskbar_.Reset();
  accessibility_.reset();
  if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
  window_ = nullptr;
  // Every thread that posted to the window has been joined.
  ForgetClosedWindow(handle);
}

std::vector<AccessibleItem> LauncherWindow::AccessibleItems() const {
  if (queueShown_) return QueueAccessibleItems();
  std::vector<AccessibleItem> items;
  for (const Command& command : commands_) {
    if (!command.visible) continue;
    AccessibleItem item;
    item.id = command.id;
    item.name = AccessibleName(command, staySignedIn_);
    item.helpText = command.tooltip;
    // What is seen of it: a tile scrolled out of the news viewport is offscreen and
    // must not be found at a point of whatever is drawn where it would lie.
    item.rect = ShownRect(command);
    item.offscreen = item.rect.Width() <= 0;
    item.enabled = command.enabled;
    item.focusable = command.focusable;
    item.automationId =
        IsNewsTile(command.id) ? L"NewsTile" : L"Element" + std::to_wstring(command.id);
    item.controlType = ControlTypeOf(command.id);
    item.invokable = command.id != kCommandServerStatus;
    items.push_back(std::move(item));
  }
  if (paneOpen_ && !accountMessage_.empty()) {
    // The pane's message line, so a screen reader can read what the sign-in said.
    AccessibleItem message;
    message.id = 9002;
    message.automationId = L"AccountMessage";
    message.controlType = control_type::kText;
    message.name = accountMessage_;
    message.rect = paneRect_;
    message.focusable = false;
    message.invokable = false;
    items.push_back(std::move(message));
  }
  AccessibleItem status;
  status.id = 9000;
  status.automationId = L"StatusText";
  status.controlType = control_type::kText;
  status.name = display_.statusText;
  const std::wstring_view detail = ShownDetail(display_.detailText, settingsNotice_);
  if (!detail.empty()) {
    status.name += L". ";
    status.name += detail;
  }
  // The status line, and the detail line below the bar when there is one.
  const Regions regions = RegionsOf(ClientWidthDips(), ClientHeightDips());
  status.rect = {26, regions.statusTop + 2, regions.leftRight,
                 regions.statusTop + (detail.empty() ? 28.0f : 82.0f)};
  status.focusable = false;
  status.invokable = false;
  items.push_back(std::move(status));
  return items;
}

}  // namespace dl::ui
