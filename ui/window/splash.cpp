#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include "ui/window/splash.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace dl::ui {

namespace {

constexpr UINT_PTR kCheckTimer = 1;
// WICBitmapInterpolationModeHighQualityCubic; MinGW's headers predate it.
constexpr auto kHighQualityCubic = static_cast<WICBitmapInterpolationMode>(4);

struct SplashPicture {
  PixelSize size;
  std::vector<BYTE> pixels;  // 32-bit premultiplied BGRA, top-down, stride = width x 4
};

// Returns the bytes of the RCDATA resource; empty when there is none.
std::string_view ResourceBytes(HINSTANCE instance, int id) {
  HRSRC info = ::FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /*RCDATA*/);
  if (info == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(instance, info);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  const DWORD size = ::SizeofResource(instance, info);
  if (data == nullptr || size == 0) return {};
  return {static_cast<const char*>(data), size};
}

HRESULT ScaleInto(IWICImagingFactory* factory, IWICBitmapSource* source, PixelSize size,
                  ComPtr<IWICBitmapScaler>& scaler) {
  HRESULT hr = factory->CreateBitmapScaler(scaler.Put());
  if (FAILED(hr)) return hr;
  hr = scaler->Initialize(source, size.width, size.height, kHighQualityCubic);
  // Older WIC implementations (Wine 8 among them) refuse the cubic mode; Fant is the
  // best they offer.
  if (FAILED(hr))
    hr = scaler->Initialize(source, size.width, size.height, WICBitmapInterpolationModeFant);
  return hr;
}

// Decodes the picture and scales it for the dpi; nullopt on any failure.
std::optional<SplashPicture> LoadPicture(HINSTANCE instance, UINT dpi) {
  const std::string_view bytes = ResourceBytes(instance, kSplashPictureResource);
  if (bytes.empty()) return std::nullopt;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), factory.PutVoid())) ||
      FAILED(factory->CreateStream(stream.Put())) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Put())) ||
      FAILED(decoder->GetFrame(0, frame.Put()))) {
    return std::nullopt;
  }
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height))) return std::nullopt;
  SplashPicture picture;
  picture.size =
      SplashPictureSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), dpi);
  if (picture.size.width == 0) return std::nullopt;
  ComPtr<IWICBitmapScaler> scaler;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(ScaleInto(factory.Get(), frame.Get(), picture.size, scaler)) ||
      FAILED(factory->CreateFormatConverter(converter.Put())) ||
      FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  const UINT stride = static_cast<UINT>(picture.size.width) * 4;
  picture.pixels.resize(static_cast<std::size_t>(stride) * picture.size.height);
  if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(picture.pixels.size()),
                                   picture.pixels.data()))) {
    return std::nullopt;
  }
  return picture;
}

bool RegisterSplashClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.lpszClassName = kSplashWindowClass;
  return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Returns where the picture's top-left corner goes: centred in the work area of
// the owner's monitor, or of the primary one.
POINT CentredPosition(HWND owner, PixelSize size) {
  HMONITOR monitor = owner ? ::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                           : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return {0, 0};
  const RECT& work = info.rcWork;
  return {work.left + (work.right - work.left - size.width) / 2,
          work.top + (work.bottom - work.top - size.height) / 2};
}

// Hands the pixels to the layered window, with their own alpha.
bool PutPicture(HWND window, const SplashPicture& picture, POINT position) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.size.width;
  info.bmiHeader.biHeight = -picture.size.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return false;
  std::memcpy(bits, picture.pixels.data(), picture.pixels.size());
  UniqueMemoryDc memory(::CreateCompatibleDC(nullptr));
  if (!memory) return false;
  HGDIOBJ previous = ::SelectObject(memory.Get(), bitmap.Get());
  SIZE size = {picture.size.width, picture.size.height};
  POINT source = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const BOOL updated = ::UpdateLayeredWindow(window, nullptr, &position, &size, memory.Get(),
                                             &source, 0, &blend, ULW_ALPHA);
  ::SelectObject(memory.Get(), previous);
  return updated != FALSE;
}

}  // namespace

LaunchSplash::LaunchSplash(std::uint64_t timeLimitMs) : timeLimitMs_(timeLimitMs) {}

LaunchSplash::~LaunchSplash() { CloseSplash(); }

void LaunchSplash::ShowSplash(HINSTANCE instance, HWND ownerWindow) {
  if (window_) return;
  const UINT dpi = ownerWindow ? ::GetDpiForWindow(ownerWindow) : USER_DEFAULT_SCREEN_DPI;
  const std::optional<SplashPicture> picture = LoadPicture(instance, dpi);
  if (!picture || !RegisterSplashClass(instance, &LaunchSplash::WindowProc)) return;
  const POINT position = CentredPosition(ownerWindow, picture->size);
  // WS_EX_TRANSPARENT as well as HTTRANSPARENT: the hit-test answer only passes
  // clicks on to windows of this thread, while the splash lies over other
  // programs' windows too.
  window_.Reset(::CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, kSplashWindowClass,
      L"Quillfen", WS_POPUP, position.x, position.y, picture->size.width, picture->size.height,
      nullptr, nullptr, instance, nullptr));
  if (!window_) return;
  ::SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (!PutPicture(window_.Get(), *picture, position)) {
    window_.Reset();
    return;
  }
  ::ShowWindow(window_.Get(), SW_SHOWNOACTIVATE);
  shownAt_ = ::GetTickCount64();
  ::SetTimer(window_.Get(), kCheckTimer, kSplashCheckIntervalMs, nullptr);
}

void LaunchSplash::FollowProcess(HANDLE processHandle) {
  if (!window_ || processHandle == nullptr) return;
  UniqueKernelHandle duplicate;
  if (!::DuplicateHandle(::GetCurrentProcess(), processHandle, ::GetCurrentProcess(),
                         duplicate.Put(), SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         0)) {
    return;
  }
  watch_.emplace(::GetProcessId(duplicate.Get()));
  process_ = std::move(duplicate);
}

void LaunchSplash::CloseSplash() {
  if (window_) ::KillTimer(window_.Get(), kCheckTimer);
  window_.Reset();
  process_.Reset();
  watch_.reset();
}

void LaunchSplash::CheckGame() {
  const std::uint64_t elapsed = ::GetTickCount64() - shownAt_;
  auto search = GameWindowSearch::kStarting;
  if (elapsed <= timeLimitMs_ && watch_) {
    search = static_cast<GameWindowSearch>(launch::FindGameWindow(*watch_));
  }
  if (SplashShouldClose(elapsed, timeLimitMs_, watch_.has_value(), search)) CloseSplash();
}

LRESULT CALLBACK LaunchSplash::WindowProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept {
  try {
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    if (message == WM_TIMER && wParam == kCheckTimer) {
      auto* splash = reinterpret_cast<LaunchSplash*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (splash != nullptr && splash->window_.Get() == window) splash->CheckGame();
      return 0;
    }
  } catch (...) {
    // A failed check keeps the splash; the time limit still closes it.
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace dl::ui
